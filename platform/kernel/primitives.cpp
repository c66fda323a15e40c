// The primitive caps a creator hands out: rescind (the cap sent, CAPS(0), has every cap derived
// from it revoked) and exit (no words: the invoker ends, EXITED with status 0; the exit of a boot
// module, which has no process object of its own).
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

} // namespace

const Kind_Operations Rescind_Kind{
    .Describe = Describe_Rescind,
    .Invoke = Rescind_Sent,
};

const Kind_Operations Exit_Kind{
    .Describe = Describe_Exit,
    .Invoke = Exit,
};

} // namespace Vorn::Host_Kernel
