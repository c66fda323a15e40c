// The clock unit over a clock object, the run time's time source it installs, and timer waits
// over a timer object that signals through the loopback kernel's signal endpoint.
#include <gtest/gtest.h>

#include <memory>

#include "library/clock/clock.hpp"
#include "library/clock/timer_waits.hpp"
#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/clock_source.hpp"
#include "testing/loopback/interface_shapes.hpp"
#include "testing/loopback/loopback_kernel.hpp"

namespace Vorn::Clock_Tests {

using namespace Testing;
namespace {

using Loopback::Answer;
using Loopback::Call;
namespace Time = Interfaces::Time;

// One loopback kernel for the whole run, with the create-endpoint and create-signal caps that
// timer waits make their caps from once: the units hold their caps for the program's life.
class Loopback_Environment final : public ::testing::Environment {
  public:
    void SetUp() override {
        Loopback::Reset();
        System_Calls::Use_Capabilities(Loopback::Create_Endpoint_Cap(), 0, 0,
                                       Loopback::Create_Signal_Cap());
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Loopback_Environment);

class Fake_Clock final : public Loopback::Object {
  public:
    Answer Handle(const Call& call) override {
        if (Refuse)
            return Answer::Refused();
        if (call.Endpoint == Time::Clock::Monotonic_Endpoint)
            return Answer::Of_Word_64(++Ticks);
        if (call.Endpoint == Time::Clock::Realtime_Endpoint)
            return Answer::Of_Word_64(Now);
        return Answer::Of_Word(Trusted ? 1 : 0);
    }
    std::uint64_t Now = 0;
    std::uint64_t Ticks = 0;
    bool Trusted = false;
    bool Refuse = false;
};

TEST(Clock, SetClockMakesTheServerTheTimeSource) {
    EXPECT_FALSE(Clock::Has_Clock());
    EXPECT_THROW(Clock::Realtime(), Program_Error);
    EXPECT_THROW(Clock::Monotonic(), Program_Error);
    EXPECT_THROW(Clock_Source::Realtime(), Program_Error); // the run time's own check

    auto clock = std::make_shared<Fake_Clock>();
    clock->Now = 0x0123'4567'89AB'CDEF;
    clock->Trusted = true;
    Clock::Set_Clock(Loopback::Serve(clock, Shapes::Time_Clock));
    ASSERT_TRUE(Clock::Has_Clock());
    EXPECT_EQ(Clock::Realtime(), 0x0123'4567'89AB'CDEFu);
    EXPECT_EQ(Clock_Source::Realtime(), 0x0123'4567'89AB'CDEFu);
    EXPECT_EQ(Clock::Monotonic(), 1u);
    EXPECT_EQ(Clock::Monotonic(), 2u);
    EXPECT_TRUE(Clock::Realtime_Is_Trusted());

    // Another clock replaces the first.
    auto other = std::make_shared<Fake_Clock>();
    other->Now = 77;
    Clock::Set_Clock(Loopback::Serve(other, Shapes::Time_Clock));
    EXPECT_EQ(Clock_Source::Realtime(), 77u);
    EXPECT_FALSE(Clock::Realtime_Is_Trusted());
    other->Refuse = true;
    try {
        Clock::Realtime();
        ADD_FAILURE() << "nothing raised";
    } catch (const Interfaces::Objects::Invocation_Error& error) {
        EXPECT_STREQ(error.what(), "Time.Clock.Realtime");
    }
}

// Arms by queueing, on the signal endpoint, what a busy process might receive there before its
// timer's signal: another signal, a failed message and one without words.
class Fake_Timer final : public Loopback::Object {
  public:
    Answer Handle(const Call& call) override {
        if (Refuse)
            return Answer::Refused();
        Words.push_back(call.Word_At(0));
        Signal_Live = !call.Caps.empty() && Loopback::Is_Live(call.Caps[0]);
        const auto endpoint = Timer_Waits::Signal_Endpoint;
        Loopback::Queue_Message(endpoint, {{1u << 9}, false});
        Loopback::Queue_Message(endpoint, {{1u << 8}, true});
        Loopback::Queue_Message(endpoint, {{}, false});
        Loopback::Queue_Message(endpoint, {{(1u << 8) | (1u << 12)}, false});
        Armed = Loopback::Serve(std::make_shared<Fake_Timer>(), Shapes::Caps_Cap);
        return Answer::Of_Cap(Armed);
    }
    std::vector<Loopback::Word> Words;
    bool Signal_Live = false;
    bool Refuse = false;
    Loopback::Cap Armed = 0;
};

TEST(Timer_Waits, EachWaitEndsOnItsSignalAndTheCapsAreMadeOnce) {
    auto timer_object = std::make_shared<Fake_Timer>();
    Time::Timer::Client::Timer_Client timer(Loopback::Serve(timer_object, Shapes::Time_Timer));
    const std::size_t signals = Loopback::Signal_Caps_Made();
    const std::size_t receives = Loopback::Receive_Caps_Made();

    Timer_Waits::Wait(timer, 100);
    EXPECT_EQ(Loopback::Queued_Messages(), 0u);
    EXPECT_FALSE(Loopback::Is_Live(timer_object->Armed)); // the set timer's cap is deleted
    const std::size_t live = Loopback::Live_Caps();
    Timer_Waits::Wait(timer, 250);
    EXPECT_EQ(Loopback::Queued_Messages(), 0u);
    EXPECT_FALSE(Loopback::Is_Live(timer_object->Armed));
    EXPECT_EQ(Loopback::Live_Caps(), live);

    EXPECT_EQ(timer_object->Words, (std::vector<Loopback::Word>{100, 250}));
    EXPECT_TRUE(timer_object->Signal_Live);
    EXPECT_EQ(Loopback::Signal_Caps_Made() - signals, 1u);
    EXPECT_EQ(Loopback::Receive_Caps_Made() - receives, 1u);

    timer_object->Refuse = true;
    try {
        Timer_Waits::Wait(timer, 1);
        ADD_FAILURE() << "nothing raised";
    } catch (const Interfaces::Objects::Invocation_Error& error) {
        EXPECT_STREQ(error.what(), "Time.Timer.Set_Timer");
    }
    EXPECT_EQ(Loopback::Bad_Deletes(), 0u);
}

} // namespace
} // namespace Vorn::Clock_Tests
