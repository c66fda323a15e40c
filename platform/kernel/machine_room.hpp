// The simulated PC as the kernel serves it (vorn boot): the machine the kernel is attached to,
// the signal each interrupt vector goes to, the machine's clock as the kernel's time (with what
// fast time's clock reads moved it on), and the device kernel caps by number. Under vorn run no
// machine is attached and the device kinds refuse every call.
#pragma once

#include <array>
#include <cstdint>

#include "library/kernel/invocation.hpp"
#include "platform/kernel/objects.hpp"
#include "platform/machine/interrupt_lines.hpp"

namespace Vorn::Machine {
class Pc;
}

namespace Vorn::Host_Kernel {

struct State;
struct Process;

struct Machine_Room {
    Machine::Pc* pc = nullptr;
    // The signal cap (a kernel-held copy, so rescinding the original revokes it) each vector
    // goes to; none: the vector is not taken.
    std::array<Node_Ref, Machine::Interrupt_Line_Count> interrupt_holders{};
    // Fast time's steps on clock reads (Step_On_Clock_Read): how far they moved the kernel's
    // time on beyond the machine's clock, the process that read last, the requests the kernel had
    // taken by then, and how many reads in a row that process made with no other work between.
    std::int64_t read_ahead_ns = 0;
    Invocation::Object_Id last_reader = 0;
    std::uint64_t requests_at_read = 0;
    int reads_in_a_row = 0;
};

// A reader's run of clock reads moves the time on by this much a read...
constexpr std::int64_t Read_Step_Ns = 1'000'000;
// ...once it has read this many times in a row, each with at most Read_Gap requests since the
// read before: the read itself, and at most the clock server's receive and the next question
// of the program spinning on it (a server that does more between its readings, as answering a
// call, is not spinning).
constexpr int Reads_Before_Steps = 8;
constexpr std::uint64_t Read_Gap = 3;

// machine_room.cpp
void Attach_Machine(State& kernel, Machine::Pc& pc);
void Detach_Machine(State& kernel);
// The kernel's time in nanoseconds: the machine's clock (and what clock reads moved it on) when
// one is attached, else the host's monotonic clock.
std::int64_t Kernel_Time_Ns(const State& kernel);
// Fast time: when the machine runs fast, every process waits in the kernel and the next event
// is a timed receive's limit, the machine's clock moves on to that limit. True when it moved.
bool Skip_To_Timer(State& kernel, std::int64_t nearest);
// Fast time for a machine whose only work is reading the clock (a program spinning until some
// time has passed, through the clock server): without it such a spin costs as much host time as
// the machine time it waits for. The reader is the process reading the kernel's time now. Once
// it has read Reads_Before_Steps times in a row with no other work between (at most Read_Gap
// requests since its last read; any more break the run), a read while every other process
// waits in the kernel moves the kernel's time on by Read_Step_Ns, never past the nearest limit
// of a timed receive: that receive then ends when due, as with Skip_To_Timer. A read while
// another process runs (a busy one, or the spinner between its calls) moves nothing. Without
// fast time, nothing.
void Step_On_Clock_Read(State& kernel, const Process& reader);
// The object of device kernel cap number 13, 21 to 26 or 41; NONE for any other number.
Object Device_Kernel_Cap(std::uint32_t number);

} // namespace Vorn::Host_Kernel
