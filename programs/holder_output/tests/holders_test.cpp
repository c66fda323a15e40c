// The holders on the host kernel: each launched as init launches it, its launch line, then a
// simulated restart (the processes stay, each gets its Restored call) and its restore line.
// The real checkpoint and restore of a boot are the boot tests'.
#include <cstdlib>
#include <string>

#include "library/interfaces/time/timer.hpp"
#include "programs/lurret/tests/lurret_host.hpp"

namespace {

using Vorn::Testing::Standins::Lurret_Host;
using Vorn::Testing::Standins::Message;

class Holders : public Lurret_Host {
  protected:
    Holders() { Capture_Standard_Output(); }

    // The command finder over the install folder (file, directory, user, orvel) and the cap set
    // server, which Tavrin and Nimbrel start their servers through.
    void Start_Finder() {
        const std::string install = std::string(std::getenv("VORN_BUILD")) + "/install";
        const auto finder =
            Launch(VORN_COMMAND_FINDER, {install},
                   {{"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap(install)}});
        ASSERT_TRUE(finder.Success) << finder.Failure;
        const auto cap_sets = Launch(VORN_CAP_SETS, {});
        ASSERT_TRUE(cap_sets.Success);
        find_command = finder.Results[0];
        cap_set_service = cap_sets.Results[0];
    }

    Vorn::Host_Kernel::Host_Cap find_command = 0;
    Vorn::Host_Kernel::Host_Cap cap_set_service = 0;

    // Runs the kernel until the output holds the text; false when it did not come in time.
    bool Said(const std::string& text, int limit_ms = 20000) {
        return kernel.Run_Until([&] { return Output.find(text) != std::string::npos; }, limit_ms);
    }
};

TEST_F(Holders, QuellinKeepsItsSetOfTwoCapsThatWork) {
    const auto cap_sets = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(cap_sets.Success);
    int calls = 0;
    const auto holder = Launch(VORN_QUELLIN, {},
                               {{"Commands.Find_Command", Marker(1, calls)},
                                {"Caps.Cap_Set_Service", cap_sets.Results[0]}});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_TRUE(Said("quellin: holding a set of two capabilities\n")) << Output;
    kernel.Restart();
    EXPECT_TRUE(Said("quellin: restored: the set has its two capabilities, and they work\n"))
        << Output;
    EXPECT_EQ(Output.find("FAIL"), std::string::npos) << Output;
}

TEST_F(Holders, KelvaneChecksItsPagesAndWritesOneInFourAgainOnEveryRestore) {
    const auto holder = Launch(VORN_KELVANE, {});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_TRUE(Said("kelvane: filled 24576 pages: ok\n")) << Output;
    kernel.Restart();
    ASSERT_TRUE(Said("kelvane: restore 1: 24576 pages intact; wrote 6144 again\n")) << Output;
    kernel.Restart();
    EXPECT_TRUE(Said("kelvane: restore 2: 24576 pages intact; wrote 6144 again\n")) << Output;
}

TEST_F(Holders, DrovansTimerFiresAgainAfterARestore) {
    const auto clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(clock.Success);
    const auto holder = Launch(VORN_DROVAN, {},
                               {{"Caps.Create_Signal", kernel.Create_Signal_Cap()},
                                {"Time.Timer_Service", clock.Results[1]}});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_TRUE(Said("drovan: holding a timer\n")) << Output;
    kernel.Restart();
    EXPECT_TRUE(Said("drovan: restored: the timer fired after the restore\n")) << Output;
}

// A timer service that refuses to set Drovan's timer again when it fires (the clock stand-in's
// timer behind a host endpoint that can refuse): Drovan goes on serving without a timer, and
// its restore sets one again and reports when it fires.
TEST_F(Holders, DrovanGoesOnServingWhenItsTimerCannotBeSetAgain) {
    namespace Timer = Vorn::Interfaces::Time::Timer;
    using Vorn::Host_Kernel::Received;
    const auto clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(clock.Success);
    Message ask;
    ask.Words = {0, 0, 1};
    const auto methods = kernel.Call_And_Wait(clock.Results[1], std::move(ask), 5000);
    ASSERT_TRUE(methods && !methods->Is_Error && methods->Caps.size() == 1);
    const auto real_set_timer = methods->Caps[0];
    bool refuse = false;
    int sets = 0;
    const auto set_timer =
        kernel.Create_Host_Endpoint(Timer::Set_Timer_Endpoint, 0, [&](Received& in) {
            ++sets;
            const auto reply = in.Reply;
            if (refuse) {
                for (const auto cap : in.Caps)
                    kernel.Release(cap);
                Message refused;
                refused.Is_Error = true;
                refused.Error = Vorn::Invocation::Error_Kind::EXCEPTION_RAISED;
                kernel.Host_Reply(reply, std::move(refused));
                return;
            }
            Message forward;
            forward.Words = in.Words;
            forward.Caps = in.Caps;
            kernel.Host_Call(real_set_timer, std::move(forward), [this, reply](Received& out) {
                Message answer;
                answer.Caps = out.Caps;
                answer.Is_Error = out.Is_Error;
                answer.Error = static_cast<Vorn::Invocation::Error_Kind>(out.Error);
                kernel.Host_Reply(reply, std::move(answer));
            });
        });
    const auto timer = kernel.Create_Host_Endpoint(Timer::Timer_Interface, 0, [&](Received& in) {
        Message answer;
        answer.Caps = {set_timer};
        kernel.Host_Reply(in.Reply, std::move(answer));
    });
    const auto holder =
        Launch(VORN_DROVAN, {},
               {{"Caps.Create_Signal", kernel.Create_Signal_Cap()}, {"Time.Timer_Service", timer}});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_TRUE(Said("drovan: holding a timer\n")) << Output;
    refuse = true;
    ASSERT_TRUE(kernel.Run_Until([&] { return sets == 2; }, 10000));
    kernel.Run_Until([] { return false; }, 200);
    EXPECT_TRUE(kernel.Alive(holder.Process)) << "the refusal ended Drovan\n" << Output;
    refuse = false;
    kernel.Restart();
    EXPECT_TRUE(Said("drovan: restored: the timer fired after the restore\n")) << Output;
}

TEST_F(Holders, DrovanWithoutASignalSaysSoAndStillStarts) {
    const auto holder = Launch(VORN_DROVAN, {});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    EXPECT_TRUE(Said("drovan: FAIL: no signal cap\n")) << Output;
}

TEST_F(Holders, TavrinsFileKeepsItsContentsWriterAndReader) {
    Start_Finder();
    const auto holder = Launch(
        VORN_TAVRIN, {},
        {{"Commands.Find_Command", find_command}, {"Caps.Cap_Set_Service", cap_set_service}});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_EQ(holder.Results.size(), 1u);
    ASSERT_TRUE(Said("tavrin: holding a file with a writer and a reader open\n")) << Output;
    kernel.Restart();
    ASSERT_TRUE(Said(
        "tavrin: restored: the replaced file has its contents, and its writer and reader work\n"))
        << Output;
    kernel.Restart();
    kernel.Run_Until([] { return false; }, 200);
    EXPECT_EQ(Output.find("FAIL"), std::string::npos) << "a second restore writes nothing\n"
                                                      << Output;
}

TEST_F(Holders, NimbrelsUserKeepsItsNameHomeAndSessions) {
    Start_Finder();
    const auto holder = Launch(
        VORN_NIMBREL, {},
        {{"Commands.Find_Command", find_command}, {"Caps.Cap_Set_Service", cap_set_service}});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_EQ(holder.Results.size(), 2u);
    ASSERT_TRUE(Said("nimbrel: holding a user with a home directory and a session\n")) << Output;
    kernel.Restart();
    EXPECT_TRUE(
        Said("nimbrel: restored: the replaced user has its name, home directory and sessions\n"))
        << Output;
}

// The filler fills chunks of pages with a checkpoint after each (a checkpoint cap that answers 1
// here) and checks the buffer the caller's Name sends it. As init does, each launch names both
// caps, the one it does not use as the null cap.
TEST_F(Holders, LurretsCallerPassesItsBufferToTheFillerAndIsAnswered) {
    int checkpoints = 0;
    const auto answer = Lurret_Fills(2048, Marker(1, checkpoints));
    ASSERT_FALSE(answer.Is_Error);
    ASSERT_FALSE(answer.Words.empty());
    EXPECT_EQ(std::string(answer.Buffer.begin(), answer.Buffer.begin() + answer.Words[0]),
              "passed");
    EXPECT_EQ(checkpoints, 2);
    EXPECT_TRUE(Said("lurret: filled 2048 pages, and read them and the buffer back\n")) << Output;
}

// Tolvern is transient: a real checkpoint leaves it out, so a restored Tolvern is a failure.
TEST_F(Holders, TolvernHoldsItsMarkerAndARestoreOfItIsAFailure) {
    const auto holder = Launch(VORN_TOLVERN, {});
    ASSERT_TRUE(holder.Success) << holder.Failure;
    ASSERT_TRUE(Said("tolvern: holding its marker in 16 pages\n")) << Output;
    kernel.Restart();
    EXPECT_TRUE(Said("tolvern: FAIL: restored, but it is transient\n")) << Output;
}

} // namespace
