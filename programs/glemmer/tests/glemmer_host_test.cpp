// Glemmer's surface as a real process on the host kernel: started, its published Test_Surface
// taken, and then called from the host as a test and a drawer would: sizes and buffers, events
// injected and read back, held reads woken, the notify cap signalled, and refused calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/screens/test_surface.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Kernel;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;
using Bytes = std::vector<std::uint8_t>;
using Event = std::vector<Word>;

constexpr int Time_Limit_Ms = 10000;
constexpr Word Exception_Raised = static_cast<Word>(Error_Kind::EXCEPTION_RAISED);
constexpr Word Invalid_Operation = static_cast<Word>(Error_Kind::INVALID_OPERATION);
constexpr std::uint64_t Page_Size = 4096;

// Method slots of Screens.Test_Surface.
enum Slot : std::size_t {
    RELEASE,
    GET_SIZE,
    GET_BUFFER,
    DAMAGE,
    NOTIFY,
    EVENTS,
    GET_POINTER,
    SET_CURSOR,
    INJECT,
    SET_SIZE,
};

Message Words(std::vector<Word> words) {
    Message message;
    message.Words = std::move(words);
    return message;
}

Message Read_Into(std::size_t bytes) {
    Message message;
    message.Has_Buffer = true;
    message.Writable = true;
    message.Buffer = Bytes(bytes, 0xEE);
    return message;
}

// The events in the bytes of a read's reply, four little-endian words each.
std::vector<Event> Events_In(const Received& reply) {
    std::vector<Event> events;
    const std::size_t length = reply.Words.empty() ? 0 : reply.Words[0];
    for (std::size_t at = 0; at + 16 <= length && at + 16 <= reply.Buffer.size(); at += 16) {
        Event event;
        for (std::size_t word = 0; word < 4; ++word) {
            Word value = 0;
            for (std::size_t byte = 0; byte < 4; ++byte)
                value |= Word{reply.Buffer[at + 4 * word + byte]} << (8 * byte);
            event.push_back(value);
        }
        events.push_back(event);
    }
    return events;
}

class Glemmer_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "glemmer";
        options.Executable = VORN_GLEMMER;
        // Started as Processes.Launch's Launch starts it: no launch call, cap 2 makes endpoints.
        options.Create_Endpoint_Second = true;
        if (page_limit != 0)
            options.Bank = kernel.New_Bank(page_limit);
        std::string error;
        process = kernel.Create_Process(options, error);
        ASSERT_NE(process, 0u) << error;
        ASSERT_TRUE(
            kernel.Run_Until([this] { return kernel.Published(process) != 0; }, Time_Limit_Ms));
        surface = kernel.Published(process);
        methods = Methods(surface, 10);
        ASSERT_EQ(methods.size(), 10u);
        const Received events = Call(methods[EVENTS], {});
        ASSERT_EQ(events.Caps.size(), 1u);
        const Received read = Call(events.Caps[0], Words({0, 0, 1}));
        ASSERT_EQ(read.Caps.size(), 1u);
        read_cap = read.Caps[0];
    }

    Received Call(Host_Cap cap, Message message) {
        std::optional<Received> got = kernel.Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value()) << "no answer in time";
        return got.value_or(Received{});
    }

    Received Call(Slot slot, std::vector<Word> words) {
        return Call(methods[slot], Words(std::move(words)));
    }

    std::vector<Host_Cap> Methods(Host_Cap interface_cap, Word count) {
        std::vector<Host_Cap> caps;
        for (Word first = 0; first < count; first += 4) {
            const Received page = Call(interface_cap, Words({0, first, 4}));
            caps.insert(caps.end(), page.Caps.begin(), page.Caps.end());
        }
        return caps;
    }

    Received Read(std::size_t bytes) { return Call(read_cap, Read_Into(bytes)); }

    // A read sent and not waited for; its answer lands in the result.
    void Start_Read(std::optional<Received>& answer, std::size_t bytes) {
        kernel.Host_Call(read_cap, Read_Into(bytes), [&answer](Received& in) { answer = in; });
    }

    std::vector<Word> Size() { return Call(GET_SIZE, {}).Words; }

    // A drawer's look at the buffer Get_Buffer gives now (tests/programs/glemmer_probe): the words
    // it answers to the operation.
    std::vector<Word> Probe(std::vector<Word> operation) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "glemmer_probe";
        options.Executable = VORN_GLEMMER_PROBE;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        EXPECT_NE(probe, 0u) << error;
        Message launch = Words(std::move(operation));
        launch.Caps = {surface};
        const Received answer = Call(kernel.Launch_Cap(probe), std::move(launch));
        EXPECT_FALSE(answer.Is_Error) << "the probe failed";
        return answer.Words;
    }
    Word Buffer_Pages() {
        const std::vector<Word> pages = Probe({1});
        return pages.empty() ? 0 : pages[0];
    }
    void Fill_Page(Word page, Word byte) { Probe({2, page, byte}); }
    // The page's first byte, and how many of its 4096 bytes are that byte.
    std::vector<Word> Page_Bytes(Word page) { return Probe({3, page}); }

    // The surface as a picture: its size, and its pixels as a drawer reads them from the buffer.
    Vorn::Pictures::Image Picture() {
        const std::vector<Word> size = Size();
        Bytes pixels;
        const Host_Cap sink = kernel.Create_Host_Endpoint(1, 0, [&](Received& in) {
            pixels.insert(pixels.end(), in.Buffer.begin(), in.Buffer.end());
            kernel.Host_Reply(in.Reply, {});
        });
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "glemmer_probe";
        options.Executable = VORN_GLEMMER_PROBE;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        EXPECT_NE(probe, 0u) << error;
        Message launch = Words({4});
        launch.Caps = {surface, sink};
        EXPECT_FALSE(Call(kernel.Launch_Cap(probe), std::move(launch)).Is_Error);
        Vorn::Pictures::Image image =
            Vorn::Pictures::Blank(static_cast<int>(size.at(0)), static_cast<int>(size.at(1)));
        for (std::size_t i = 0; i < image.Pixels.size() && 4 * i + 3 < pixels.size(); ++i)
            image.Pixels[i] =
                (Word{pixels[4 * i + 2]} << 16 | Word{pixels[4 * i + 1]} << 8 | pixels[4 * i]);
        return image;
    }

    Kernel kernel;
    std::uint64_t page_limit = 0; // of the bank Glemmer is made in; 0: none
    Vorn::Host_Kernel::Process_Id process = 0;
    Host_Cap surface = 0;
    std::vector<Host_Cap> methods;
    Host_Cap read_cap = 0;
    std::vector<std::string> reports;
};

TEST_F(Glemmer_Test, StartsAt320By200InABufferOfItsOwn) {
    EXPECT_EQ(Size(), (std::vector<Word>{320, 200}));
    EXPECT_EQ(Buffer_Pages(), (320u * 200u * 4u + Page_Size - 1) / Page_Size);
    EXPECT_EQ(Call(GET_POINTER, {}).Words, (std::vector<Word>{0, 0, 0, 0}));
    // What one drawer writes into the buffer is there for the next.
    EXPECT_EQ(Page_Bytes(3), (std::vector<Word>{0, 4096}));
    Fill_Page(3, 0x5A);
    EXPECT_EQ(Page_Bytes(3), (std::vector<Word>{0x5A, 4096}));
}

// What was drawn on the surface, written as a PNG and read back: the top half one grey, the
// bottom half another (a 64 x 32 buffer is two pages of 16 rows each).
TEST_F(Glemmer_Test, TheSurfaceIsWrittenAsAPng) {
    ASSERT_FALSE(Call(SET_SIZE, {64, 32}).Is_Error);
    Fill_Page(0, 0x20);
    Fill_Page(1, 0xC0);
    const Vorn::Pictures::Image drawn = Picture();
    Vorn::Pictures::Image expected = Vorn::Pictures::Blank(64, 32, 0xC0C0C0);
    std::fill(expected.Pixels.begin(), expected.Pixels.begin() + 64 * 16, 0x202020);
    ASSERT_EQ(Vorn::Pictures::Difference(drawn, expected), "the same");

    char folder[] = "/tmp/glemmer_png_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/surface.png";
    std::string error;
    ASSERT_TRUE(Vorn::Pictures::Write_Png(path, drawn, error)) << error;
    const std::optional<Vorn::Pictures::Image> read = Vorn::Pictures::Read_Png(path, error);
    std::remove(path.c_str());
    rmdir(folder);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(Vorn::Pictures::Difference(*read, expected), "the same")
        << Vorn::Pictures::Save_For_Test("glemmer_surface", *read);
}

TEST_F(Glemmer_Test, InjectedEventsAreReadBackWholeAndInOrder) {
    for (const Event& event : std::vector<Event>{{1, 97, 0, 0}, {2, 5, 6, 0}, {5, 1, 0, 0}})
        EXPECT_FALSE(Call(INJECT, event).Is_Error);
    const Received first = Read(16);
    EXPECT_EQ(first.Words, std::vector<Word>{16});
    EXPECT_EQ(Events_In(first), (std::vector<Event>{{1, 97, 0, 0}}));
    // A buffer shorter than one event takes nothing, and is not held with events queued.
    EXPECT_EQ(Read(15).Words, std::vector<Word>{0});
    const Received rest = Read(40);
    EXPECT_EQ(rest.Words, std::vector<Word>{32});
    EXPECT_EQ(Events_In(rest), (std::vector<Event>{{2, 5, 6, 0}, {5, 1, 0, 0}}));
}

TEST_F(Glemmer_Test, AFullRingLosesTheOldestEvents) {
    for (Word i = 0; i < 300; ++i)
        ASSERT_FALSE(Call(INJECT, {1, i, 0, 0}).Is_Error);
    const Received all = Read(4096);
    ASSERT_EQ(all.Words, std::vector<Word>{4096});
    const std::vector<Event> events = Events_In(all);
    ASSERT_EQ(events.size(), 256u);
    for (Word i = 0; i < 256; ++i)
        EXPECT_EQ(events[i], (Event{1, 44 + i, 0, 0}));
}

TEST_F(Glemmer_Test, HeldReadsAreWokenOneEventAtATime) {
    std::optional<Received> first, second;
    Start_Read(first, 16);
    Start_Read(second, 16);
    // The surface takes calls in order: once this is answered, both reads are held.
    EXPECT_EQ(Size(), (std::vector<Word>{320, 200}));
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(second.has_value());

    EXPECT_FALSE(Call(INJECT, {1, 98, 0, 0}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return first.has_value(); }, Time_Limit_Ms));
    EXPECT_EQ(Events_In(*first), (std::vector<Event>{{1, 98, 0, 0}}));
    EXPECT_EQ(Size(), (std::vector<Word>{320, 200}));
    EXPECT_FALSE(second.has_value()) << "the second read found the stream empty again";

    EXPECT_FALSE(Call(SET_SIZE, {64, 32}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return second.has_value(); }, Time_Limit_Ms));
    EXPECT_EQ(Events_In(*second), (std::vector<Event>{{4, 64, 32, 0}}));
}

TEST_F(Glemmer_Test, SetSizeRemapsTheBufferAndQueuesAResize) {
    EXPECT_FALSE(Call(INJECT, {1, 120, 0, 0}).Is_Error);
    EXPECT_FALSE(Call(SET_SIZE, {160, 100}).Is_Error);
    EXPECT_FALSE(Call(INJECT, {1, 121, 0, 0}).Is_Error);
    EXPECT_EQ(Size(), (std::vector<Word>{160, 100}));
    EXPECT_EQ(Buffer_Pages(), (160u * 100u * 4u + Page_Size - 1) / Page_Size);
    EXPECT_EQ(Events_In(Read(64)),
              (std::vector<Event>{{1, 120, 0, 0}, {4, 160, 100, 0}, {1, 121, 0, 0}}));
    // The same size again still makes a new buffer and a resize event.
    EXPECT_FALSE(Call(SET_SIZE, {160, 100}).Is_Error);
    EXPECT_EQ(Events_In(Read(16)), (std::vector<Event>{{4, 160, 100, 0}}));
}

// A Set_Size that cannot be done leaves the size, the buffer and its pixels as they were, and
// queues nothing.
TEST_F(Glemmer_Test, AFailedSetSizeKeepsTheOldBuffer) {
    Fill_Page(0, 0x33);
    for (const std::vector<Word>& size :
         std::vector<std::vector<Word>>{{0, 100}, {100, 0}, {65535, 65535}}) {
        SCOPED_TRACE(size[0]);
        const Received refused = Call(SET_SIZE, size);
        EXPECT_TRUE(refused.Is_Error);
        EXPECT_EQ(refused.Error, Exception_Raised);
        EXPECT_EQ(Size(), (std::vector<Word>{320, 200}));
    }
    EXPECT_EQ(Buffer_Pages(), 63u);
    EXPECT_EQ(Page_Bytes(0), (std::vector<Word>{0x33, 4096}));
    // Nothing was queued: with a notify cap set, a read answers at once with nothing.
    const Host_Cap notify = kernel.Create_Host_Endpoint(1, 0, [](Received&) {});
    Message with_cap;
    with_cap.Caps = {notify};
    EXPECT_FALSE(Call(methods[NOTIFY], std::move(with_cap)).Is_Error);
    EXPECT_EQ(Read(16).Words, std::vector<Word>{0});
}

// Glemmer in a bank of 1000 pages: a surface that fits is made; one past the bank's room is
// refused by the bank, and the surface keeps its size and buffer.
class Glemmer_Small_Bank_Test : public Glemmer_Test {
  protected:
    Glemmer_Small_Bank_Test() { page_limit = 1000; }
};

TEST_F(Glemmer_Small_Bank_Test, ASurfacePastTheBanksRoomIsRefused) {
    EXPECT_FALSE(Call(SET_SIZE, {256, 256}).Is_Error);
    Fill_Page(5, 0x77);
    const Received refused = Call(SET_SIZE, {1024, 1024});
    EXPECT_TRUE(refused.Is_Error);
    EXPECT_EQ(refused.Error, Exception_Raised);
    EXPECT_EQ(Size(), (std::vector<Word>{256, 256}));
    EXPECT_EQ(Buffer_Pages(), 64u);
    EXPECT_EQ(Page_Bytes(5), (std::vector<Word>{0x77, 4096}));
    // While a new buffer is made the old one is still held: one that fits beside it is made.
    EXPECT_FALSE(Call(SET_SIZE, {512, 256}).Is_Error);
    EXPECT_EQ(Size(), (std::vector<Word>{512, 256}));
}

TEST_F(Glemmer_Test, NotifyCapIsSignalledAndReadsAreNotHeld) {
    int signals = 0;
    const Host_Cap notify = kernel.Create_Host_Endpoint(
        0x4E4F'5449'4659ull, 0, [&signals](Received& in) { signals += in.Reply == 0 ? 1 : 100; });
    Message with_cap;
    with_cap.Caps = {notify};
    EXPECT_FALSE(Call(methods[NOTIFY], std::move(with_cap)).Is_Error);
    EXPECT_EQ(signals, 0) << "Notify itself signals nothing";
    EXPECT_EQ(Read(16).Words, std::vector<Word>{0}) << "an empty stream answers at once";

    EXPECT_FALSE(Call(INJECT, {1, 99, 0, 0}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return signals >= 1; }, Time_Limit_Ms));
    EXPECT_FALSE(Call(SET_SIZE, {8, 8}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return signals >= 2; }, Time_Limit_Ms));
    EXPECT_EQ(signals, 2) << "one signal each, sent without a reply cap";
    EXPECT_EQ(Events_In(Read(32)), (std::vector<Event>{{1, 99, 0, 0}, {4, 8, 8, 0}}));

    // A Notify without a cap clears it: reads are held again.
    EXPECT_FALSE(Call(NOTIFY, {}).Is_Error);
    std::optional<Received> held;
    Start_Read(held, 16);
    EXPECT_EQ(Size(), (std::vector<Word>{8, 8}));
    EXPECT_FALSE(held.has_value());
    EXPECT_FALSE(Call(INJECT, {6, 0, 0, 0}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return held.has_value(); }, Time_Limit_Ms));
    EXPECT_EQ(signals, 2);
}

// Calls any client may make that the surface refuses: each an error reply, after which the
// surface serves on unchanged.
TEST_F(Glemmer_Test, BadCallsAreRefusedAndTheSurfaceGoesOn) {
    struct Bad_Call {
        const char* Name;
        Host_Cap Cap;
        Message Request;
    };
    Message no_buffer;
    const std::vector<Bad_Call> calls = {
        {"an event of kind 0", methods[INJECT], Words({0, 1, 2, 3})},
        {"an event of kind 7", methods[INJECT], Words({7, 1, 2, 3})},
        {"a cursor past the last", methods[SET_CURSOR], Words({4})},
        {"a read without a buffer", read_cap, no_buffer},
    };
    for (const Bad_Call& call : calls) {
        SCOPED_TRACE(call.Name);
        const Received refused = Call(call.Cap, call.Request);
        EXPECT_TRUE(refused.Is_Error);
        EXPECT_EQ(refused.Error, Exception_Raised);
    }
    EXPECT_FALSE(Call(SET_CURSOR, {3}).Is_Error);
    EXPECT_FALSE(Call(DAMAGE, {0, 0, 320, 200}).Is_Error);
    EXPECT_EQ(Size(), (std::vector<Word>{320, 200}));
    EXPECT_FALSE(Call(INJECT, {3, 1, 0, 0}).Is_Error);
    EXPECT_EQ(Events_In(Read(16)), (std::vector<Event>{{3, 1, 0, 0}}));
    EXPECT_TRUE(kernel.Alive(process));
}

TEST_F(Glemmer_Test, InterfaceRequestsAndParents) {
    struct Interface_Case {
        const char* Name;
        std::vector<Word> Words;
        std::size_t Caps = 0;
        Word Error = 0;
    };
    const std::vector<Interface_Case> cases = {
        {"Inject and Set_Size only", {0, 8, 4}, 2},
        {"past the last method", {0, 10, 1}, 0, Invalid_Operation},
        {"the screen", {3}, 1},
        {"no parent 4", {4}, 0, Invalid_Operation},
    };
    for (const Interface_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Received got = Call(surface, Words(c.Words));
        EXPECT_EQ(got.Error, c.Error);
        EXPECT_EQ(got.Caps.size(), c.Caps);
    }
    const Received screen = Call(surface, Words({3}));
    ASSERT_EQ(screen.Caps.size(), 1u);
    EXPECT_EQ(Call(screen.Caps[0], Words({0, 0, 4})).Caps.size(), 4u);
    EXPECT_EQ(Call(screen.Caps[0], Words({0, 8, 1})).Error, Invalid_Operation);
    EXPECT_EQ(Call(screen.Caps[0], Words({3})).Error, Invalid_Operation);
}

TEST_F(Glemmer_Test, AfterReleaseTheSurfaceIsGoneAndItsEventsStay) {
    EXPECT_FALSE(Call(INJECT, {1, 65, 0, 0}).Is_Error);
    EXPECT_FALSE(Call(RELEASE, {}).Is_Error);
    const Received gone = Call(GET_SIZE, {});
    EXPECT_TRUE(gone.Is_Error);
    EXPECT_EQ(gone.Error, Invalid_Operation);
    EXPECT_EQ(Events_In(Read(16)), (std::vector<Event>{{1, 65, 0, 0}}));
}

} // namespace
