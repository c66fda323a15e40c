// Re-homing a process's endpoints on another process: the one mechanism behind the swap of
// kernel cap 32 and the commit of a replacement (replacement.cpp). A cap names an endpoint, an
// endpoint names the queue of the process that serves it; moving the endpoint to the other
// process's queue redirects every cap on it at once, copies and derived caps included, with the
// endpoint's id and identifier. The calls queued on the first process (calls held back among
// them) move with their reply caps.
#include <algorithm>
#include <map>
#include <utility>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

// A queue of the process's own other than its launch queue: the launch endpoint is its
// creator's way in, never held back or moved.
bool Served_Queue(const Process& p, Queue_Ref q) {
    return q != p.launch_queue && std::find(p.queues.begin(), p.queues.end(), q) != p.queues.end();
}

// The queue of to that takes what came on queue from of the process from for endpoint id: the
// queue to declared for the id, else its signal queue for signals, else its default queue.
Queue_Ref Rehomed(const Process& from, const Process& to, Endpoint_Id id, Queue_Ref queue) {
    for (const auto& [declared, q] : to.declared) {
        if (declared == id)
            return q;
    }
    if (queue == from.signal_queue && to.signal_queue)
        return to.signal_queue;
    return to.default_queue;
}

} // namespace

bool State::Between_Calls(const Process& p) const {
    return p.run == Run::RECEIVING && queues.Has(p.waiting_queue) &&
           !queues[p.waiting_queue].Locked();
}

void State::Hold_Back(Process& p, const Holdback& holdback) {
    for (const Queue_Ref q : p.queues) {
        if (q != p.launch_queue)
            queues[q].holdback = holdback;
    }
    if (holdback.active)
        return;
    for (const Queue_Ref q : p.queues)
        Pump(q);
}

void State::Rehome(Process& from, Process& to, const Rehoming& how) {
    if (how.from_identifier != 0 && how.to_identifier != 0) {
        endpoints.For_Each([&](Endpoint_Ref, Endpoint& e) {
            if (!e.retired && e.identifier == how.from_identifier && Served_Queue(from, e.queue))
                e.identifier = how.to_identifier;
        });
    }
    // The endpoints to had are retired: all of them, or its own copies of from's objects. Either
    // way its caps on its copies become caps on from's, so that the method caps it made for its
    // own objects, and hands out, reach the objects it now serves.
    std::map<std::pair<Endpoint_Id, Word>, Endpoint_Ref> from_endpoints;
    endpoints.For_Each([&](Endpoint_Ref ref, const Endpoint& e) {
        if (!e.retired && Served_Queue(from, e.queue))
            from_endpoints.emplace(std::pair{e.id, e.identifier}, ref);
    });
    std::map<std::uint32_t, Endpoint_Ref> copies; // to's endpoint -> from's
    endpoints.For_Each([&](Endpoint_Ref ref, Endpoint& e) {
        if (e.retired || !Served_Queue(to, e.queue))
            return;
        const auto same = from_endpoints.find({e.id, e.identifier});
        if (same != from_endpoints.end()) {
            e.retired = true;
            copies.emplace(ref.Value(), same->second);
            return;
        }
        if (how.retire_all)
            e.retired = true;
    });
    // What to holds of its copies becomes what it would have made after the move: caps on the
    // endpoints that every other holder reaches it by.
    const auto redirect = [&](Node_Ref n) {
        if (!Live(n) || caps[n].object.kind != Kind::ENDPOINT)
            return;
        const auto copy = copies.find(caps[n].object.index);
        if (copy == copies.end())
            return;
        const Object old = caps[n].object;
        caps[n].object = Object{Kind::ENDPOINT, copy->second.Value(), 0};
        Retain(caps[n].object);
        Release(old);
    };
    if (!copies.empty()) {
        for (const Node_Ref n : to.table)
            redirect(n);
        redirect(to.published);
    }
    if (how.leave_from)
        return;
    endpoints.For_Each([&](Endpoint_Ref, Endpoint& e) {
        if (e.retired || !Served_Queue(from, e.queue))
            return;
        const Queue_Ref was = e.queue;
        e.queue = Rehomed(from, to, e.id, was);
        queues.Retain(e.queue);
        Release_Queue(was);
    });
    std::vector<Queue_Ref> receiving;
    for (const Queue_Ref was : from.queues) {
        if (was == from.launch_queue)
            continue;
        for (const Message_Ref m : queues[was].Take_Messages()) {
            Pending_Message& msg = messages[m];
            if (how.to_identifier != 0 && msg.identifier == how.from_identifier)
                msg.identifier = how.to_identifier;
            const Queue_Ref q = Rehomed(from, to, msg.endpoint, was);
            if (msg.reply)
                replies[msg.reply].queue = q;
            queues[q].Push(m, msg.sender, msg.identifier, msg.endpoint_serial);
            if (std::find(receiving.begin(), receiving.end(), q) == receiving.end())
                receiving.push_back(q);
        }
    }
    for (const Queue_Ref q : receiving)
        Pump(q);
}

} // namespace Vorn::Host_Kernel
