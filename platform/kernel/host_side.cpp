// The host side of the kernel (class Kernel of host_kernel.hpp): the caps the host holds, its
// calls and replies (the host acts like a process that never blocks), and the event loop.
#include <sched.h>
#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "library/kernel/kernel_entry.hpp"
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

constexpr std::int64_t Spin_Ns = 1'000'000;

std::int64_t Now_Ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
}

void Fail_Later(State& s, Kernel::Handler on_reply, Error_Kind e) {
    Received in;
    in.Is_Error = true;
    in.Error = static_cast<std::uint32_t>(e);
    s.Later([on_reply = std::move(on_reply), in = std::move(in)]() mutable { on_reply(in); });
}

} // namespace

void State::Host_Call(Host_Cap target, Message message, Kernel::Handler on_reply) {
    const Node_Ref n = Host_Node(target);
    if (!Live(n) || caps[n].object.kind != Kind::ENDPOINT) {
        Fail_Later(*this, std::move(on_reply), Error_Kind::INVALID_CAPABILITY);
        return;
    }
    if (message.Caps.size() > 4) {
        // A CONTINUED part of 4 caps, answered before the rest goes.
        Message part;
        part.Caps.assign(message.Caps.begin(), message.Caps.begin() + 4);
        message.Caps.erase(message.Caps.begin(), message.Caps.begin() + 4);
        Send_Host_Message(n, part, true,
                          [this, target, message = std::move(message),
                           on_reply = std::move(on_reply)](Received& in) mutable {
                              if (in.Is_Error) {
                                  on_reply(in);
                                  return;
                              }
                              for (const Host_Cap c : in.Caps)
                                  kernel.Release(c);
                              Host_Call(target, std::move(message), std::move(on_reply));
                          });
        return;
    }
    Send_Host_Message(n, message, false, std::move(on_reply));
}

void State::Send_Host_Message(Node_Ref n, const Message& message, bool continued,
                              Kernel::Handler on_reply) {
    const Endpoint& e = endpoints[Endpoint_Ref{caps[n].object.index}];
    const Queue_Ref q = e.queue;
    if (e.retired || queues[q].closed) {
        Fail_Later(*this, std::move(on_reply),
                   e.retired ? Error_Kind::INVALID_CAPABILITY : Error_Kind::CLOSED);
        return;
    }
    const Message_Ref m = New_Message();
    Pending_Message& msg = messages[m];
    msg.endpoint = e.id;
    msg.identifier = e.identifier;
    msg.endpoint_serial = e.serial;
    msg.continued = continued;
    msg.word_count = static_cast<int>(std::min<std::size_t>(message.Words.size(), 8));
    std::copy(message.Words.begin(), message.Words.begin() + msg.word_count, msg.words.begin());
    msg.cap_count = static_cast<int>(std::min<std::size_t>(message.Caps.size(), 4));
    for (int i = 0; i < msg.cap_count; ++i) {
        const Node_Ref c = Host_Node(message.Caps[i]);
        msg.caps[i] = Live(c) ? Copy_For_Message(c) : Node_Ref{};
    }
    msg.has_buffer = message.Has_Buffer;
    msg.writable = message.Has_Buffer && message.Writable;
    msg.buffer = message.Buffer;
    msg.sender = Sender::HOST;
    Pending_Reply reply;
    reply.caller = Caller::HOST;
    reply.host = reply_handlers.Make(std::move(on_reply));
    reply.queue = q;
    reply.sender = Sender::HOST;
    reply.continued = continued;
    msg.reply = New_Reply(reply);
    Enqueue(q, m);
}

bool State::Host_Reply(Host_Cap reply, const Message& message) {
    const Node_Ref n = Host_Node(reply);
    if (!Live(n) || caps[n].object.kind != Kind::REPLY)
        return false;
    const Reply_Ref r{caps[n].object.index};
    if (replies[r].answered)
        return false;
    Reply_Content c;
    c.is_error = message.Is_Error;
    c.error = static_cast<std::uint32_t>(message.Error);
    c.words = message.Words.data();
    c.word_count = static_cast<int>(std::min<std::size_t>(message.Words.size(), 8));
    c.cap_count = static_cast<int>(std::min<std::size_t>(message.Caps.size(), 4));
    for (int i = 0; i < c.cap_count; ++i) {
        const Node_Ref h = Host_Node(message.Caps[i]);
        c.caps[i] = Live(h) ? Copy_For_Message(h) : Node_Ref{};
    }
    c.has_buffer = message.Has_Buffer;
    c.bytes = message.Buffer.data();
    c.length = static_cast<std::uint32_t>(message.Buffer.size());
    const bool gone = replies[r].caller == Caller::GONE;
    if (gone)
        replies[r].answered = true;
    else
        Deliver_Reply(r, c);
    for (int i = 0; i < c.cap_count; ++i)
        Free_Node(c.caps[i]);
    Free_Node(n);
    return !gone;
}

Kernel::Kernel() : Trace(Default_Trace()), state_(std::make_unique<State>(*this)) {}
Kernel::~Kernel() = default;

Process_Id Kernel::Create_Process(const Process_Options& options, std::string& error) {
    return state_->Create(options, error);
}

Host_Cap Kernel::Launch_Cap(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr || p->run == Run::DEAD)
        return 0;
    return state_->Host_Cap_On(Object{Kind::ENDPOINT, p->launch_endpoint.Value(), 0});
}

Host_Cap Kernel::Process_Cap(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr || p->run == Run::DEAD)
        return 0;
    return state_->Host_Cap_On(Object{Kind::PROCESS, p->id.Value(), 0});
}

Host_Cap Kernel::Endpoint_Cap(Process_Id process, Endpoint_Id endpoint, Word index) {
    Process* p = state_->Find(process);
    if (p == nullptr)
        return 0;
    const Endpoint_Ref e = state_->Declared_Endpoint(*p, endpoint, index);
    return e ? state_->Host_Cap_On(Object{Kind::ENDPOINT, e.Value(), 0}) : 0;
}

Host_Cap Kernel::Published(Process_Id process) {
    State& s = *state_;
    Process* p = s.Find(process);
    if (p == nullptr || !s.Live(p->published))
        return 0;
    return s.New_Node(s.caps[p->published].object, p->published, Holder::HOST).Value();
}

void Kernel::Destroy(Process_Id process) {
    if (Process* p = state_->Find(process)) {
        state_->End(*p, End_Reason::DESTROYED, 0);
        state_->Flush_Doomed();
    }
}

bool Kernel::Alive(Process_Id process) const {
    const Process* p = state_->Find(process);
    return p != nullptr && p->run != Run::DEAD;
}

std::string Kernel::Name(Process_Id process) const {
    const Process* p = state_->Find(process);
    return p != nullptr ? p->name : std::string{};
}

std::size_t Kernel::Live_Processes() const {
    std::size_t count = 0;
    state_->processes.For_Each(
        [&](Process_Ref, const Process& p) { count += p.run != Run::DEAD ? 1 : 0; });
    return count;
}

std::size_t Kernel::Saved_Processes() const {
    std::size_t count = 0;
    state_->processes.For_Each([&](Process_Ref, const Process& p) {
        count += p.run != Run::DEAD && !p.transient ? 1 : 0;
    });
    return count;
}

bool Kernel::Waiting() const {
    bool waiting = state_->deferred.empty();
    state_->processes.For_Each([&](Process_Ref, const Process& p) {
        waiting = waiting && (p.suspended || p.run == Run::DEAD || p.run == Run::CALLING ||
                              (p.run == Run::RECEIVING && p.receive_deadline == 0));
    });
    return waiting;
}

Host_Cap Kernel::Create_Endpoint_Cap() {
    return state_->Host_Cap_On(Object{Kind::CREATE_ENDPOINT, 0, 0});
}

Host_Cap Kernel::Create_Signal_Cap() {
    return state_->Host_Cap_On(Object{Kind::CREATE_SIGNAL, 0, 0});
}

Host_Cap Kernel::Rescind_Cap() {
    return state_->Host_Cap_On(Object{Kind::RESCIND, 0, 0});
}

Host_Cap Kernel::Exit_Cap() {
    return state_->Host_Cap_On(Object{Kind::EXIT, 0, 0});
}

void Kernel::Attach_Machine(Machine::Pc& machine) {
    Vorn::Host_Kernel::Attach_Machine(*state_, machine);
}

Host_Cap Kernel::Device_Kernel_Cap(std::uint32_t number) {
    const Object o = Vorn::Host_Kernel::Device_Kernel_Cap(number);
    return o.kind == Kind::NONE ? 0 : state_->Host_Cap_On(o);
}

Host_Cap Kernel::Restart_Cap() {
    return state_->Host_Cap_On(Object{Kind::RESTART, 0, 0});
}

Host_Cap Kernel::Prime_Bank() {
    return state_->Host_Cap_On(Object{Kind::BANK, state_->storage.Prime(), 0});
}

Host_Cap Kernel::New_Bank(std::uint64_t page_limit, std::uint32_t region_limit) {
    Storage_Error error;
    const Storage::Bank_Id bank =
        state_->storage.Create_Sub_Bank(state_->storage.Prime(), page_limit, region_limit, error);
    return bank == 0 ? 0 : state_->Host_Cap_On(Object{Kind::BANK, bank, 0});
}

Host_Cap Kernel::Bank_Of(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr)
        return 0;
    return state_->Host_Cap_On(Object{Kind::BANK, p->bank, 0});
}

Host_Cap Kernel::Launcher_Cap(std::string name, std::string executable, std::string metadata) {
    const Launcher_Ref l =
        state_->New_Launcher(std::move(name), std::move(executable), std::move(metadata));
    return state_->Host_Cap_On(Object{Kind::LAUNCHER, l.Value(), 0});
}

Host_Cap Kernel::Launcher_Maker_Cap(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    const Maker_Ref m = state_->makers.Make(std::move(directory));
    return state_->Host_Cap_On(Object{Kind::LAUNCH_MAKER, m.Value(), 0});
}

void Kernel::Restart() {
    state_->Restart();
    state_->Flush_Doomed();
}

Host_Cap Kernel::Create_Host_Endpoint(Endpoint_Id endpoint, Word identifier, Handler handler) {
    State& s = *state_;
    const Queue_Ref q = s.New_Queue({});
    s.queues[q].handler = s.host_handlers.Make(std::move(handler));
    const Endpoint_Ref e = s.New_Endpoint(endpoint, identifier, q);
    return s.Host_Cap_On(Object{Kind::ENDPOINT, e.Value(), 0});
}

bool Kernel::Host_Reply(Host_Cap reply, Message message) {
    const bool done = state_->Host_Reply(reply, message);
    state_->Flush_Doomed();
    return done;
}

void Kernel::Host_Call(Host_Cap target, Message message, Handler on_reply) {
    state_->Host_Call(target, std::move(message), std::move(on_reply));
    state_->Flush_Doomed();
}

void Kernel::Release(Host_Cap cap) {
    if (const Node_Ref n = state_->Host_Node(cap))
        state_->Free_Node(n);
}

bool Kernel::Run_Once(int timeout_ms) {
    State& s = *state_;
    s.Flush();
    if (s.watched == 0)
        return false;
    std::array<epoll_event, 64> events{};
    const int room = static_cast<int>(events.size());
    // Right after work, the next message is usually a few microseconds away: polling for it a
    // little while saves the wake-up of a sleeping kernel on every hop of a call. A receive
    // waiting with a time limit bounds the wait (rounded up to whole milliseconds, so that it is
    // never answered early).
    if (const std::int64_t nearest = s.Expire_Receives(); nearest != 0) {
        s.Flush();
        const std::int64_t left = std::max<std::int64_t>(0, nearest - Kernel_Time_Ns(s));
        const std::int64_t ms = std::min<std::int64_t>((left + 999'999) / 1'000'000, 1'000'000);
        if (timeout_ms < 0 || ms < timeout_ms)
            timeout_ms = static_cast<int>(ms);
    }
    // Requests posted on request pages are taken first: they cost no system call.
    std::size_t served = s.Serve_Request_Pages();
    int count = epoll_wait(s.epoll, events.data(), room, 0);
    // Fast time: nothing to do but wait for a timer, so the machine's clock goes there.
    if (count == 0 && served == 0 && Skip_To_Timer(s, s.Expire_Receives()))
        timeout_ms = 0;
    if (count == 0 && served == 0 && timeout_ms != 0) {
        const std::int64_t until = s.last_work_ns + Spin_Ns;
        // Each empty look gives the CPU up to whatever else is ready: on a busy host a kernel
        // that keeps its CPU while it polls holds back the processes it waits for.
        while (count == 0 && served == 0 && Now_Ns() < until) {
            sched_yield();
            served = s.Serve_Request_Pages();
            count = epoll_wait(s.epoll, events.data(), room, 0);
        }
        if (count == 0 && served == 0) {
            // Backends that post from now on send on the socket, which wakes the kernel; one
            // that posted before it saw this is found by the look that follows.
            s.Say_Kernel_Sleeping(true);
            served = s.Serve_Request_Pages();
            if (served == 0)
                count = epoll_wait(s.epoll, events.data(), room, timeout_ms);
            s.Say_Kernel_Sleeping(false);
        }
    }
    if (Take_Restart_Request()) {
        s.Restart();
        s.Flush_Doomed();
    }
    if (count > 0 || served > 0)
        s.last_work_ns = Now_Ns();
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = events[i].data.u64;
        // A fault on a paged-out page (pager.hpp): the key is the process's record.
        if ((key >> 63) != 0) {
            const Process_Ref faulting{static_cast<std::uint32_t>(key)};
            if (s.processes.Has(faulting))
                s.pager.On_Fault(s, s.processes[faulting]);
            s.Flush_Doomed();
            continue;
        }
        const Process_Ref slot{static_cast<std::uint32_t>(key >> 1)};
        if (!s.processes.Has(slot))
            continue;
        Process* p = &s.processes[slot];
        if ((key & 1) != 0) {
            if (p->pidfd >= 0)
                s.On_Pidfd(*p);
        } else if (p->fd >= 0) {
            s.On_Readable(*p);
        }
        s.Flush_Doomed();
    }
    s.Expire_Receives();
    s.Flush();
    s.Collect_Processes();
    return true;
}

bool Kernel::Run_Until(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = Now_Ms() + timeout_ms;
    for (;;) {
        state_->Flush();
        if (done())
            return true;
        const std::int64_t left = deadline - Now_Ms();
        if (left <= 0)
            return false;
        if (!Run_Once(static_cast<int>(std::min<std::int64_t>(left, 1000))))
            return done();
    }
}

std::optional<Received> Kernel::Call_And_Wait(Host_Cap target, Message message, int timeout_ms) {
    // The answer may come after the wait has given up: the callback keeps its own slot.
    auto answer = std::make_shared<std::optional<Received>>();
    Host_Call(target, std::move(message), [answer](Received& got) { *answer = got; });
    Run_Until([&] { return answer->has_value(); }, timeout_ms);
    return *answer;
}

} // namespace Vorn::Host_Kernel

// A host program (vorn, a test, a benchmark) runs this kernel and has no kernel entry of its own,
// but may link client libraries whose objects refer to one. These weak stand-ins let it link
// whatever its archives pull in, and stop it with a clear message should it ever enter; a real
// backend linked beside them takes their place. They live in this file because every host
// program loads it (class Kernel's constructor is here).
namespace Vorn::Kernel_Entry {

[[gnu::weak]] void Enter(Invocation::Invocation_Record&) {
    std::fprintf(stderr, "vorn: a host program invoked a cap through a kernel entry it has not\n");
    std::abort();
}

[[gnu::weak]] void Stop(int status) {
    std::exit(status);
}

} // namespace Vorn::Kernel_Entry
