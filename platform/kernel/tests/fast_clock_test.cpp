// Fast time for a machine whose only work is reading the clock: an agent spinning on the
// kernel's time (kernel cap 13 asked with the word 1) gets its time in few reads when every other
// process waits, and in as much host time as the machine time it waits for otherwise; a receive
// whose limit falls within the spin ends when the stepped time reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "platform/kernel/machine_room.hpp"
#include "platform/kernel/tests/agent_fixture.hpp"
#include "platform/machine/machine.hpp"

namespace {

using namespace Vorn;
using namespace Vorn::Kernel_Tests;

constexpr std::uint64_t Ms = 1'000'000;
constexpr std::uint32_t Ticks_Cap = 13;

// What an agent's READ_CLOCK found.
struct Spin {
    Word reads = 0;
    std::uint64_t first = 0, last = 0;
    bool went_back = true;
};

// The machine is made before the kernel and ends after it (the kernel detaches it as it ends).
struct Machine_Before_Kernel {
    std::unique_ptr<Machine::Pc> pc;
};

class Fast_Clock : public Machine_Before_Kernel, public Host_Kernel_Test {
  protected:
    void Attach(bool fast_time) {
        Machine::Machine_Options options;
        options.Fast_Time = fast_time;
        pc = std::make_unique<Machine::Pc>(options);
        kernel.Attach_Machine(*pc);
    }

    // An agent holding the ticks cap, and that cap's number there.
    struct Reader {
        Agent agent;
        Cap ticks = 0;
    };
    Reader Start_Reader(const std::string& name) {
        Reader r{Start(name)};
        r.ticks = Give(r.agent, kernel.Device_Kernel_Cap(Ticks_Cap));
        return r;
    }

    // A spin to until_ms past its first reading, with `between` other requests between two
    // readings.
    Pending Begin_Spin(const Reader& r, std::uint64_t until_ms, Word most_reads, Word between = 0) {
        return Begin(r.agent, Op::READ_CLOCK,
                     {r.ticks, static_cast<Word>(until_ms), most_reads, between});
    }

    static Spin Spin_Of(const Outcome& o) {
        Spin s;
        s.reads = o.status;
        if (o.bytes.size() < 20)
            return s;
        std::uint32_t back = 1;
        std::memcpy(&s.first, o.bytes.data(), 8);
        std::memcpy(&s.last, o.bytes.data() + 8, 8);
        std::memcpy(&back, o.bytes.data() + 16, 4);
        s.went_back = back != 0;
        return s;
    }
};

using Host_Clock = std::chrono::steady_clock;

std::uint64_t Ns_Since(Host_Clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Host_Clock::now() - since).count());
}

// A spin alone on a fast machine: 400 ms of machine time in about one read a step, where the
// host's clock alone takes thousands; so too with two other requests between the readings (as
// the clock server's receive and the next call of the program spinning on it).
TEST_F(Fast_Clock, ASpinningReaderAloneGetsItsTimeInFewReads) {
    Attach(true);
    const Reader reader = Start_Reader("reader");
    const Agent idle = Start("idle");
    Finish(Begin(idle, Op::GIVE));
    for (const Word between : {0u, 2u}) {
        // The other agent waits for its next instruction from before the first reading on.
        ASSERT_TRUE(kernel.Run_Until([&] { return kernel.Waiting(); }, 5000));
        const Spin spin = Spin_Of(Finish(Begin_Spin(reader, 400, 100'000, between)));
        EXPECT_FALSE(spin.went_back) << between;
        EXPECT_GE(spin.last - spin.first, 400 * Ms) << between;
        EXPECT_LE(spin.reads, static_cast<Word>(Host_Kernel::Reads_Before_Steps +
                                                400 * Ms / Host_Kernel::Read_Step_Ns + 1))
            << between;
    }
}

// A receive with a limit of 200 ms, begun as a spin to 1000 ms starts, ends when the stepped
// time reaches its limit: a third agent asked to read the time as soon as it ended reads about
// 200 ms past its reading before both began, not the spin's end. (Begun before the spin, with every
// process waiting, the receive would end at once: fast time skips to its limit.)
TEST_F(Fast_Clock, AReceiveLimitOnTheWayEndsWhenTheSteppedTimeReachesIt) {
    Attach(true);
    const Server waiter = Start_Server("waiter");
    const Reader reader = Start_Reader("reader");
    const Reader witness = Start_Reader("witness");
    Invocation_Record within = Receive(waiter.receive);
    Invocation::Send_Word(within, static_cast<Word>(200 * Ms));
    Invocation::Send_Word(within, 0);
    const std::uint64_t before = Spin_Of(Finish(Begin_Spin(witness, 0, 1))).first;
    ASSERT_TRUE(kernel.Run_Until([&] { return kernel.Waiting(); }, 5000));
    const Pending spin = Begin_Spin(reader, 1000, 100'000);
    const Pending waiting = Begin_Invoke(waiter.agent, within);
    Pending seen;
    ASSERT_TRUE(kernel.Run_Until(
        [&] {
            if (waiting->done && !seen)
                seen = Begin_Spin(witness, 0, 1);
            return spin->done;
        },
        10000));
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(Error_Of(waiting->out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
    const Spin ended = Spin_Of(Finish(seen));
    const Spin spun = Spin_Of(*spin);
    EXPECT_GE(spun.last - spun.first, 1000 * Ms);
    EXPECT_GE(ended.first, before + 200 * Ms);
    EXPECT_LT(ended.first, before + 300 * Ms);
}

// Where the time must not be stepped: the spin's machine time is no more than the host time it
// took.
struct Plain_Case {
    const char* name;
    bool machine;
    bool fast_time;
    // What a second agent does all along (GIVE: nothing, it waits).
    Op beside;
    std::vector<Word> beside_words;
    // Other requests of the reader's between two readings.
    Word between = 0;
};

// The busy process works some seconds, far longer than the spin, even when a busy host starts
// the spin late; it is ended with the test.
const Plain_Case Plain_Cases[] = {
    {"BesideABusyProcess", true, true, Op::BUSY, {5000}},
    {"BesideAProcessCallingTheKernel", true, true, Op::ENDPOINT_CHURN, {0, 1'000'000}},
    {"WithOtherWorkBetweenTheReadings", true, true, Op::GIVE, {}, 3},
    {"OnAMachineWithoutFastTime", true, false, Op::GIVE, {}},
    {"WithoutAMachine", false, false, Op::GIVE, {}},
};

class Fast_Clock_Plain : public Fast_Clock, public testing::WithParamInterface<Plain_Case> {};

TEST_P(Fast_Clock_Plain, ASpinReadsOnlyTheHostsTime) {
    const Plain_Case& c = GetParam();
    if (c.machine)
        Attach(c.fast_time);
    const Reader reader = Start_Reader("reader");
    const Agent other = Start("other");
    std::vector<Word> words = c.beside_words;
    if (c.beside == Op::ENDPOINT_CHURN)
        words[0] = Give(other, create_endpoint);
    const Pending beside = Begin(other, c.beside, words);
    if (c.beside == Op::GIVE)
        Finish(beside);
    const auto start = Host_Clock::now();
    const Spin spin = Spin_Of(Finish(Begin_Spin(reader, 1000, 300, c.between)));
    const std::uint64_t host_ns = Ns_Since(start);
    EXPECT_FALSE(spin.went_back);
    EXPECT_GT(spin.reads, static_cast<Word>(Host_Kernel::Reads_Before_Steps)); // long enough
    EXPECT_LE(spin.last - spin.first, host_ns);
    if (c.beside != Op::GIVE) {
        EXPECT_FALSE(beside->done); // still at it when the spin ended
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fast_Clock_Plain, testing::ValuesIn(Plain_Cases),
                         [](const testing::TestParamInfo<Plain_Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
