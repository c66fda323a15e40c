// Signals: the create-signal cap (for the process that invokes it) and signal caps, which queue
// a call without reply cap on their owner's signal endpoint with the signal's bit in word 0;
// pending signals to one process merge.
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

// A signal goes to the queue of the owner's signal endpoint when that endpoint has a queue of its
// own, else to its default queue; while one is pending, later ones merge into it.
void State::Signal(Process& owner, std::uint32_t bit) {
    if (owner.pending_signal) {
        messages[owner.pending_signal].words[0] |= Word{1} << bit;
        return;
    }
    const Message_Ref m = New_Message();
    Pending_Message& msg = messages[m];
    msg.endpoint = Signal_Endpoint;
    msg.words[0] = Word{1} << bit;
    msg.word_count = 1;
    msg.sender = Sender::KERNEL;
    msg.signal_of = owner.id;
    owner.pending_signal = m;
    Enqueue(owner.signal_queue ? owner.signal_queue : owner.default_queue, m);
}

namespace {

std::string Describe_Create_Signal(const State&, const Object&) {
    return "create-signal";
}

// Word 0 the signal, 8 to 31: a signal cap of the invoker.
void Create_Signal(Request& c) {
    if (c.count < 1 || c.words[0] < 8 || c.words[0] > 31) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    c.Give(Object{Kind::SIGNAL, c.caller.id.Value(), c.words[0]});
}

std::string Describe_Signal(const State& kernel, const Object& o) {
    return "signal " + std::to_string(o.extra) + " of " + kernel.Process_Text(Process_Ref{o.index});
}

void Send_Signal(Request& c) {
    Process& owner = c.kernel.Of(Process_Ref{c.object.index});
    if (owner.run == Run::DEAD) {
        c.Error(Error_Kind::CLOSED);
        return;
    }
    c.kernel.Signal(owner, c.object.extra);
    c.Ok();
}

} // namespace

const Kind_Operations Create_Signal_Kind{
    .Describe = Describe_Create_Signal,
    .Invoke = Create_Signal,
};

const Kind_Operations Signal_Kind{
    .Describe = Describe_Signal,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Invoke = Send_Signal,
};

} // namespace Vorn::Host_Kernel
