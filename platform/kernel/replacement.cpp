// Replacing a running server process O by a new version N (Processes.Replacer, served by the swap
// cap, and the Processes.Replacement objects it makes):
// - Replace_Process takes a cap on O's Processes.Replaceable object. From then on the calls to O
//   are held back (they wait on its queues), except calls on that object and on the endpoints O
//   makes from then on (the state readers N reads), so nothing O answers is missing from the
//   state N takes. N is started in the replacement's bank, a new bank below O's.
// - Ready: O waits in its receive between calls, and N (once known) answered its launch call or
//   is gone.
// - Commit: when N answered its launch with caps, serves every endpoint id O's caps carry and
//   holds endpoints on O's identifiers, O's endpoints are re-homed on N (rehoming.cpp) with the
//   calls held back; N's own copies of them are retired and O is retired (ended). Anything less
//   rolls back, or answers False and changes nothing while N has not answered yet.
// - Release, the last cap going, or O's end before a commit roll back: the calls go to O again
//   and the replacement's bank is destroyed with N in it. An ended replacement is never ready
//   and commits nothing; releasing it again is no error.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "library/interfaces/processes/replaceable.hpp"
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

namespace Replaceable_I = Interfaces::Processes::Replaceable;
namespace Replacer_I = Interfaces::Processes::Replacer;
namespace Replacement_I = Interfaces::Processes::Replacement;

Object Replacement_Object(Replacement_Ref r) {
    return Object{Kind::REPLACEMENT, r.Value(), 0};
}

// The process of the record when it is still the one the replacement named, and alive.
Process* Live_Process(State& k, Process_Ref ref, Invocation::Object_Id id) {
    if (!ref || !k.processes.Has(ref))
        return nullptr;
    Process& p = k.Of(ref);
    return p.object_id == id && p.run != Run::DEAD ? &p : nullptr;
}

// N: the process Allow named (alive or not), else the one live process of the replacement's
// bank; none when there is no such one.
Process* New_Version(State& k, const Replacement& rep) {
    if (rep.allowed)
        return k.processes.Has(rep.allowed) && k.Of(rep.allowed).object_id == rep.allowed_id
                   ? &k.Of(rep.allowed)
                   : nullptr;
    Process* found = nullptr;
    int count = 0;
    k.processes.For_Each([&](Process_Ref, Process& p) {
        if (p.run != Run::DEAD && p.bank == rep.bank) {
            found = &p;
            ++count;
        }
    });
    return count == 1 ? found : nullptr;
}

bool Served_Queue(const Process& p, Queue_Ref q) {
    return q != p.launch_queue && std::find(p.queues.begin(), p.queues.end(), q) != p.queues.end();
}

// Whether N took O over: it made endpoints of every endpoint id O's endpoints carry (a server
// makes one of each id it registers a handler for), and when O served objects under
// identifiers of their own, N holds endpoints on some of them (its launch answer's caps are on
// O's objects).
bool Took_Over(const State& k, const Process& o, const Process& n, const Replacement& rep) {
    std::set<Endpoint_Id> ids;
    std::set<std::pair<Endpoint_Id, Word>> objects;
    k.endpoints.For_Each([&](Endpoint_Ref, const Endpoint& e) {
        if (!e.retired && Served_Queue(n, e.queue)) {
            ids.insert(e.id);
            if (e.identifier != 0)
                objects.emplace(e.id, e.identifier);
        }
    });
    bool registered = true, owned = false, same = false;
    k.endpoints.For_Each([&](Endpoint_Ref, const Endpoint& e) {
        if (e.retired || !Served_Queue(o, e.queue))
            return;
        registered = registered && ids.count(e.id) != 0;
        if (e.identifier != 0 && e.identifier != rep.replaceable && e.serial < rep.serial) {
            owned = true;
            same = same || objects.count({e.id, e.identifier}) != 0;
        }
    });
    return registered && (!owned || same);
}

bool Ready(State& k, const Replacement& rep) {
    if (rep.stage == Replacement::Stage::COMMITTED)
        return true;
    if (rep.stage != Replacement::Stage::HOLDING)
        return false;
    const Process* o = Live_Process(k, rep.old_process, rep.old_id);
    if (o == nullptr || !k.Between_Calls(*o))
        return false;
    const Process* n = New_Version(k, rep);
    return n == nullptr || n->run == Run::DEAD || n->launch_answer != Launch_Answer::NONE;
}

bool Commit(State& k, Replacement_Ref r) {
    Replacement& rep = k.replacements[r];
    if (rep.stage != Replacement::Stage::HOLDING)
        return rep.stage == Replacement::Stage::COMMITTED;
    Process* o = Live_Process(k, rep.old_process, rep.old_id);
    if (o == nullptr) {
        k.End_Replacement(r);
        return false;
    }
    Process* n = New_Version(k, rep);
    if (!k.Between_Calls(*o) || n == nullptr ||
        (n->run != Run::DEAD && n->launch_answer == Launch_Answer::NONE))
        return false; // not ready: nothing changes
    if (n->run == Run::DEAD || n->launch_answer != Launch_Answer::TOOK_OVER ||
        !Took_Over(k, *o, *n, rep)) {
        k.End_Replacement(r);
        return false;
    }
    State::Rehoming how;
    how.retire_all = false;
    how.from_identifier = rep.replaceable;
    how.to_identifier = n->launch_replaceable;
    k.Rehome(*o, *n, how);
    rep.stage = Replacement::Stage::COMMITTED;
    o->replacing = {};
    k.Hold_Back(*o, Holdback{});
    k.End(*o, End_Reason::DESTROYED, 0);
    return true;
}

std::string Describe_Replacement(const State& k, const Object& o) {
    const Replacement& rep = k.replacements[Replacement_Ref{o.index}];
    const char* stage = rep.stage == Replacement::Stage::HOLDING     ? ""
                        : rep.stage == Replacement::Stage::COMMITTED ? " (committed)"
                                                                     : " (ended)";
    return "the replacement of " + k.Process_Text(rep.old_process) + stage +
           (o.extra != 0 ? " as interface " + std::to_string(o.extra) : "");
}

void Retain_Replacement(State& k, const Object& o) {
    k.replacements.Retain(Replacement_Ref{o.index});
}

void Free_Replacement(State& k, Replacement_Ref r) {
    const Replacement rep = k.replacements[r];
    k.replacements.Free(r);
    k.Release_Process(rep.old_process);
    if (rep.allowed)
        k.Release_Process(rep.allowed);
}

void Release_Replacement(State& k, const Object& o) {
    const Replacement_Ref r{o.index};
    if (!k.replacements.Release(r))
        return;
    k.replacements.Retain(r); // while it ends
    k.End_Replacement(r);
    if (k.replacements.Release(r))
        Free_Replacement(k, r);
}

// Allow (a launch cap): N is the process of that launch cap, which must run in the
// replacement's bank.
void Allow(Request& c, Replacement& rep) {
    State& k = c.kernel;
    if (rep.stage != Replacement::Stage::HOLDING) {
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
    const Object* launch = c.Argument(0, Kind::ENDPOINT);
    Process* n = nullptr;
    if (launch != nullptr) {
        const Endpoint& e = k.endpoints[Endpoint_Ref{launch->index}];
        const Process_Ref owner = k.queues[e.queue].owner;
        if (!e.retired && owner && k.processes.Has(owner) && k.Of(owner).run != Run::DEAD &&
            k.Of(owner).launch_queue == e.queue && owner != rep.old_process)
            n = &k.Of(owner);
    }
    if (n == nullptr) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    if (n->bank != rep.bank) {
        c.Error(Error_Kind::NO_ACCESS);
        return;
    }
    k.Retain_Process(n->id);
    if (rep.allowed)
        k.Release_Process(rep.allowed);
    rep.allowed = n->id;
    rep.allowed_id = n->object_id;
    c.Ok();
}

void Replacement_Method(Request& c, Endpoint_Id id) {
    State& k = c.kernel;
    const Replacement_Ref r{c.object.index};
    Replacement& rep = k.replacements[r];
    switch (id) {
    case Replacement_I::Release_Endpoint:
        k.replacements.Retain(r);
        k.End_Replacement(r);
        if (c.caller.run != Run::DEAD)
            c.Ok();
        if (k.replacements.Release(r))
            Free_Replacement(k, r);
        return;
    case Replacement_I::Ready_Endpoint:
        c.Words({Ready(k, rep) ? 1u : 0u});
        return;
    case Replacement_I::Bank_Endpoint:
        if (!k.storage.Bank_Live(rep.bank)) {
            c.Error(Error_Kind::INVALID_OBJECT);
            return;
        }
        c.Give(Object{Kind::BANK, rep.bank, 0});
        return;
    case Replacement_I::Allow_Endpoint:
        Allow(c, rep);
        return;
    case Replacement_I::Commit_Endpoint: {
        k.replacements.Retain(r);
        const bool committed = Commit(k, r);
        if (c.caller.run != Run::DEAD)
            c.Words({committed ? 1u : 0u});
        if (k.replacements.Release(r))
            Free_Replacement(k, r);
        return;
    }
    default:
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
}

// Replace_Process (Process): the cap must be an endpoint cap on the Processes.Replaceable object
// of a live process that is not being replaced already.
void Replace_Process(Request& c) {
    State& k = c.kernel;
    const Object* replaceable = c.Argument(0, Kind::ENDPOINT);
    Process* o = nullptr;
    Word identifier = 0;
    if (replaceable != nullptr) {
        const Endpoint& e = k.endpoints[Endpoint_Ref{replaceable->index}];
        const Process_Ref owner = k.queues[e.queue].owner;
        if (!e.retired && e.id == Replaceable_I::Replaceable_Interface && owner &&
            k.processes.Has(owner) && k.Of(owner).run != Run::DEAD &&
            Served_Queue(k.Of(owner), e.queue) && !k.queues[e.queue].closed) {
            o = &k.Of(owner);
            identifier = e.identifier;
        }
    }
    if (o == nullptr) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    if (o->replacing) {
        c.Error(Error_Kind::NO_ACCESS);
        return;
    }
    Storage_Error error = Storage_Error::OK;
    const Storage::Bank_Id bank = k.storage.Create_Sub_Bank(o->bank, 0, 0, error);
    if (bank == 0) {
        c.Error(Error_Of(error));
        return;
    }
    Replacement rep;
    rep.old_process = o->id;
    rep.old_id = o->object_id;
    rep.replaceable = identifier;
    rep.serial = k.next_endpoint_serial;
    rep.bank = bank;
    const Replacement_Ref r = k.replacements.Make(rep);
    k.Retain_Process(o->id);
    o->replacing = r;
    k.Hold_Back(*o, Holdback{true, identifier, rep.serial});
    c.Give(Replacement_Object(r));
}

} // namespace

const Kind_Operations Replacement_Kind{
    .Describe = Describe_Replacement,
    .Interfaces = &Kernel_Interfaces::Replacement,
    .Retain = Retain_Replacement,
    .Release = Release_Replacement,
    .Method = Replacement_Method,
};

void Replacer_Method(Request& c, Endpoint_Id id) {
    if (id == Replacer_I::Replace_Process_Endpoint) {
        Replace_Process(c);
        return;
    }
    c.Error(Error_Kind::INVALID_OPERATION);
}

void State::Launch_Answered(Process& p, const Reply_Content& reply) {
    bool caps_given = false;
    Word replaceable = 0;
    for (int i = 0; i < reply.cap_count; ++i) {
        const Node_Ref n = reply.caps[i];
        if (!Live(n))
            continue;
        caps_given = true;
        const Object& o = caps[n].object;
        if (o.kind == Kind::ENDPOINT) {
            const Endpoint& e = endpoints[Endpoint_Ref{o.index}];
            if (e.id == Replaceable_I::Replaceable_Interface && replaceable == 0)
                replaceable = e.identifier;
        }
    }
    const bool success = !reply.is_error && reply.word_count >= 1 && reply.words[0] == 0;
    p.launch_answer = success && caps_given ? Launch_Answer::TOOK_OVER : Launch_Answer::REFUSED;
    p.launch_replaceable = replaceable;
}

// Ends a replacement: one not committed rolls back (O's calls are let through again, N's bank is
// destroyed with what runs in it). The record stays until its last cap goes.
void State::End_Replacement(Replacement_Ref r) {
    Replacement& rep = replacements[r];
    if (rep.stage == Replacement::Stage::ENDED)
        return;
    const bool committed = rep.stage == Replacement::Stage::COMMITTED;
    rep.stage = Replacement::Stage::ENDED;
    if (committed)
        return;
    const Storage::Bank_Id bank = rep.bank;
    if (Process* o = Live_Process(*this, rep.old_process, rep.old_id);
        o != nullptr && o->replacing == r) {
        o->replacing = {};
        Hold_Back(*o, Holdback{});
    } else if (processes.Has(rep.old_process) && Of(rep.old_process).replacing == r) {
        Of(rep.old_process).replacing = {};
    }
    if (storage.Bank_Live(bank))
        Destroy_Bank(bank);
}

} // namespace Vorn::Host_Kernel
