// Endpoints, queues and the messages on them: a call's way to its receiver (a process waiting on
// the queue, or the host's handler) and its reply's way back.
#include "platform/kernel/kernel_state.hpp"

namespace Vorn::Host_Kernel {

// The endpoint holds its own reference to the queue, so the queue's record outlives its owner
// while an endpoint still names it. The serial only counts up, so an endpoint made in a reused
// slot still differs from the earlier one.
Endpoint_Ref State::New_Endpoint(Endpoint_Id id, Word identifier, Queue_Ref queue) {
    const Endpoint_Ref e = endpoints.Make(Endpoint{id, identifier, queue});
    endpoints[e].serial = next_endpoint_serial++;
    queues.Retain(queue);
    return e;
}

// A queue starts with one reference: its owner's (dropped when the owner ends).
Queue_Ref State::New_Queue(Process_Ref owner) {
    const Queue_Ref q = queues.Make();
    queues[q].owner = owner;
    queues.Retain(q);
    return q;
}

void State::Release_Queue(Queue_Ref q) {
    // Only the last reference goes on from here; until then messages stay queued.
    if (!queues.Release(q))
        return;
    // The messages are taken out before the record is freed and retired after it: failing a
    // continued caller comes back through Unlock, which then finds no queue and does nothing.
    const std::vector<Message_Ref> waiting = queues[q].Take_Messages();
    queues.Free(q);
    for (const Message_Ref m : waiting)
        Retire_Message(m, false, Error_Kind::CLOSED);
}

// A pending reply starts with one reference: the message's.
Reply_Ref State::New_Reply(const Pending_Reply& reply) {
    const Reply_Ref r = replies.Make(reply);
    replies.Retain(r);
    return r;
}

Message_Ref State::New_Message() {
    const Message_Ref m = messages.Make();
    // A buffer kept by Retire_Message comes back empty but with its capacity, which saves an
    // allocation.
    if (!spare_buffers.empty()) {
        messages[m].buffer = std::move(spare_buffers.back());
        spare_buffers.pop_back();
    }
    return m;
}

// Frees a message: the caps it still holds go, and when it was not delivered its caller (if it
// waits) is told why.
void State::Retire_Message(Message_Ref m, bool delivered, Error_Kind why) {
    Pending_Message& msg = messages[m];
    // What is needed later is copied out first, as msg is not valid once the record is freed.
    const auto held = msg.caps;
    const int count = msg.cap_count;
    const Reply_Ref reply = msg.reply;
    if (msg.signal_of && processes.Has(msg.signal_of)) {
        // The owner may already have a newer signal pending, so only a mark naming this very
        // message is cleared.
        if (Process& owner = Of(msg.signal_of); owner.pending_signal == m)
            owner.pending_signal = {};
    }
    if (msg.buffer.capacity() != 0 && spare_buffers.size() < 16) {
        msg.buffer.clear();
        spare_buffers.push_back(std::move(msg.buffer));
    }
    messages.Free(m);
    // Caps handed to a receiver were emptied from the message by the delivery, so only those left
    // over are freed.
    for (int i = 0; i < count; ++i)
        Free_Node(held[i]);
    if (reply) {
        // The caller is failed before the message's reference goes: were that the last one,
        // Reply_Dropped would answer CLOSED in place of the real reason.
        if (!delivered && !replies[reply].answered)
            Fail_Caller(reply, why);
        Release(Object{Kind::REPLY, reply.Value(), 0});
    }
}

void State::Unlock(Queue_Ref q, Sender sender) {
    // The queue may have ended while the reply was pending.
    if (!queues.Has(q) || !queues[q].Unlock(sender))
        return;
    Pump(q);
}

void State::Enqueue(Queue_Ref q, Message_Ref m) {
    Queue& queue = queues[q];
    // A queue with a host handler stores nothing: the message is used up here, and the handler
    // runs later.
    if (queue.handler) {
        Deliver_To_Host(queue, m);
        return;
    }
    const Pending_Message& msg = messages[m];
    queue.Push(m, msg.sender, msg.identifier, msg.endpoint_serial);
    Pump(q);
}

void State::Pump(Queue_Ref q) {
    // The queue is looked up again each round, since a delivery can free caps and with them the
    // queue. The pair from Next_Delivery is the message, then the process to get it.
    while (queues.Has(q)) {
        const auto next = queues[q].Next_Delivery();
        if (!next)
            return;
        Deliver(Of(next->second), q, next->first);
    }
}

// Hands a queued message to a process waiting on the queue.
void State::Deliver(Process& r, Queue_Ref q, Message_Ref m) {
    Pending_Message& msg = messages[m];
    // The queue records the delivery before anything can fail, so the Unlock that Fail_Caller
    // makes for a continued message comes after it.
    queues[q].Delivered(msg.sender, msg.continued);
    if (msg.signal_of) {
        if (processes.Has(msg.signal_of) && Of(msg.signal_of).pending_signal == m)
            Of(msg.signal_of).pending_signal = {};
        msg.signal_of = {};
    }
    Answer a;
    a.received = true;
    a.endpoint = msg.endpoint;
    a.identifier = msg.identifier;
    a.is_error = msg.is_error;
    a.error = msg.error;
    a.continued = msg.continued;
    a.words = msg.words.data();
    a.word_count = msg.word_count;
    a.has_buffer = msg.has_buffer;
    a.writable = msg.writable;
    a.bytes = msg.buffer.data();
    a.length = static_cast<std::uint32_t>(msg.buffer.size());
    if (msg.reply) {
        const Node_Ref n = New_Node(Object{Kind::REPLY, msg.reply.Value(), 0}, {}, Holder::KERNEL);
        a.reply_cap = Install(r, n);
        // With no room for the reply cap the receiver could never answer, so the message is not
        // delivered, and both the caller and the receiver get OUT_OF_CAPABILITIES.
        if (a.reply_cap == 0) {
            Free_Node(n);
            Retire_Message(m, false, Error_Kind::OUT_OF_CAPABILITIES);
            Answer_Error(r, Error_Kind::OUT_OF_CAPABILITIES);
            return;
        }
    }
    // A receiver gets no more caps than its request asks for: of three sent with two wanted, two
    // are installed and the third is freed with the message.
    const int wanted = Wanted_Caps(r.request);
    for (int i = 0; i < msg.cap_count && i < wanted; ++i) {
        const Node_Ref n = msg.caps[i];
        if (!Live(n))
            continue; // arrives as no cap
        const Cap cap = Install(r, n);
        if (cap == 0)
            continue;
        a.caps[i] = cap;
        // The node now belongs to the receiver; left in the message, it would be freed by
        // Retire_Message.
        msg.caps[i] = {};
    }
    a.cap_count = std::min(msg.cap_count, wanted);
    // The answer's words and bytes point into the message, so it is sent before the message is
    // retired.
    Send_Answer(r, a);
    Retire_Message(m, true, Error_Kind::OK);
}

void State::Deliver_To_Host(Queue& queue, Message_Ref m) {
    Pending_Message& msg = messages[m];
    Received in;
    in.Endpoint = msg.endpoint;
    in.Identifier = msg.identifier;
    in.Is_Error = msg.is_error;
    in.Error = msg.error;
    in.Continued = msg.continued;
    in.Words.assign(msg.words.begin(), msg.words.begin() + msg.word_count);
    in.Has_Buffer = msg.has_buffer;
    in.Writable = msg.writable;
    in.Buffer = msg.buffer;
    for (int i = 0; i < msg.cap_count; ++i) {
        const Node_Ref n = msg.caps[i];
        if (Live(n)) {
            caps[n].holder = Holder::HOST;
            in.Caps.push_back(n.Value());
            msg.caps[i] = {};
        } else {
            // A dead cap keeps its place as 0, so the caps after it do not shift.
            in.Caps.push_back(0);
        }
    }
    // The host's reply cap is made before the message is retired, as the message's reference may
    // be the only one keeping the reply.
    if (msg.reply)
        in.Reply = New_Node(Object{Kind::REPLY, msg.reply.Value(), 0}, {}, Holder::HOST).Value();
    Retire_Message(m, true, Error_Kind::OK);
    // The handler gets its own copy of the content, since the message is gone by the time it runs.
    Later([this, handler = queue.handler, in = std::move(in)]() mutable {
        host_handlers[handler](in);
    });
}

// Tells a waiting caller that its call failed; the reply cap is spent.
void State::Fail_Caller(Reply_Ref r, Error_Kind why) {
    Pending_Reply& rep = replies[r];
    if (rep.answered)
        return;
    rep.answered = true;
    if (rep.caller == Caller::PROCESS) {
        Process& c = Of(rep.process);
        // The process may have ended its wait or be waiting on another reply; then it is told
        // nothing.
        if (c.run == Run::CALLING && c.waiting_reply == r)
            Answer_Error(c, why);
    } else if (rep.caller == Caller::HOST) {
        // A reply handler serves one answer: it is moved out and its slot freed before it runs.
        Kernel::Handler handler = std::move(reply_handlers[rep.host]);
        reply_handlers.Free(rep.host);
        Received in;
        in.Is_Error = true;
        in.Error = static_cast<std::uint32_t>(why);
        Later([handler = std::move(handler), in = std::move(in)]() mutable { handler(in); });
    }
    if (rep.continued)
        Unlock(rep.queue, rep.sender);
}

// The last cap of a pending reply is gone: a caller still waiting learns that no answer will
// come.
void State::Reply_Dropped(Reply_Ref r) {
    // Failing the caller still reads the record, so the record is freed last.
    if (!replies[r].answered)
        Fail_Caller(r, Error_Kind::CLOSED);
    replies.Free(r);
}

// The reply must not be answered yet: for a host caller, a second pass would use a handler slot
// already freed.
void State::Deliver_Reply(Reply_Ref r, Reply_Content& c) {
    Pending_Reply& rep = replies[r];
    rep.answered = true;
    if (rep.caller == Caller::PROCESS && Of(rep.process).run == Run::CALLING &&
        Of(rep.process).waiting_reply == r) {
        Process& caller = Of(rep.process);
        Answer a;
        a.is_error = c.is_error;
        a.error = c.error;
        a.words = c.words;
        a.word_count = c.word_count;
        // Bytes to write back count as a buffer even when has_buffer is not set.
        a.has_buffer = c.has_buffer || c.write_back;
        a.write_back = c.write_back;
        a.bytes = c.bytes;
        a.length = c.length;
        const int wanted = Wanted_Caps(caller.request);
        for (int i = 0; i < c.cap_count && i < wanted; ++i) {
            const Node_Ref n = c.caps[i];
            if (!Live(n))
                continue;
            if (const Cap cap = Install(caller, n); cap != 0) {
                a.caps[i] = cap;
                c.caps[i] = {};
            }
        }
        a.cap_count = std::min(c.cap_count, wanted);
        Send_Answer(caller, a);
    } else if (rep.caller == Caller::HOST) {
        Kernel::Handler handler = std::move(reply_handlers[rep.host]);
        reply_handlers.Free(rep.host);
        Received in;
        in.Is_Error = c.is_error;
        in.Error = c.error;
        in.Words.assign(c.words, c.words + c.word_count);
        for (int i = 0; i < c.cap_count; ++i) {
            const Node_Ref n = c.caps[i];
            if (Live(n)) {
                caps[n].holder = Holder::HOST;
                in.Caps.push_back(n.Value());
                c.caps[i] = {};
            } else {
                in.Caps.push_back(0);
            }
        }
        in.Has_Buffer = c.has_buffer || c.write_back;
        if (in.Has_Buffer)
            in.Buffer.assign(c.bytes, c.bytes + c.length);
        Later([handler = std::move(handler), in = std::move(in)]() mutable { handler(in); });
    }
    // Frees what the caller did not take: dead caps, those beyond the wanted count, those that
    // found no room, and all of them when the process no longer waits.
    for (int i = 0; i < c.cap_count; ++i)
        Free_Node(c.caps[i]);
    // Only an error ends a continued exchange here; after a normal answer the sender keeps its
    // hold on the queue.
    if (rep.continued && c.is_error)
        Unlock(rep.queue, rep.sender);
}

} // namespace Vorn::Host_Kernel
