// Port ranges and interrupts: k21 makes a port-range cap from (access, width, first, last), which
// moves data on the machine's port bus (platform/machine/port_ranges.hpp says how its words are
// read); k22 makes the interrupt cap of a vector 32 to 47, which sends the vector as a signal to
// the signal cap it is given.
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/kernel/machine_room.hpp"
#include "platform/machine/machine.hpp"
#include "platform/machine/port_ranges.hpp"

namespace Vorn::Host_Kernel {

namespace {

// A port range lives in its object: the ports in index (first, last << 16), the access and the
// width in extra (access, width << 8).
Object Port_Range_Object(const Machine::Port_Range& range) {
    return Object{Kind::PORT_RANGE, std::uint32_t{range.First} | std::uint32_t{range.Last} << 16,
                  std::uint32_t{range.Access} | static_cast<std::uint32_t>(range.Width) << 8};
}

Machine::Port_Range Range_Of(const Object& o) {
    return Machine::Port_Range{
        static_cast<Machine::Port>(o.index), static_cast<Machine::Port>(o.index >> 16),
        static_cast<std::uint8_t>(o.extra), static_cast<Machine::Width>(o.extra >> 8 & 3)};
}

Machine::Pc* Machine_Of(Request& c) {
    if (c.kernel.machine.pc == nullptr)
        c.Error(Error_Kind::OPERATION_NOT_IMPLEMENTED);
    return c.kernel.machine.pc;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "16#%X#", value);
    return text;
}

std::string Describe_Port_Ranges(const State&, const Object&) {
    return "port ranges";
}

void Make_Port_Range(Request& c) {
    if (Machine_Of(c) == nullptr)
        return;
    if (c.count != 4) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Error_Kind error{};
    const auto range =
        Machine::Make_Port_Range(c.words[0], c.words[1], c.words[2], c.words[3], error);
    if (!range) {
        c.Error(error);
        return;
    }
    c.Give(Port_Range_Object(*range));
}

std::string Describe_Port_Range(const State&, const Object& o) {
    const Machine::Port_Range range = Range_Of(o);
    return "ports " + Hex(range.First) + ".." + Hex(range.Last) +
           (range.Reads() ? " in " : " out ") + std::to_string(8 * Machine::Bytes(range.Width)) +
           " bits";
}

void Move_Ports(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    const Invocation_Record& r = c.caller.request;
    Machine::Port_Request request;
    request.Words = {c.words, static_cast<std::size_t>(c.count)};
    request.Reply_Words = Wanted_Words(r);
    request.Has_Buffer = c.Has_Buffer();
    request.Writable = c.caller.offered;
    request.Sent = {c.payload, c.length};
    if (request.Writable) {
        // A block read fills the buffer the process offered, never more than it can take.
        if (r.Buffer_Length > c.caller.capacity) {
            c.Error(Error_Kind::BUFFER_TOO_SMALL);
            return;
        }
        request.Buffer_Length = r.Buffer_Length;
    }
    const Machine::Port_Answer answer =
        Machine::Serve_Port_Request(pc->Ports(), Range_Of(c.object), request);
    if (answer.Error != Error_Kind::OK) {
        c.Error(answer.Error);
        return;
    }
    Answer a;
    a.words = answer.Words.data();
    a.word_count = answer.Word_Count;
    if (request.Writable) {
        a.has_buffer = true;
        a.bytes = answer.Bytes.data();
        a.length = static_cast<std::uint32_t>(answer.Bytes.size());
    }
    c.kernel.Send_Answer(c.caller, a);
}

std::string Describe_Interrupts(const State&, const Object&) {
    return "interrupts";
}

// Word 0 the vector, 32 to 47.
void Make_Interrupt(Request& c) {
    if (Machine_Of(c) == nullptr)
        return;
    if (c.count != 1 || c.words[0] < Machine::First_Vector || c.words[0] > Machine::Last_Vector) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    c.Give(Object{Kind::INTERRUPT, c.words[0], 0});
}

std::string Describe_Interrupt(const State&, const Object& o) {
    return "interrupt " + std::to_string(o.index);
}

// One signal cap: from now on the vector is delivered as that signal (to the process the signal
// belongs to), in place of any before. No cap: the vector is no longer delivered.
void Take_Interrupt(Request& c) {
    if (Machine_Of(c) == nullptr)
        return;
    const bool signal =
        c.sent_count == 1 && c.sent[0] && c.kernel.caps[c.sent[0]].object.kind == Kind::SIGNAL;
    if (c.count != 0 || c.sent_count > 1 || (c.sent_count == 1 && !signal)) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Node_Ref& holder = c.kernel.machine.interrupt_holders[c.object.index - Machine::First_Vector];
    if (holder)
        c.kernel.Free_Node(holder);
    holder = {};
    if (c.sent_count == 1)
        holder = c.kernel.New_Node(c.kernel.caps[c.sent[0]].object, c.sent[0], Holder::KERNEL);
    c.Ok();
}

} // namespace

const Kind_Operations Port_Ranges_Kind{
    .Describe = Describe_Port_Ranges,
    .Invoke = Make_Port_Range,
};

const Kind_Operations Port_Range_Kind{
    .Describe = Describe_Port_Range,
    .Invoke = Move_Ports,
};

const Kind_Operations Interrupts_Kind{
    .Describe = Describe_Interrupts,
    .Invoke = Make_Interrupt,
};

const Kind_Operations Interrupt_Kind{
    .Describe = Describe_Interrupt,
    .Invoke = Take_Interrupt,
};

} // namespace Vorn::Host_Kernel
