// The simulated PC as the kernel serves it (vorn boot): the machine the kernel is attached to,
// the signal each interrupt vector goes to, the machine's clock as the kernel's time, and the
// device kernel caps by number. Under vorn run no machine is attached and the device kinds
// refuse every call.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kernel/objects.hpp"
#include "platform/machine/interrupt_lines.hpp"

namespace Vorn::Machine {
class Pc;
}

namespace Vorn::Host_Kernel {

struct State;

struct Machine_Room {
    Machine::Pc* pc = nullptr;
    // The signal cap (a kernel-held copy, so rescinding the original revokes it) each vector
    // goes to; none: the vector is not taken.
    std::array<Node_Ref, Machine::Interrupt_Line_Count> interrupt_holders{};
};

// machine_room.cpp
void Attach_Machine(State& kernel, Machine::Pc& pc);
void Detach_Machine(State& kernel);
// The kernel's time in nanoseconds: the machine's clock when one is attached, else the host's
// monotonic clock.
std::int64_t Kernel_Time_Ns(const State& kernel);
// Fast time: when the machine runs fast, every process waits in the kernel and the next event
// is a timed receive's limit, the machine's clock moves on to that limit. True when it moved.
bool Skip_To_Timer(State& kernel, std::int64_t nearest);
// The object of device kernel cap number 13, 21 to 26 or 41; NONE for any other number.
Object Device_Kernel_Cap(std::uint32_t number);

} // namespace Vorn::Host_Kernel
