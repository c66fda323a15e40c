// The primitive caps a creator hands out: rescind (the cap sent, CAPS(0), has every cap derived
// from it revoked), exit (no words: the invoker ends, EXITED with status 0; the exit of a boot
// module, which has no process object of its own), delete (the cap sent is deleted from the
// invoker's table, live or revoked) and derive (the answer is a cap derived from the cap sent).
#include <optional>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

std::string Describe_Rescind(const State&, const Object&) {
    return "rescind";
}

void Rescind_Sent(Request& c) {
    if (c.sent_count < 1 || c.caller.request.Caps[0] == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (c.sent[0])
        c.kernel.Rescind(c.sent[0]);
    c.Ok();
}

std::string Describe_Exit(const State&, const Object&) {
    return "exit";
}

void Exit(Request& c) {
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    c.kernel.End(c.caller, End_Reason::EXITED, 0);
}

std::string Describe_Delete(const State&, const Object&) {
    return "delete";
}

// The cap sent is the invoker's own: its number is freed, as the DELETE flag would. A number that
// is not in the table was refused already with the sent caps.
void Delete_Sent(Request& c) {
    const Cap sent = c.sent_count >= 1 ? c.caller.request.Caps[0] : 0;
    if (c.count != 0 || sent == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const Node_Ref n = c.kernel.Lookup(c.caller, sent);
    c.kernel.Remove(c.caller, sent);
    c.kernel.Free_Node(n);
    c.Ok();
}

std::string Describe_Derive(const State&, const Object&) {
    return "derive";
}

// A cap derived from the cap sent: it works as that cap does, and rescinding the cap it came from
// (or a copy of that) revokes it. Derivations go Cap_Tree::Max_Depth deep (one more with that
// deliberate defect's test switch on); a deeper one, or one from a revoked cap, is refused.
void Derive_Sent(Request& c) {
    if (c.count != 0 || c.sent_count < 1 || c.caller.request.Caps[0] == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!c.sent[0]) {
        c.Error(Error_Kind::INVALID_CAPABILITY);
        return;
    }
    State& k = c.kernel;
    if (k.caps.Depth(c.sent[0]) >= k.caps.Depth_Limit()) {
        c.Error(Error_Kind::NO_ACCESS);
        return;
    }
    const Node_Ref derived = k.Derive(c.sent[0], Holder::KERNEL);
    Answer a;
    if (Wanted_Caps(c.caller.request) >= 1) {
        a.caps[0] = k.Install(c.caller, derived);
        if (a.caps[0] == 0) {
            k.Free_Node(derived);
            c.Error(Error_Kind::OUT_OF_CAPABILITIES);
            return;
        }
        a.cap_count = 1;
    } else {
        k.Free_Node(derived);
    }
    k.Send_Answer(c.caller, a);
}

} // namespace

const Kind_Operations Delete_Sent_Kind{
    .Describe = Describe_Delete,
    .Invoke = Delete_Sent,
};

const Kind_Operations Derive_Kind{
    .Describe = Describe_Derive,
    .Invoke = Derive_Sent,
};

const Kind_Operations Rescind_Kind{
    .Describe = Describe_Rescind,
    .Invoke = Rescind_Sent,
};

const Kind_Operations Exit_Kind{
    .Describe = Describe_Exit,
    .Invoke = Exit,
};

} // namespace Vorn::Host_Kernel
