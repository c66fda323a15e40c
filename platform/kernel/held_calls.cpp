// The kernel caps that act on another process by a cap that reaches it (its process object, or
// an endpoint or receive cap of its queues): hold the calls to it (kernel cap 30), release them
// (31), swap two processes (32) and tell a process's state (33).
//
// A swap of A for B re-homes A's endpoints on B (rehoming.cpp): every cap on an endpoint of A,
// and every cap derived from one, reaches B's queue for the same endpoint id from then on, and
// the calls queued on A (held ones too) move there; the endpoints B had are retired, so a cap to
// B is refused. The launch endpoints stay where they are, and are not held: they are each
// process's creator's way in. Invoked without caps, the swap cap is the kernel's Replacer.

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

// The live process cap i of the request reaches; none when it reaches none (answered).
Process* Target(Request& c, int i) {
    State& k = c.kernel;
    if (i >= c.sent_count || c.caller.request.Caps[i] == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return nullptr;
    }
    Process_Ref target{};
    if (c.sent[i]) {
        const Object& o = k.caps[c.sent[i]].object;
        switch (o.kind) {
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
            target = Process_Ref{o.index};
            break;
        case Kind::ENDPOINT:
            if (const Endpoint& e = k.endpoints[Endpoint_Ref{o.index}]; !e.retired)
                target = k.queues[e.queue].owner;
            break;
        case Kind::RECEIVE:
            target = k.queues[Queue_Ref{o.index}].owner;
            break;
        default:
            break;
        }
    }
    if (!target || !k.processes.Has(target) || k.Of(target).run == Run::DEAD) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return nullptr;
    }
    return &k.Of(target);
}

std::string Describe_Hold(const State&, const Object&) {
    return "hold calls";
}

void Hold_Calls(Request& c) {
    Process* target = Target(c, 0);
    if (target == nullptr)
        return;
    for (const Queue_Ref q : target->queues)
        c.kernel.queues[q].held = q != target->launch_queue;
    c.Ok();
}

std::string Describe_Release(const State&, const Object&) {
    return "release calls";
}

void Release_Calls(Request& c) {
    Process* target = Target(c, 0);
    if (target == nullptr)
        return;
    State& k = c.kernel;
    for (const Queue_Ref q : target->queues)
        k.queues[q].held = false;
    c.Ok();
    for (const Queue_Ref q : target->queues)
        k.Pump(q);
}

std::string Describe_State(const State&, const Object&) {
    return "process state";
}

// One word: 1 running, 2 waiting in a call, 3 waiting in a receive.
void Tell_State(Request& c) {
    const Process* target = Target(c, 0);
    if (target == nullptr)
        return;
    c.Words({target->run == Run::CALLING ? 2u : target->run == Run::RECEIVING ? 3u : 1u});
}

std::string Describe_Swap(const State&, const Object&) {
    return "swap processes";
}

// Two caps: A's endpoints are re-homed on B, whose own are retired (rehoming.cpp). No caps: the
// cap serves Processes.Replacer (replacement.cpp), whose replacements re-home the same way.
void Swap_Processes(Request& c) {
    if (c.sent_count == 0) {
        Serve_Interface(c);
        return;
    }
    Process* a = Target(c, 0);
    if (a == nullptr)
        return;
    Process* b = Target(c, 1);
    if (b == nullptr)
        return;
    if (a == b) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    State::Rehoming how{};
    how.leave_from = c.kernel.defects.Swap_Leaves_First; // a test switch, off but in tests
    c.kernel.Rehome(*a, *b, how);
    c.Ok();
}

} // namespace

const Kind_Operations Hold_Calls_Kind{.Describe = Describe_Hold, .Invoke = Hold_Calls};
const Kind_Operations Release_Calls_Kind{.Describe = Describe_Release, .Invoke = Release_Calls};
const Kind_Operations Swap_Processes_Kind{.Describe = Describe_Swap,
                                          .Interfaces = &Kernel_Interfaces::Replacer,
                                          .Invoke = Swap_Processes,
                                          .Method = Replacer_Method};
const Kind_Operations Process_State_Kind{.Describe = Describe_State, .Invoke = Tell_State};

} // namespace Vorn::Host_Kernel
