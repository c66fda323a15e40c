// Processes: the process object (cap 1 of a process: Processes.Process, with the segment, server
// and cap ancestors), its control cap (Processes.Process_Control), and the end of a process.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace Vorn::Host_Kernel {

namespace {

namespace P = Vorn::Interfaces::Processes::Process;

std::string View_Text(const Object& o) {
    return o.extra != 0 ? " as interface " + std::to_string(o.extra) : "";
}

std::string Describe_Process(const State& kernel, const Object& o) {
    return "the object of " + kernel.Process_Text(Process_Ref{o.index}) + View_Text(o);
}

std::string Describe_Control(const State& kernel, const Object& o) {
    return "the control of " + kernel.Process_Text(Process_Ref{o.index}) + View_Text(o);
}

bool Process_Live(const State& kernel, const Object& o) {
    return kernel.processes[Process_Ref{o.index}].run != Run::DEAD;
}

// A process's own interface also fetches caps on the endpoint ids it declared: (id low, id high,
// index). A page of method caps starts with the word 0, which no fetched id's low word is.
void Serve_Process(Request& c) {
    if (c.count == 3 && c.object.extra == 0 && c.words[0] != 0 &&
        Process_Live(c.kernel, c.object)) {
        State& k = c.kernel;
        Answer a;
        Process& target = k.Of(Process_Ref{c.object.index});
        const Endpoint_Ref e = k.Declared_Endpoint(target, c.Word_64(0), c.words[2]);
        if (!e && target.starting && &target != &c.caller) {
            // Asked before the boot module got so far: answered when it declares the id.
            target.held_fetches.push_back(
                {c.caller.id, c.caller.public_id, c.Word_64(0), c.words[2]});
            return;
        }
        if (e)
            k.Give(c.caller, a, {{Object{Kind::ENDPOINT, e.Value(), 0}, Node_Ref{}}});
        k.Send_Answer(c.caller, a);
        return;
    }
    Serve_Interface(c);
}

// The methods of Processes.Process and, through the same ids, of Processes.Process_Control.
void Process_Method(Request& c, Endpoint_Id id) {
    State& k = c.kernel;
    Process& p = c.caller;
    Process& target = k.Of(Process_Ref{c.object.index});
    Answer a;
    switch (id) {
    case P::Add_Segment_Endpoint:
    case P::Add_Private_Segment_Endpoint:
    case P::Add_Nonpersistent_Segment_Endpoint:
    case P::Remove_Segment_Endpoint:
        // The mapping is made by the process's own kernel entry, in the reply.
        if (&target != &p) {
            c.Error(Error_Kind::INVALID_OPERATION);
            return;
        }
        Segment_Method(c, id);
        return;
    case P::Published_Interface_Endpoint:
        if (!k.Live(target.published) && target.unpublished_start && &target != &p) {
            target.publish_waiters.emplace_back(p.id, p.public_id);
            return;
        }
        if (k.Live(target.published))
            k.Give(p, a, {{k.caps[target.published].object, target.published}});
        k.Send_Answer(p, a);
        return;
    case P::Destroy_Endpoint:
        k.End(target, End_Reason::DESTROYED, 0);
        if (&target != &p)
            c.Ok();
        return;
    case P::Get_Object_Id_Endpoint:
        c.Words({static_cast<Word>(target.object_id), static_cast<Word>(target.object_id >> 32)});
        return;
    case P::Heap_Interface_Endpoint:
        c.Give(Object{Kind::HEAP, target.id.Value(), 0});
        return;
    case P::Bank_Endpoint:
        c.Give(Object{Kind::BANK, target.bank, 0});
        return;
    case P::Control_Cap_Endpoint:
        c.Give(Object{Kind::PROCESS_CONTROL, target.id.Value(), 0});
        return;
    case P::Exit_Process_Endpoint:
        if (c.count < 1) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        k.End(target, End_Reason::EXITED, static_cast<int>(c.words[0]));
        if (&target != &p)
            c.Ok();
        return;
    case P::Publish_Interface_Endpoint:
        if (c.sent_count < 1 || !c.sent[0]) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        k.Free_Node(target.published);
        target.published = k.New_Node(k.caps[c.sent[0]].object, c.sent[0], Holder::KERNEL);
        k.Later([&k, pid = target.public_id] {
            if (k.kernel.On_Publish)
                k.kernel.On_Publish(pid);
        });
        c.Ok();
        if (target.unpublished_start)
            k.Answer_Publish_Waiters(target);
        return;
    default:
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
}

} // namespace

const Kind_Operations Process_Kind{
    .Describe = Describe_Process,
    .Interfaces = &Kernel_Interfaces::Process,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Live = Process_Live,
    .Invoke = Serve_Process,
    .Method = Process_Method,
};

const Kind_Operations Process_Control_Kind{
    .Describe = Describe_Control,
    .Interfaces = &Kernel_Interfaces::Process_Control,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Live = Process_Live,
    .Method = Process_Method,
};

void Retain_Named_Process(State& kernel, const Object& o) {
    kernel.Retain_Process(Process_Ref{o.index});
}

void Release_Named_Process(State& kernel, const Object& o) {
    kernel.Release_Process(Process_Ref{o.index});
}

void State::Channel_Closed(Process& p) {
    if (p.fd >= 0) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);
        close(p.fd);
        p.fd = -1;
        --watched;
    }
    if (p.pid <= 0) {
        Reaped(p); // reaped already
        return;
    }
    if (p.pidfd >= 0) {
        kill(p.pid, SIGKILL); // its end is taken from the pidfd, with its status
        return;
    }
    // Without a pidfd the end is taken here, and the Linux process reaped at once.
    int status = 0;
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    End(p, WIFEXITED(status) ? End_Reason::STOPPED : End_Reason::CRASHED,
        WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    Reaped(p);
}

void State::On_Pidfd(Process& p) {
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(p.pidfd), &info,
               WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0)
        return;
    epoll_ctl(epoll, EPOLL_CTL_DEL, p.pidfd, nullptr);
    close(p.pidfd);
    p.pidfd = -1;
    p.pid = -1;
    --watched;
    const bool exited = info.si_code == CLD_EXITED;
    End(p, exited ? End_Reason::STOPPED : End_Reason::CRASHED, info.si_status);
    if (p.fd >= 0)
        Channel_Closed(p);
    Reaped(p);
}

void State::Reaped(Process& p) {
    if (p.reaped || p.run != Run::DEAD || p.pid > 0 || p.fd >= 0 || p.pidfd >= 0)
        return;
    p.reaped = true;
    Release_Process(p.id);
}

// A process that ends has its endpoints closed (callers waiting on it are woken with an error),
// its caps and memory freed and its reply caps killed.
void State::End(Process& p, End_Reason reason, int status) {
    if (p.run == Run::DEAD)
        return;
    Drop_Channel_Pages(p);
    if (!p.trace.empty()) {
        kernel.Trace.Sink(p.trace + ": the process ended");
        p.trace.clear();
    }
    if (reason == End_Reason::CRASHED && status == SIGSYS)
        Say(Who(p) + ": made a system call outside its confinement; it is ended");
    const Run was = p.run;
    p.run = Run::DEAD;
    --live_processes;
    // A replacement of it that was not committed ends: its new version goes.
    if (p.replacing)
        End_Replacement(p.replacing);
    if (p.starting) {
        p.starting = false;
        Answer_Fetches(p, true);
    }
    if (p.unpublished_start)
        Answer_Publish_Waiters(p);
    if (p.pid > 0)
        kill(p.pid, SIGKILL);
    if (p.fd >= 0) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);
        close(p.fd);
        p.fd = -1;
        --watched;
    }
    if (was == Run::CALLING)
        replies[p.waiting_reply].caller = Caller::GONE;
    else if (was == Run::RECEIVING)
        queues[p.waiting_queue].Remove_Receiver(p.id);
    // Its endpoints close: callers queued on them are told, receivers elsewhere too.
    for (const Queue_Ref q : p.queues) {
        Queue& queue = queues[q];
        queue.closed = true;
        for (const Message_Ref m : queue.Take_Messages())
            Retire_Message(m, false, Error_Kind::CLOSED);
        for (const Process_Ref r : queue.Take_Receivers())
            Answer_Error(Of(r), Error_Kind::CLOSED);
    }
    // Its caps go, reply caps among them: their callers learn no answer will come.
    for (Cap cap = 1; cap < p.table.size(); ++cap) {
        const Node_Ref n = p.table[cap];
        p.table[cap] = {};
        Free_Node(n);
    }
    p.table.assign(1, Node_Ref{});
    Free_Node(p.published);
    p.published = {};
    // Its memory goes: the segments and the heap's pages and region are given back to its bank.
    Drop_Segments(p);
    storage.Uncharge(p.bank, p.heap_bound - p.heap_base, p.heap_bound > p.heap_base ? 1 : 0);
    p.heap_bound = p.heap_base;
    Release(Object{Kind::ENDPOINT, p.launch_endpoint.Value(), 0});
    for (const Queue_Ref q : p.queues)
        Release_Queue(q);
    p.queues.clear();
    p.declared.clear();
    const Sender sender = p.As_Sender();
    queues.For_Each([&](Queue_Ref q, Queue&) { Unlock(q, sender); });
    Later([this, end = Process_End{p.public_id, reason, status, p.name}] {
        if (kernel.On_End)
            kernel.On_End(end);
    });
}

void State::Flush_Doomed() {
    while (!doomed.empty()) {
        auto list = std::move(doomed);
        doomed.clear();
        for (const auto& [id, why] : list) {
            Process& p = Of(id);
            if (p.run == Run::DEAD)
                continue;
            Say(Who(p) + ": " + why + "; it is ended");
            End(p, End_Reason::BROKE_PROTOCOL, 0);
        }
    }
}

} // namespace Vorn::Host_Kernel
