// A simulated restart of the machine (Kernel::Restart, the restart cap, or the Linux signal of
// Restart_On_Signal): processes, their saved memory and their caps stay; unsaved memory comes
// back zeroed; calls in flight are dropped.
#include <signal.h>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

volatile sig_atomic_t restart_asked = 0;

void Ask_Restart(int) {
    restart_asked = 1;
}

std::string Describe_Restart(const State&, const Object&) {
    return "restart";
}

// No words: answered, then the restart.
void Restart_Machine(Request& c) {
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    c.Ok();
    c.kernel.Restart();
}

} // namespace

const Kind_Operations Restart_Kind{
    .Describe = Describe_Restart,
    .Invoke = Restart_Machine,
};

void Restart_On_Signal(int signal) {
    struct sigaction action {};
    action.sa_handler = Ask_Restart;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr); // no SA_RESTART: the kernel's wait ends at once
}

bool Take_Restart_Request() {
    if (restart_asked == 0)
        return false;
    restart_asked = 0;
    return true;
}

// Calls in flight are dropped (their callers get an error, the reply caps of calls being served
// die) and every process is told on its Restored endpoint, without reply cap, with the numbers
// of its reply caps that died as the words (eight to a notice).
void State::Restart() {
    if (kernel.Trace.Sink)
        kernel.Trace.Sink("restart: calls in flight are dropped, unsaved memory is zeroed");
    replies.For_Each([&](Reply_Ref r, Pending_Reply& reply) {
        if (!reply.answered)
            Fail_Caller(r, Error_Kind::CLOSED);
    });
    queues.For_Each([&](Queue_Ref, Queue& queue) {
        for (const Message_Ref m : queue.Take_Messages())
            Retire_Message(m, false, Error_Kind::CLOSED);
    });
    storage.Zero_Unsaved();
    processes.For_Each([&](Process_Ref, Process& p) {
        if (p.run == Run::DEAD)
            return;
        std::vector<Word> orphaned;
        for (Cap cap = 1; cap < p.table.size(); ++cap) {
            const Node_Ref n = p.table[cap];
            if (!n || caps[n].object.kind != Kind::REPLY)
                continue;
            orphaned.push_back(cap);
            Remove(p, cap);
            Free_Node(n);
        }
        std::size_t at = 0;
        do {
            const Message_Ref m = New_Message();
            Pending_Message& notice = messages[m];
            notice.endpoint = Restored_Endpoint;
            notice.sender = Sender::KERNEL;
            while (at < orphaned.size() && notice.word_count < 8)
                notice.words[notice.word_count++] = orphaned[at++];
            Enqueue(p.default_queue, m);
        } while (at < orphaned.size());
    });
}

} // namespace Vorn::Host_Kernel
