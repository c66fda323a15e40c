// Fennow as a real process on the host kernel: launched by its launch call with and without a
// clock, then called from the host as any client would, method cap by method cap, so that what
// travels (words, error codes, caps) is what is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/interfaces/files/kinded_writable_directory.hpp"
#include "library/interfaces/streams/stream.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Kernel;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;
namespace Directory_Ids = Vorn::Interfaces::Files::Kinded_Writable_Directory;
namespace Stream_Ids = Vorn::Interfaces::Streams::Stream;
namespace Clock_Ids = Vorn::Interfaces::Time::Clock;
using Bytes = std::vector<std::uint8_t>;

// The upper bound for each Call, in milliseconds. It matters only when something hangs, because a
// call that is answered returns at once.
constexpr int Time_Limit_Ms = 10000;
// What the test's clock answers to Realtime: a time whose two halves differ.
constexpr std::uint64_t Clock_Time = 0x17A2'B3C4'D5E6'F708;
// The codes are held as words because the replies are compared with them as words, and the case
// tables below keep 0 free to mean that no error is expected.
constexpr Word Exception_Raised = static_cast<Word>(Error_Kind::EXCEPTION_RAISED);
constexpr Word Invalid_Operation = static_cast<Word>(Error_Kind::INVALID_OPERATION);

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A buffer of items: each its length as a little-endian word, its bytes, padding to 4.
Bytes Items(const std::vector<std::string>& items) {
    // Items({"notes", "other"}) gives 24 bytes: 5 0 0 0, the five letters of "notes" and three
    // zeros make 12, and "other" makes 12 more.
    Bytes bytes;
    for (const std::string& item : items) {
        const auto length = static_cast<std::uint32_t>(item.size());
        // The shifts 0, 8, 16 and 24 put out the lowest byte first, whatever the byte order of the
        // host.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(length >> shift));
        bytes.insert(bytes.end(), item.begin(), item.end());
        // The padding is counted on the whole buffer, not on the item. That comes to the same
        // thing only because each item starts at a multiple of 4, so the length word must stay
        // four bytes long.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    return bytes;
}

// A request or answer of words alone: no buffer and no caps. Callers add caps to the returned
// message themselves.
Message Words(std::vector<Word> words) {
    Message message;
    message.Words = std::move(words);
    return message;
}

// Pass writable as true where the method is to place its answer in the buffer, as Entry_Name and
// Read do. Names and data that only travel to the server leave it false.
Message With_Buffer(std::vector<Word> words, Bytes buffer, bool writable = false) {
    Message message = Words(std::move(words));
    message.Has_Buffer = true;
    message.Buffer = std::move(buffer);
    message.Writable = writable;
    return message;
}

// What a launch gave. When it succeeded, Caps[0] is the null stream and Caps[1] the null
// directory; tests assert Success before they index Caps.
struct Launched {
    bool Success = false;
    std::vector<Host_Cap> Caps;
    std::string Failure;
};

// Each test gets its own kernel and launches its own process in it, so no state passes from one
// test to another. The usual path is Launch, then Methods on one of the two result caps, then Call
// on a single method cap; Launch and Methods make their own requests through Call too.
class Fennow_Test : public ::testing::Test {
  protected:
    Fennow_Test() {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
    }

    // Sends one message and waits for the reply. A missing answer is recorded as a failure but
    // doesn't stop the test: the caller gets an empty Received, so a test that goes on to index
    // the reply's caps must check their number first.
    Received Call(Host_Cap cap, Message message) {
        std::optional<Received> got = kernel.Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value()) << "no answer in time";
        return got.value_or(Received{});
    }

    // A Time.Clock served by the test: Realtime is Clock_Time, and the calls are counted.
    Host_Cap Clock() {
        // The handlers capture the fixture, because they reply through its kernel and this one
        // also counts in clock_reads.
        const Host_Cap realtime =
            kernel.Create_Host_Endpoint(Clock_Ids::Realtime_Endpoint, 0, [this](Received& in) {
                ++clock_reads;
                // The low half goes first: 0xD5E6F708, then 0x17A2B3C4. Since the halves differ,
                // swapping them anywhere on the way to Created or Modified would fail the
                // comparison.
                Message answer =
                    Words({static_cast<Word>(Clock_Time), static_cast<Word>(Clock_Time >> 32)});
                kernel.Host_Reply(in.Reply, std::move(answer));
            });
        // The clock's two other methods refuse, so a launch that relied on either of them would
        // not get a time from it.
        const auto refuse = [this](Received& in) {
            Message answer;
            answer.Is_Error = true;
            answer.Error = Error_Kind::INVALID_OPERATION;
            kernel.Host_Reply(in.Reply, std::move(answer));
        };
        const Host_Cap monotonic =
            kernel.Create_Host_Endpoint(Clock_Ids::Monotonic_Endpoint, 0, refuse);
        const Host_Cap trusted =
            kernel.Create_Host_Endpoint(Clock_Ids::Realtime_Is_Trusted_Endpoint, 0, refuse);
        // The cap returned is the interface cap. A client first asks it for method caps and then
        // calls those, which is why the endpoints above must exist before this one.
        return kernel.Create_Host_Endpoint(
            Clock_Ids::Clock_Interface, 0, [this, monotonic, realtime, trusted](Received& in) {
                // The order here is the slot order that clients count by, with Realtime in slot 1.
                const std::vector<Host_Cap> slots{monotonic, realtime, trusted};
                // Words 1 and 2 are the first slot and the count; when they are missing they stand
                // for slot 0 and four caps. Word 0 isn't looked at.
                const Word first = in.Words.size() > 1 ? in.Words[1] : 0;
                const Word count = in.Words.size() > 2 ? in.Words[2] : 4;
                Message answer;
                // Both bounds are needed: a request for four from slot 1 gives slots 1 and 2 and
                // stops at the end of the table, and a first slot of 3 or more gives no caps.
                for (Word slot = first; slot < slots.size() && slot < first + count; ++slot)
                    answer.Caps.push_back(slots[slot]);
                kernel.Host_Reply(in.Reply, std::move(answer));
            });
    }

    // Starts the process and makes its launch call. A clock of 0 launches it without a clock;
    // with_endpoints false passes 0 for the create-endpoint cap and skips the checks for success,
    // so that the caller can examine the failure.
    Launched Launch(Host_Cap clock, bool with_endpoints = true) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "fennow";
        options.Executable = VORN_FENNOW;
        std::string error;
        process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        Vorn::Command_Manifests::Launch_Plan plan;
        plan.Lines = {"c Caps.Create_Endpoint", "c Time.Clock_Service"};
        Message launch;
        // The caps stand in the same order as the plan's lines, so a change to one list needs the
        // same change to the other.
        launch.Caps = {with_endpoints ? kernel.Create_Endpoint_Cap() : 0, clock};
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Vorn::Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(process), std::move(launch));
        // A launch that fails is still answered normally, with the failure inside the outcome. An
        // error reply is therefore wrong even when with_endpoints is false.
        EXPECT_FALSE(reply.Is_Error) << "Fennow ended without answering its launch call";
        const auto outcome =
            Vorn::Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        if (with_endpoints) {
            EXPECT_TRUE(outcome.Success) << outcome.Failure;
            EXPECT_EQ(outcome.Result_Caps, 2u);
        }
        return {outcome.Success, reply.Caps, outcome.Failure};
    }

    // The method caps of slots 0 .. count - 1, asked four at a time.
    std::vector<Host_Cap> Methods(Host_Cap interface_cap, Word count) {
        std::vector<Host_Cap> caps;
        // For 27 methods the first slots asked are 0, 4 and so on up to 24. The last page asks for
        // four and gets three, which makes exactly 27.
        for (Word first = 0; first < count; first += 4) {
            const Received page = Call(interface_cap, Words({0, first, 4}));
            EXPECT_FALSE(page.Is_Error) << "slot " << first;
            caps.insert(caps.end(), page.Caps.begin(), page.Caps.end());
        }
        // Compared before the resize below, so that too few or too many caps are reported rather
        // than hidden by it.
        EXPECT_EQ(caps.size(), count);
        // After a short page the list is still count long, filled up with zero caps, so indexing
        // any slot below count stays within bounds.
        caps.resize(count);
        return caps;
    }

    Kernel kernel;
    // 0 until Launch has created the process.
    Vorn::Host_Kernel::Process_Id process = 0;
    int clock_reads = 0;
    // What the kernel reported, in order, through the callback set in the constructor.
    std::vector<std::string> reports;
};

// One call on a method of the null directory and what it must answer: the words of the reply,
// or an error code.
struct Directory_Case {
    const char* Name;
    int Slot; // the method's slot in Files.Kinded_Writable_Directory
    Message Request;
    // Compared only when Error is 0.
    std::vector<Word> Answer{};
    // 0 means that the call must succeed.
    Word Error = 0;
};

// The cases run in slot order and cover slots 0 to 26, some more than once where the argument
// could matter, such as a search without a name or a rename with broken items.
std::vector<Directory_Case> Directory_Cases() {
    const Word lo = static_cast<Word>(Clock_Time), hi = static_cast<Word>(Clock_Time >> 32);
    // A kind is 64 bits wide and travels as two words, low half first, ahead of the name in the
    // buffer.
    const Word kind_lo = 0x4ACC'E8F3, kind_hi = 0xFBF5'47EF;
    return {
        {"Entry_Count", 0, Words({}), {0}},
        {"Entry_Name of 1", 1, With_Buffer({1}, Bytes(64), true), {}, Exception_Raised},
        {"Entry_Name of 0", 1, With_Buffer({0}, Bytes(64), true), {}, Exception_Raised},
        {"Entry_Kind_Of", 2, Words({1}), {}, Exception_Raised},
        {"Find_Entry notes", 3, With_Buffer({}, Text("notes")), {0}},
        {"Find_Entry of an empty name", 3, Words({}), {0}},
        {"Find_Entry of null bytes", 3, With_Buffer({}, Bytes(7)), {0}},
        {"Get_Branch", 4, Words({1}), {}, Exception_Raised},
        {"Get_Leaf", 5, Words({2}), {}, Exception_Raised},
        {"Created", 6, Words({}), {lo, hi}},
        {"Modified", 7, Words({}), {lo, hi}},
        {"Entry_File_Kind", 8, Words({1}), {}, Exception_Raised},
        {"Entry_Size", 9, Words({1}), {}, Exception_Raised},
        {"Entry_Size of 2**31 - 1", 9, Words({0x7FFF'FFFF}), {}, Exception_Raised},
        {"Entry_Created", 10, Words({1}), {}, Exception_Raised},
        {"Entry_Modified", 11, Words({1}), {}, Exception_Raised},
        {"Get_Ordinary_File", 12, Words({1}), {}, Exception_Raised},
        {"Get_Directory", 13, Words({1}), {}, Exception_Raised},
        {"Get_Special_Reader", 14, Words({1}), {}, Exception_Raised},
        {"Get_Writable_File", 15, Words({1}), {}, Exception_Raised},
        {"Get_Fixed_Directory", 16, Words({1}), {}, Exception_Raised},
        {"Get_Special_File", 17, Words({1}), {}, Exception_Raised},
        {"Get_Writable_Directory", 18, Words({1}), {}, Exception_Raised},
        {"Create_File", 19, With_Buffer({}, Text("notes")), {}, Exception_Raised},
        {"Create_Directory", 20, With_Buffer({}, Text("notes")), {}, Exception_Raised},
        {"Rename", 21, With_Buffer({}, Items({"notes", "other"})), {}, Exception_Raised},
        // Item lengths that run past the buffer are read as missing items, never past it.
        {"Rename with overrunning items",
         21,
         With_Buffer({}, {200, 0, 0, 0, 'a', 'b'}),
         {},
         Exception_Raised},
        {"Delete_File", 22, With_Buffer({}, Text("notes")), {}, Exception_Raised},
        {"Delete_Directory", 23, With_Buffer({}, Text("notes")), {}, Exception_Raised},
        {"Add_Special_File without a stream",
         24,
         With_Buffer({}, Text("notes")),
         {},
         Exception_Raised},
        {"Entry_Kind", 25, Words({1}), {}, Exception_Raised},
        {"Create_File_Of_Kind",
         26,
         With_Buffer({kind_lo, kind_hi}, Text("notes")),
         {},
         Exception_Raised},
    };
}

// Every method of the null directory, by its method cap, with what it answers; after each one
// the directory still has no entries and no entry named "notes".
TEST_F(Fennow_Test, NullDirectoryAnswersEveryMethodFromItsTable) {
    const Launched launched = Launch(Clock());
    ASSERT_TRUE(launched.Success);
    const std::vector<Host_Cap> methods = Methods(launched.Caps[1], 27);
    ASSERT_EQ(methods.size(), 27u);
    for (Directory_Case& c : Directory_Cases()) {
        SCOPED_TRACE(c.Name);
        const Received got = Call(methods[static_cast<std::size_t>(c.Slot)], c.Request);
        if (c.Error != 0) {
            // A refusal carries its code and nothing else: no words and no caps.
            EXPECT_TRUE(got.Is_Error);
            EXPECT_EQ(got.Error, c.Error);
            EXPECT_TRUE(got.Words.empty());
            EXPECT_TRUE(got.Caps.empty());
        } else {
            EXPECT_FALSE(got.Is_Error) << "error " << got.Error;
            EXPECT_EQ(got.Words, c.Answer);
        }
        // Asked after every case, not once at the end, so that a change wrongly accepted is pinned
        // to the call that made it. The creating cases use the name "notes" for this reason.
        EXPECT_EQ(Call(methods[0], Words({})).Words, std::vector<Word>{0});
        EXPECT_EQ(Call(methods[3], With_Buffer({}, Text("notes"))).Words, std::vector<Word>{0});
    }
    // The times were read once, at the launch.
    EXPECT_EQ(clock_reads, 1);
    // Refusals start as exceptions inside the process, so this shows that none of them ended it.
    EXPECT_TRUE(kernel.Alive(process));
}

TEST_F(Fennow_Test, AddSpecialFileWithAStreamIsRefusedAndNothingIsAdded) {
    const Launched launched = Launch(0);
    ASSERT_TRUE(launched.Success);
    const std::vector<Host_Cap> methods = Methods(launched.Caps[1], 27);
    ASSERT_EQ(methods.size(), 27u);
    Message add = With_Buffer({}, Text("null"));
    // The null stream from the same launch serves as the stream to add. The refusal must be the
    // same as in the table's case, where no cap is sent.
    add.Caps = {launched.Caps[0]};
    const Received got = Call(methods[24], std::move(add));
    EXPECT_TRUE(got.Is_Error);
    EXPECT_EQ(got.Error, Exception_Raised);
    EXPECT_EQ(Call(methods[3], With_Buffer({}, Text("null"))).Words, std::vector<Word>{0});
}

TEST_F(Fennow_Test, WithoutTheCreateEndpointRoleTheLaunchFails) {
    // The clock is still given, so the missing create-endpoint cap is the only difference from a
    // launch that works.
    const Launched launched = Launch(Clock(), false);
    EXPECT_FALSE(launched.Success);
    EXPECT_EQ(launched.Failure, "fennow: no Caps.Create_Endpoint role, so nothing can be served");
}

TEST_F(Fennow_Test, WithoutAClockBothTimesAreZero) {
    const Launched launched = Launch(0);
    ASSERT_TRUE(launched.Success);
    const std::vector<Host_Cap> methods = Methods(launched.Caps[1], 27);
    ASSERT_EQ(methods.size(), 27u);
    EXPECT_EQ(Call(methods[6], Words({})).Words, (std::vector<Word>{0, 0}));
    EXPECT_EQ(Call(methods[7], Words({})).Words, (std::vector<Word>{0, 0}));
}

// Interface requests (k, First, Count) on the directory's interface cap and on the caps of
// its parents, with the number of caps or the error each must give.
struct Interface_Case {
    const char* Name;
    // k, First and Count, in that order. Words may be left off the end; First then counts as 0 and
    // Count as 4.
    std::vector<Word> Words;
    std::size_t Caps = 0;
    Word Error = 0;
};

TEST_F(Fennow_Test, DirectoryInterfaceRequestsAndParents) {
    const Launched launched = Launch(Clock());
    ASSERT_TRUE(launched.Success);
    const Host_Cap directory = launched.Caps[1];
    // Slots run from 0 to 26, so 24 with a count of 4 gives three caps. Starting at 27 is an
    // error, while asking for no caps at all is not, and a count of 9 is cut to four.
    const std::vector<Interface_Case> cases = {
        {"no words: the first four methods", {}, 4},
        {"k alone", {0}, 4},
        {"the last three methods", {0, 24, 4}, 3},
        {"past the last method", {0, 27, 1}, 0, Invalid_Operation},
        {"no caps asked", {0, 0, 0}, 0},
        {"more than four asked", {0, 0, 9}, 4},
        {"parent 7", {7}, 0, Invalid_Operation},
        {"parent 1", {1}, 1},
        {"parent 6", {6}, 1},
    };
    for (const Interface_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Received got = Call(directory, Words(c.Words));
        EXPECT_EQ(got.Is_Error, c.Error != 0);
        EXPECT_EQ(got.Error, c.Error);
        EXPECT_EQ(got.Caps.size(), c.Caps);
    }

    // Parent 3 (Directory) is the kinded directory: 16 methods, the last Entry_Kind; its own
    // parents are Tree, Timestamped and Directory.
    const Received kinded = Call(directory, Words({3}));
    ASSERT_EQ(kinded.Caps.size(), 1u);
    // Slot 15 is the last of 16, so a request for four from there gives one cap.
    EXPECT_EQ(Call(kinded.Caps[0], Words({0, 15, 4})).Caps.size(), 1u);
    EXPECT_EQ(Call(kinded.Caps[0], Words({0, 16, 1})).Error, Invalid_Operation);
    EXPECT_EQ(Call(kinded.Caps[0], Words({3})).Caps.size(), 1u);
    EXPECT_EQ(Call(kinded.Caps[0], Words({4})).Error, Invalid_Operation);
    const std::vector<Host_Cap> kinded_methods = Methods(kinded.Caps[0], 16);
    ASSERT_EQ(kinded_methods.size(), 16u);
    EXPECT_EQ(Call(kinded_methods[0], Words({})).Words, std::vector<Word>{0});
    // Slots are counted within each view: Entry_Kind is slot 15 here but slot 25 in the
    // directory's own interface.
    EXPECT_EQ(Call(kinded_methods[15], Words({1})).Error, Exception_Raised);

    // Parent 5 (Writable_Directory) is the directory's own interface: all 27 methods.
    const Received writable = Call(directory, Words({5}));
    ASSERT_EQ(writable.Caps.size(), 1u);
    const std::vector<Host_Cap> all = Methods(writable.Caps[0], 27);
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(
        Call(all[6], Words({})).Words,
        (std::vector<Word>{static_cast<Word>(Clock_Time), static_cast<Word>(Clock_Time >> 32)}));

    // The Tree and Timestamped views read no k: any first word is a method request.
    const Received tree = Call(directory, Words({1}));
    ASSERT_EQ(tree.Caps.size(), 1u);
    // The Tree view has six methods, slots 0 to 5. Six asked from slot 0 are cut to four, and four
    // asked from slot 4 give the remaining two. The 9 in front would be refused as a parent number
    // on the directory's own cap.
    EXPECT_EQ(Call(tree.Caps[0], Words({9, 0, 6})).Caps.size(), 4u);
    EXPECT_EQ(Call(tree.Caps[0], Words({9, 4, 4})).Caps.size(), 2u);
    EXPECT_EQ(Call(tree.Caps[0], Words({0, 6, 1})).Error, Invalid_Operation);
    const Received timestamped = Call(directory, Words({2}));
    ASSERT_EQ(timestamped.Caps.size(), 1u);
    const std::vector<Host_Cap> times = Methods(timestamped.Caps[0], 2);
    ASSERT_EQ(times.size(), 2u);
    // Slot 1 of this view is Modified, which is slot 7 in the directory's own interface.
    EXPECT_EQ(
        Call(times[1], Words({})).Words,
        (std::vector<Word>{static_cast<Word>(Clock_Time), static_cast<Word>(Clock_Time >> 32)}));
}

TEST_F(Fennow_Test, NullStreamReadsEndOfFileAndTakesEveryWrite) {
    const Launched launched = Launch(0);
    ASSERT_TRUE(launched.Success);
    const Host_Cap stream = launched.Caps[0];
    const std::vector<Interface_Case> cases = {
        {"no words: Read and Write", {}, 2},
        {"the Write cap alone", {0, 1, 4}, 1},
        {"past the last method", {0, 2, 1}, 0, Invalid_Operation},
        {"parent 3", {3}, 0, Invalid_Operation},
        {"the reader", {1}, 1},
        {"the writer", {2}, 1},
    };
    for (const Interface_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Received got = Call(stream, Words(c.Words));
        EXPECT_EQ(got.Error, c.Error);
        EXPECT_EQ(got.Caps.size(), c.Caps);
    }
    const std::vector<Host_Cap> methods = Methods(stream, 2);
    ASSERT_EQ(methods.size(), 2u);
    const Host_Cap read = methods[0], write = methods[1];
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        const Received got = Call(read, With_Buffer({}, Bytes(size, 0xAA), true));
        EXPECT_FALSE(got.Is_Error);
        EXPECT_EQ(got.Words, std::vector<Word>{0});
    }
    // A read without a buffer is answered as end of file too, not refused.
    EXPECT_EQ(Call(read, Words({})).Words, std::vector<Word>{0});
    for (const std::size_t size : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        // Size 0 sends no buffer at all, rather than an empty one.
        const Received got = Call(write, size == 0 ? Words({}) : With_Buffer({}, Bytes(size, 7)));
        EXPECT_FALSE(got.Is_Error);
        EXPECT_TRUE(got.Words.empty());
    }
    // Nothing written above can be read back: the stream is still at its end.
    EXPECT_EQ(Call(read, With_Buffer({}, Bytes(16), true)).Words, std::vector<Word>{0});

    // The reader parent answers the one-method form with a Read cap that reads the same.
    const Received reader = Call(stream, Words({1}));
    ASSERT_EQ(reader.Caps.size(), 1u);
    const Received reader_methods = Call(reader.Caps[0], Words({0, 0, 1}));
    ASSERT_EQ(reader_methods.Caps.size(), 1u);
    // Read is the reader's only slot, so the write method can't be reached through this view.
    EXPECT_EQ(Call(reader.Caps[0], Words({0, 1, 1})).Error, Invalid_Operation);
    EXPECT_EQ(Call(reader_methods.Caps[0], With_Buffer({}, Bytes(8), true)).Words,
              std::vector<Word>{0});
    EXPECT_TRUE(kernel.Alive(process));
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
