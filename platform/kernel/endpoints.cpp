// The kinds of message passing: endpoint caps (a send or call goes to the endpoint's queue),
// receive caps, reply caps, and the create-endpoint cap, which acts for the process that invokes
// it.
#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

std::string Describe_Endpoint(const State& kernel, const Object& o) {
    const Endpoint& e = kernel.endpoints[Endpoint_Ref{o.index}];
    return kernel.Endpoint_Text(e.id, e.identifier);
}

void Retain_Endpoint(State& kernel, const Object& o) {
    kernel.endpoints.Retain(Endpoint_Ref{o.index});
}

void Release_Endpoint(State& kernel, const Object& o) {
    const Endpoint_Ref e{o.index};
    if (!kernel.endpoints.Release(e))
        return;
    const Endpoint& endpoint = kernel.endpoints[e];
    // An endpoint its process made no longer counts against it.
    if (endpoint.maker && kernel.processes.Has(endpoint.maker)) {
        Process& maker = kernel.Of(endpoint.maker);
        if (maker.object_id == endpoint.maker_id && maker.endpoints_made > 0)
            --maker.endpoints_made;
    }
    const Queue_Ref queue = endpoint.queue;
    kernel.endpoints.Free(e);
    kernel.Release_Queue(queue);
}

void Send_On_Endpoint(Request& c) {
    c.kernel.Send_To_Endpoint(c, Endpoint_Ref{c.object.index});
}

std::string Describe_Receive(const State&, const Object&) {
    return "a receive cap";
}

void Retain_Receive(State& kernel, const Object& o) {
    kernel.queues.Retain(Queue_Ref{o.index});
}

void Release_Receive(State& kernel, const Object& o) {
    kernel.Release_Queue(Queue_Ref{o.index});
}

std::string Describe_Reply(const State&, const Object&) {
    return "a reply cap";
}

void Retain_Reply(State& kernel, const Object& o) {
    kernel.replies.Retain(Reply_Ref{o.index});
}

void Release_Reply(State& kernel, const Object& o) {
    const Reply_Ref r{o.index};
    if (kernel.replies.Release(r))
        kernel.Reply_Dropped(r);
}

std::string Describe_Create_Endpoint(const State&, const Object&) {
    return "create-endpoint";
}

Object Receive_On(Queue_Ref q) {
    return Object{Kind::RECEIVE, q.Value(), 0};
}

Object Endpoint_On(Endpoint_Ref e) {
    return Object{Kind::ENDPOINT, e.Value(), 0};
}

void Made_By(State& k, Endpoint_Ref e, const Process& p) {
    k.endpoints[e].maker = p.id;
    k.endpoints[e].maker_id = p.object_id;
}

// The id alone: the id becomes one of the process's endpoints, whose caps its creator can
// fetch. The answer is an endpoint cap with identifier 0 when one is taken; with two caps taken,
// the endpoint gets a queue of its own, as in the two-cap form.
void Declare_Endpoint(Request& c, Endpoint_Id id) {
    State& k = c.kernel;
    Process& p = c.caller;
    const auto known = std::find_if(p.declared.begin(), p.declared.end(),
                                    [&](const auto& entry) { return entry.first == id; });
    if (known == p.declared.end() && p.endpoints_made >= Max_Endpoints) {
        c.Error(Error_Kind::OUT_OF_ENDPOINTS);
        return;
    }
    Queue_Ref q = p.default_queue;
    if (Wanted_Caps(p.request) >= 2) {
        q = k.New_Queue(p.id);
        p.queues.push_back(q);
        if (id == Signal_Endpoint)
            p.signal_queue = q;
    }
    if (known != p.declared.end()) {
        known->second = q;
    } else {
        ++p.endpoints_made;
        p.declared.emplace_back(id, q);
    }
    if (p.starting)
        k.Answer_Fetches(p, false);
    Answer a;
    if (q != p.default_queue) {
        const Endpoint_Ref e = k.New_Endpoint(id, 0, q);
        k.Give(p, a, {{Receive_On(q), Node_Ref{}}, {Endpoint_On(e), Node_Ref{}}});
    } else if (Wanted_Caps(p.request) >= 1) {
        k.Give(p, a, {{Endpoint_On(k.New_Endpoint(id, 0, q)), Node_Ref{}}});
    }
    k.Send_Answer(p, a);
}

// Word 0 alone (or none): a receive cap on the invoker's default queue. The id (two words): a
// declared endpoint. The id and an identifier: an endpoint cap on the default queue, or with two
// caps taken a queue of its own (caps 0 and 1 its receive cap and the endpoint cap).
void Create_Endpoint(Request& c) {
    State& k = c.kernel;
    Process& p = c.caller;
    const Word* words = c.words;
    Answer a;
    if (c.count == 0 || (c.count == 1 && words[0] == 0)) {
        k.Give(p, a, {{Receive_On(p.default_queue), Node_Ref{}}});
        k.Send_Answer(p, a);
        return;
    }
    if (c.count == 2) {
        Declare_Endpoint(c, c.Word_64(0));
        return;
    }
    if (c.count != 3) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (p.endpoints_made >= Max_Endpoints) {
        c.Error(Error_Kind::OUT_OF_ENDPOINTS);
        return;
    }
    ++p.endpoints_made;
    const Endpoint_Id id = c.Word_64(0);
    if (Wanted_Caps(p.request) >= 2) {
        const Queue_Ref q = k.New_Queue(p.id);
        p.queues.push_back(q);
        const Endpoint_Ref e = k.New_Endpoint(id, words[2], q);
        Made_By(k, e, p);
        if (id == Signal_Endpoint)
            p.signal_queue = q;
        k.Give(p, a, {{Receive_On(q), Node_Ref{}}, {Endpoint_On(e), Node_Ref{}}});
    } else {
        const Endpoint_Ref e = k.New_Endpoint(id, words[2], p.default_queue);
        Made_By(k, e, p);
        k.Give(p, a, {{Endpoint_On(e), Node_Ref{}}});
    }
    k.Send_Answer(p, a);
}

} // namespace

const Kind_Operations Endpoint_Kind{
    .Describe = Describe_Endpoint,
    .Retain = Retain_Endpoint,
    .Release = Release_Endpoint,
    .Invoke = Send_On_Endpoint,
};

const Kind_Operations Receive_Kind{
    .Describe = Describe_Receive,
    .Retain = Retain_Receive,
    .Release = Release_Receive,
};

const Kind_Operations Reply_Kind{
    .Describe = Describe_Reply,
    .Retain = Retain_Reply,
    .Release = Release_Reply,
};

const Kind_Operations Create_Endpoint_Kind{
    .Describe = Describe_Create_Endpoint,
    .Invoke = Create_Endpoint,
};

// A new endpoint object on a declared id of the process, carrying index as its identifier; none
// when the id is not declared.
Endpoint_Ref State::Declared_Endpoint(const Process& target, Endpoint_Id id, Word index) {
    if (target.run == Run::DEAD)
        return {};
    for (const auto& [declared, q] : target.declared) {
        if (declared == id)
            return New_Endpoint(id, index, q);
    }
    return {};
}

} // namespace Vorn::Host_Kernel
