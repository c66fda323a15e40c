// The checkpoint module on the host kernel, started as init starts it with twelve caps, none of
// them there: it publishes the checkpoint interface, which answers every call with one word, 0,
// since without the kernel's and the page log's caps it can take no checkpoint; whatever a call
// brings, it never answers 1. (Checkpoints it takes: checkpoint_boot_test.)
#include "library/interfaces/modules/checkpoint.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;

using Checkpoint_Module = Machine_Host;

TEST_F(Checkpoint_Module, AnswersZeroToEveryCallWhenItCannotTakeACheckpoint) {
    ASSERT_TRUE(started);
    std::string caps;
    for (int i = 0; i < 12; ++i)
        caps += "none\n";
    const auto module = Start_Module("checkpoint", VORN_CHECKPOINT, Cap_Set(caps));
    const auto checkpoint =
        Published(module, Vorn::Interfaces::Modules::Checkpoint::Checkpoint_Interface);
    ASSERT_NE(checkpoint, 0u);

    struct Case {
        const char* What;
        std::vector<Vorn::Invocation::Word> Words;
        bool With_Cap;
    };
    const Case cases[] = {
        {"as init asks, for one word", {}, false},
        {"with words", {1, 2, 3}, false},
        {"with a cap", {1}, true},
    };
    for (const Case& c : cases) {
        Vorn::Host_Kernel::Message ask;
        ask.Words = c.Words;
        if (c.With_Cap)
            ask.Caps = {kernel.Create_Signal_Cap()};
        const auto answer = Call(checkpoint, std::move(ask));
        EXPECT_FALSE(answer.Is_Error) << c.What;
        EXPECT_EQ(answer.Words, std::vector<Vorn::Invocation::Word>{0}) << c.What;
        EXPECT_TRUE(answer.Caps.empty()) << c.What;
    }
    EXPECT_TRUE(kernel.Alive(module));
}

} // namespace
