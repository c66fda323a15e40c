// The standard streams loaded from cap 2, the clock source, the command arguments, the errno
// texts and the last-chance handler, on the fake kernel entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/runtime/clock_source.hpp"
#include "library/runtime/command_arguments.hpp"
#include "library/runtime/crtl.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/runtime/standard_streams.hpp"
#include "platform/entry/fake_entry.hpp"

using namespace Vorn;

namespace {

// Counts the allocations made while counting is on, for the test that the last-chance text
// needs no heap.
bool counting = false;
int allocations = 0;

// A reply that carries only caps, as the kernel gives when a program asks for one.
Fake_Entry::Reply Caps_Reply(std::vector<Invocation::Cap> caps) {
    Fake_Entry::Reply reply;
    reply.Caps = std::move(caps);
    return reply;
}

} // namespace

// Replaces the allocator of the whole test program, so that an allocation deep inside the code
// under test is counted too.
void* operator new(std::size_t size) {
    if (counting)
        ++allocations;
    // malloc may return null for a size of 0, which must not look like a lack of memory, so at
    // least one byte is asked for.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must give it to free. The sized form is
// the one a compiler may choose when it knows the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// Runs first in this program: nothing has set the standard streams yet.
TEST(Standard_Streams, AProgramWithoutALaunchCallLoadsItsStreamsFromCap2Once) {
    Fake_Entry::Reset();
    Fake_Entry::Queue(Caps_Reply({40, 41, 42})); // cap 2: the second cap hands out the streams
    Fake_Entry::Queue(Caps_Reply({50}));         // 41 (1): the input's source
    Fake_Entry::Queue(Caps_Reply({51}));         // 50 (0): the input
    Fake_Entry::Queue(Caps_Reply({52}));         // 41 (2): the output
    // A reply without caps stands for a stream that was not given, and the program then sees cap
    // 0.
    Fake_Entry::Queue(Fake_Entry::Reply{});      // 41 (3): no error stream
    // The first question loads all three streams. The two after it are answered from what was
    // kept, so five calls are made in all.
    EXPECT_EQ(Standard_Streams::Standard_Output(), 52u);
    EXPECT_EQ(Standard_Streams::Standard_Input(), 51u);
    EXPECT_EQ(Standard_Streams::Standard_Error(), 0u);

    const auto& entries = Fake_Entry::Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Record.Capability, 2u);
    EXPECT_EQ(Invocation::Last_Recv_Cap(entries[0].Record), 2);
    // Each pair is the cap called and the word sent to it. The input takes two steps: 41 with 1
    // gives 50, and 50 with 0 gives 51.
    std::array<std::pair<Invocation::Cap, Invocation::Word>, 4> asked = {
        {{41, 1}, {50, 0}, {41, 2}, {41, 3}}};
    // Entry 0 is the call to cap 2 checked above, hence the i + 1.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(entries[i + 1].Record.Capability, asked[i].first) << i;
        EXPECT_EQ(entries[i + 1].Record.Data[0], asked[i].second) << i;
    }
    EXPECT_TRUE(System_Calls::Have_Buffer());
    EXPECT_EQ(System_Calls::Buffer_Length(), 4096u);
}

TEST(Clock_Source, WithoutASourceTheClockFailsAndTheSeedIs5489) {
    EXPECT_FALSE(Clock_Source::Has_Source());
    // The seed falls back to a fixed number where reading the clock throws, so a program without a
    // clock can still start its random numbers.
    EXPECT_EQ(Clock_Source::Random_Seed(), 5489u);
    // Written out instead of using EXPECT_THROW, because the message has to be compared as well.
    try {
        Clock_Source::Realtime();
        FAIL();
    } catch (const Program_Error& e) {
        EXPECT_STREQ(e.what(), "the clock has not been opened");
    }
    Clock_Source::Set([]() -> std::uint64_t { return 1'700'000'000'000'000'000; });
    EXPECT_EQ(Clock_Source::Realtime(), 1'700'000'000'000'000'000u);
    EXPECT_EQ(Clock_Source::Random_Seed(), 1'700'000'000'000'000'000u);
    // The source would outlive this test, so it is taken away again.
    Clock_Source::Set(nullptr);
}

TEST(Command_Arguments, HoldsUpTo1024ArgumentsIn4096Characters) {
    Command_Arguments::Set_Command_Name(std::string(200, 'n'));
    // A long command name is cut to 128 characters, whereas arguments that do not fit are refused
    // with an exception.
    EXPECT_EQ(Command_Arguments::Command_Name(), std::string(128, 'n'));
    Command_Arguments::Add_Argument("alpha");
    Command_Arguments::Add_Argument("");
    Command_Arguments::Add_Argument("beta");
    EXPECT_EQ(Command_Arguments::Argument_Count(), 3);
    // Arguments are numbered from 1. One past the last gives an empty text, just like the empty
    // argument 2, so only the count tells them apart.
    EXPECT_EQ(Command_Arguments::Argument(1), "alpha");
    EXPECT_EQ(Command_Arguments::Argument(2), "");
    EXPECT_EQ(Command_Arguments::Argument(3), "beta");
    EXPECT_EQ(Command_Arguments::Argument(4), "");

    // "alpha" and "beta" use 9 characters, and 4087 more make 4096. A single further character is
    // then refused.
    Command_Arguments::Add_Argument(std::string(4096 - 9, 'x')); // exactly fills the text
    EXPECT_THROW(Command_Arguments::Add_Argument("y"), std::bad_alloc);
    EXPECT_EQ(Command_Arguments::Argument(4).size(), 4087u);
    // Empty arguments need no characters, so they can be added although the text is full. That
    // lets the limit of 1024 arguments be tested apart from the limit on characters.
    while (Command_Arguments::Argument_Count() < 1024)
        Command_Arguments::Add_Argument("");
    EXPECT_THROW(Command_Arguments::Add_Argument(""), std::bad_alloc);
    EXPECT_EQ(Command_Arguments::Argument_Count(), 1024);

    EXPECT_EQ(Command_Arguments::Exit_Status(), 0);
    Command_Arguments::Set_Exit_Status(3);
    EXPECT_EQ(Command_Arguments::Exit_Status(), 3);
}

TEST(Errno, CodesHaveTheirTextsAndOthersTheDefault) {
    EXPECT_EQ(Crtl::Errno_Text(2, "?"), "No such file or directory");
    EXPECT_EQ(Crtl::Errno_Text(5, "?"), "Input/output error");
    EXPECT_EQ(Crtl::Errno_Text(24, "?"), "Too many open files");
    EXPECT_EQ(Crtl::Errno_Text(38, "?"), "Function not implemented");
    // A code without a text of its own gives back the default passed by the caller.
    EXPECT_EQ(Crtl::Errno_Text(29, "cannot seek"), "cannot seek");
    try {
        Crtl::Timed_Delay(1000);
        FAIL();
    } catch (const Program_Error& e) {
        EXPECT_STREQ(e.what(), "Vorn.Crtl.Timed_Delay: a delay is not supported yet");
    }
}

// Declared outside the unnamed namespace so that its type name is plain Silent. Its empty message
// shows that the text then ends after the name, with no colon.
struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
};

namespace {

// Failure_Text is given no exception: it looks at the one being handled, so the failure must be
// thrown and the call made inside the handler.
template <typename Failure> std::string Text_Of(const Failure& failure) {
    std::array<char, 200> scratch{};
    try {
        throw failure;
    } catch (...) {
        // Counting starts only now, since throwing may itself allocate. It stops before the check
        // and the copy into a string, which may allocate too.
        counting = true;
        allocations = 0;
        std::string_view text = Last_Chance::Failure_Text(scratch);
        counting = false;
        EXPECT_EQ(allocations, 0);
        return std::string(text);
    }
}
} // namespace

TEST(Last_Chance, TheFailureTextNamesTheFailureUnlessItIsAFailed) {
    EXPECT_EQ(Text_Of(Last_Chance::Failed("missing argument Seed")), "missing argument Seed");
    EXPECT_EQ(Text_Of(Range_Error("too many caps in a launch call")),
              "unhandled exception Vorn::Range_Error: too many caps in a launch call");
    EXPECT_EQ(Text_Of(Silent{}), "unhandled exception Silent");
    // With the common libraries bad_alloc describes itself by its own name, and the name is not
    // repeated after a colon.
    EXPECT_EQ(Text_Of(std::bad_alloc{}), "unhandled exception std::bad_alloc");
    // The text is cut to the 200 characters of the scratch array.
    EXPECT_EQ(Text_Of(Last_Chance::Failed(std::string(300, 'm'))), std::string(200, 'm'));
}

namespace {
// The handler is a plain function and can carry no state, so the cap it answers and the text it
// saw are kept here.
Invocation::Cap reply_cap = 0;
std::string handled;
void Reply_Handler(std::string_view text) {
    // Copied because the view may point into memory that is gone by the time the test looks.
    handled = std::string(text);
    System_Calls::Client::Send_String(reply_cap, text);
}
} // namespace

TEST(Last_Chance, TheHandlerGetsTheMessageAndTheProcessExitsWithStatus1) {
    Fake_Entry::Reset();
    reply_cap = 77;
    Last_Chance::Set_Handler(Reply_Handler);
    EXPECT_EQ(Last_Chance::Handler(), &Reply_Handler);
    // Replies are used up in the order they are queued, so they must follow the order of the
    // calls: first the handler's answer, then the request for the exit cap.
    Fake_Entry::Queue_Empty();           // the handler's reply
    Fake_Entry::Queue(Caps_Reply({60})); // entry 10 of cap 1: exit
    try {
        throw Last_Chance::Failed("the launch call has more than 64 caps");
    } catch (...) {
        // Called inside the handler because it needs the current exception. The fake entry throws
        // Fake_Stop where a real process would end.
        EXPECT_THROW(Last_Chance::Unhandled(), Fake_Entry::Fake_Stop);
    }
    EXPECT_EQ(handled, "the launch call has more than 64 caps");
    const auto& entries = Fake_Entry::Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Record.Capability, 77u);
    EXPECT_EQ(std::string(entries[0].Buffer.begin(), entries[0].Buffer.end()), handled);
    // Cap 1 is asked for entry 10 and hands out cap 60, which is then called with the exit status
    // 1.
    EXPECT_EQ(entries[1].Record.Capability, 1u);
    EXPECT_EQ(entries[1].Record.Data[1], 10u);
    EXPECT_EQ(entries[2].Record.Capability, 60u);
    EXPECT_EQ(entries[2].Record.Data[0], 1u);
    EXPECT_EQ(Fake_Entry::Stopped_Status(), 1);
}
