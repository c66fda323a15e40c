// The machine attached to the kernel, its clock as the kernel's time with fast time (skips to
// the next timer, steps on a run of clock reads), and the device caps that are not memory or ports:
// ticks (k13), boot tags (k25 and the tags it gives) and the machine's restart (k24).
#include "platform/kernel/machine_room.hpp"

#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/machine/boot_tags.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Host_Kernel {

void Attach_Machine(State& kernel, Machine::Pc& pc) {
    kernel.machine.pc = &pc;
    pc.Interrupts().Deliver = [&kernel](std::uint32_t vector) {
        const Node_Ref holder = kernel.machine.interrupt_holders[vector - Machine::First_Vector];
        if (!kernel.Live(holder) || kernel.caps[holder].object.kind != Kind::SIGNAL)
            return;
        const Object& signal = kernel.caps[holder].object;
        const Process_Ref owner{signal.index};
        if (kernel.processes.Has(owner) && kernel.Of(owner).run != Run::DEAD)
            kernel.Signal(kernel.Of(owner), signal.extra);
    };
}

void Detach_Machine(State& kernel) {
    if (kernel.machine.pc != nullptr)
        kernel.machine.pc->Interrupts().Deliver = nullptr;
    kernel.machine.pc = nullptr;
}

std::int64_t Kernel_Time_Ns(const State& kernel) {
    return kernel.machine.pc != nullptr
               ? kernel.machine.pc->Time().Now_Ns() + kernel.machine.read_ahead_ns
               : Now_Ns();
}

bool Skip_To_Timer(State& kernel, std::int64_t nearest) {
    Machine::Pc* pc = kernel.machine.pc;
    if (pc == nullptr || !pc->Time().Fast_Time() || nearest == 0 || !kernel.deferred.empty())
        return false;
    bool waiting = true;
    kernel.processes.For_Each([&](Process_Ref, const Process& p) {
        waiting =
            waiting && (p.run == Run::CALLING || p.run == Run::RECEIVING || p.run == Run::DEAD);
    });
    if (!waiting || nearest <= Kernel_Time_Ns(kernel))
        return false;
    pc->Time().Skip_To(nearest - kernel.machine.read_ahead_ns);
    return true;
}

void Step_On_Clock_Read(State& kernel, const Process& reader) {
    Machine_Room& m = kernel.machine;
    if (m.pc == nullptr || !m.pc->Time().Fast_Time())
        return;
    // One walk: the requests taken so far (every process's, the ended ones' too while their
    // records last), whether every other process waits, and the nearest receive limit.
    std::uint64_t requests = 0;
    bool others_wait = kernel.deferred.empty();
    std::int64_t nearest = 0;
    kernel.processes.For_Each([&](Process_Ref, const Process& p) {
        requests += p.invocations;
        if (&p == &reader)
            return;
        others_wait = others_wait && (p.suspended || p.run == Run::CALLING ||
                                      p.run == Run::RECEIVING || p.run == Run::DEAD);
        if (p.run == Run::RECEIVING && p.receive_deadline != 0 &&
            (nearest == 0 || p.receive_deadline < nearest))
            nearest = p.receive_deadline;
    });
    // A record collected since the last read takes its requests out of the sum: that breaks
    // the run too.
    const bool in_a_row = m.last_reader == reader.object_id && requests >= m.requests_at_read &&
                          requests - m.requests_at_read <= Read_Gap;
    m.reads_in_a_row = in_a_row ? m.reads_in_a_row + 1 : 0;
    m.last_reader = reader.object_id;
    m.requests_at_read = requests;
    if (m.reads_in_a_row < Reads_Before_Steps || !others_wait)
        return;
    const std::int64_t now = Kernel_Time_Ns(kernel);
    std::int64_t to = now + Read_Step_Ns;
    if (nearest != 0)
        to = std::min(to, nearest);
    if (to > now)
        m.read_ahead_ns += to - now;
}

namespace {

Machine::Pc* Machine_Of(Request& c) {
    if (c.kernel.machine.pc == nullptr)
        c.Error(Error_Kind::OPERATION_NOT_IMPLEMENTED);
    return c.kernel.machine.pc;
}

std::string Describe_Ticks(const State&, const Object&) {
    return "ticks";
}

void Answer_64(Request& c, std::uint64_t value) {
    c.Words({static_cast<Word>(value), static_cast<Word>(value >> 32)});
}

// No words: the machine's tick count (milliseconds since it started), low word first. The word 1:
// the kernel's time in nanoseconds, the clock the stand-ins of time read (the machine's, with
// fast time, when one is attached; the host's monotonic clock otherwise). Both are clock reads
// that fast time may step the time on for. The word 2: how far those steps moved the kernel's
// time on beyond the machine's clock (0 without fast time), by which the clock server keeps the
// real time in step with it.
void Read_Ticks(Request& c) {
    if (c.count == 1 && c.words[0] == 1) {
        Step_On_Clock_Read(c.kernel, c.caller);
        Answer_64(c, static_cast<std::uint64_t>(Kernel_Time_Ns(c.kernel)));
        return;
    }
    if (c.count == 1 && c.words[0] == 2) {
        Answer_64(c, static_cast<std::uint64_t>(c.kernel.machine.read_ahead_ns));
        return;
    }
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (Machine_Of(c) == nullptr)
        return;
    Step_On_Clock_Read(c.kernel, c.caller);
    Answer_64(c, static_cast<std::uint64_t>(Kernel_Time_Ns(c.kernel)) /
                     static_cast<std::uint64_t>(Machine::Clock::Ns_Per_Tick));
}

std::string Describe_Boot_Tags(const State&, const Object&) {
    return "boot tags";
}

// Word 0 the tag's type: a cap that reads that tag; refused for a tag the machine does not have.
void Give_Boot_Tag(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    if (c.count != 1) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!pc->Boot_Tag(c.words[0])) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    c.Give(Object{Kind::BOOT_TAG, 0, c.words[0]});
}

std::string Describe_Boot_Tag(const State&, const Object& o) {
    return "boot tag " + std::to_string(o.extra);
}

// Into the writable buffer: as much of the tag as it holds; word 0 the tag's whole size. A
// buffer that cannot hold the tag's 8-byte header is refused, as is a call without one.
void Read_Boot_Tag(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    const auto tag = pc->Boot_Tag(c.object.extra);
    if (!tag) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    if (!c.caller.offered) {
        c.Error(Error_Kind::NO_INVOKE_BUFFER);
        return;
    }
    const std::uint32_t room = std::min(c.caller.request.Buffer_Length, c.caller.capacity);
    if (room < Machine::Boot_Tags::Header_Size) {
        c.Error(Error_Kind::BUFFER_TOO_SMALL);
        return;
    }
    const Word size = static_cast<Word>(tag->size());
    Answer a;
    a.words = &size;
    a.word_count = 1;
    a.has_buffer = true;
    a.bytes = tag->data();
    a.length = std::min(size, room);
    c.kernel.Send_Answer(c.caller, a);
}

std::string Describe_Machine_Restart(const State&, const Object&) {
    return "machine restart";
}

// No words: the machine restarts, which ends the run of every process.
void Restart_Machine(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    pc->Request_Restart();
    c.Ok();
}

} // namespace

Object Device_Kernel_Cap(std::uint32_t number) {
    switch (number) {
    case 13:
        return Object{Kind::TICKS, 0, 0};
    case 21:
        return Object{Kind::PORT_RANGES, 0, 0};
    case 22:
        return Object{Kind::INTERRUPTS, 0, 0};
    case 23:
        return Object{Kind::DEVICE_PAGE, 0, 0};
    case 24:
        return Object{Kind::MACHINE_RESTART, 0, 0};
    case 25:
        return Object{Kind::BOOT_TAGS, 0, 0};
    case 26:
        return Object{Kind::FRAMEBUFFER_PAGES, 0, 0};
    case 41:
        return Object{Kind::DEVICE_PAGES, 0, 0};
    default:
        return Object{};
    }
}

const Kind_Operations Ticks_Kind{
    .Describe = Describe_Ticks,
    .Invoke = Read_Ticks,
};

const Kind_Operations Boot_Tags_Kind{
    .Describe = Describe_Boot_Tags,
    .Invoke = Give_Boot_Tag,
};

const Kind_Operations Boot_Tag_Kind{
    .Describe = Describe_Boot_Tag,
    .Invoke = Read_Boot_Tag,
};

const Kind_Operations Machine_Restart_Kind{
    .Describe = Describe_Machine_Restart,
    .Invoke = Restart_Machine,
};

} // namespace Vorn::Host_Kernel
