// The launch protocol on the scripted kernel: launch calls of every shape against the
// declarations of a small program, the one reply that ends it, and the launcher's side.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/launch/command_line_launch.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "library/launch/launch_calls.hpp"
#include "library/launch/launch_manifests.hpp"
#include "library/runtime/command_arguments.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/last_chance.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace L = Vorn::Command_Line::Launch;
namespace Client = Vorn::Command_Line::Launch_Client;
namespace Items = Vorn::Command_Line::Items;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Vorn::Launch_Manifests::Entry_Kind;

// The cap on which the launch as a whole is answered. It must differ from the 500, 504 and so on
// that Queue_Launch gives to the continued parts, so that Replies_On can tell the final answer
// from the answers to parts.
constexpr Cap Reply_Cap = 77;

// A launch call as a launcher sends it: manifest lines with their values.
struct Value {
    Entry_Kind Kind;
    std::string Name;
    Word Word_Value = 0;
    Cap Cap_Value = 0;
    std::vector<std::string> Strings{}; // one for a string, the items of a list
};

Value C(std::string name, Cap cap) {
    return {Entry_Kind::CAP_ENTRY, std::move(name), 0, cap};
}
Value W(std::string name, Word word) {
    return {Entry_Kind::WORD_ENTRY, std::move(name), word};
}
Value S(std::string name, std::string text) {
    return {Entry_Kind::STRING_ENTRY, std::move(name), 0, 0, {std::move(text)}};
}
Value List(std::string name, std::vector<std::string> items) {
    // A list travels in two places: its item count among the words and its items among the
    // strings. List("Files", {"a", "b"}) sends the word 2 and the strings a and b. The size must
    // stand before the move, since a braced list is evaluated from left to right and the moved
    // vector no longer has its items.
    return {Entry_Kind::LIST_ENTRY, std::move(name), static_cast<Word>(items.size()), 0,
            std::move(items)};
}

struct Call {
    std::vector<Word> Words;
    std::vector<Cap> Caps;
    std::vector<std::uint8_t> Data;
    // When true, Queue_Launch grows the buffer to 4096 bytes. When false the launcher's buffer is
    // just as long as Data, which also limits the room for a failure text.
    bool Pad = true;
};

// Lays out the launch data as one item with the manifest text, then one item for each string in
// line order. Caps and words go to their own vectors, also in line order, so the second cap line
// belongs to the second cap. W("Seed", 1) and S("Name", "n") give the manifest "w Seed\ns Name\n",
// the word 1 and the string n.
Call Encode(const std::vector<Value>& values) {
    Vorn::Launch_Manifests::Manifest manifest;
    Call call;
    std::vector<std::string> strings;
    for (const Value& v : values) {
        Vorn::Launch_Manifests::Add(manifest, v.Kind, v.Name);
        if (v.Kind == Entry_Kind::CAP_ENTRY)
            call.Caps.push_back(v.Cap_Value);
        // A list passes this test and the next one, so the kinds are tested by separate ifs and
        // not by an else chain.
        if (v.Kind == Entry_Kind::WORD_ENTRY || v.Kind == Entry_Kind::LIST_ENTRY)
            call.Words.push_back(v.Word_Value);
        if (v.Kind == Entry_Kind::STRING_ENTRY || v.Kind == Entry_Kind::LIST_ENTRY)
            strings.insert(strings.end(), v.Strings.begin(), v.Strings.end());
    }
    // The items are written into a full 4096 bytes and the rest is cut off below, so Data ends
    // right after the last item and a test can append or overwrite bytes at places it can work
    // out.
    call.Data.resize(4096);
    std::size_t position = Vorn::Launch_Manifests::Put(manifest, call.Data, 0);
    for (const std::string& s : strings)
        EXPECT_TRUE(Items::Append_Item(call.Data, position, s));
    call.Data.resize(position);
    return call;
}

void Set_Flag_On(Invocation_Record& r, Invocation_Flag flag) {
    Vorn::Invocation::Set_Flag(r, flag);
}

// Queues the call as the launch endpoint delivers it: caps four to a part, every part but the
// last CONTINUED, each followed by the empty answer the kernel gives to the program's reply
// (and to the deletion of each cap past the 64th). The launch data travels in a buffer of at
// least 4096 bytes, as a launcher sends it, unless the call says otherwise.
void Queue_Launch(const Call& call, Cap reply_cap = Reply_Cap, bool writable = true) {
    std::size_t next = 0;
    // Tells how many of the next count caps lie past the 64th. With 70 caps the part that starts
    // at 64 gives 68 - 64 = 4 and the last one, from 68, gives 70 - 68 = 2. The part from 60 ends
    // at 64 and gives 0.
    const auto deletions = [&](std::size_t count) {
        const std::size_t before = next, after = next + count;
        return after <= 64 ? 0 : after - std::max<std::size_t>(before, 64);
    };
    // Strictly more than 4, so that a full last group goes with the words and the data: 8 caps
    // make one continued part and a last call with 4. Without caps the loop is skipped and a
    // single call is queued.
    while (call.Caps.size() - next > 4) {
        Fake::Reply part;
        part.Caps.assign(call.Caps.begin() + static_cast<long>(next),
                         call.Caps.begin() + static_cast<long>(next) + 4);
        // Each part gets its own reply cap, numbered by its first cap (500, 504, 508), so a test
        // can check that this very part was answered.
        part.Reply_Cap = 500 + static_cast<Cap>(next);
        part.Edit = [](Invocation_Record& r) { Set_Flag_On(r, Invocation_Flag::CONTINUED); };
        Fake::Queue(part);
        // The count must match the program's kernel entries one for one. A missing or surplus
        // empty answer would shift the queue, and the next part would be taken as the answer to
        // something else.
        Fake::Queue_Empty(deletions(4) + 1);
        next += 4;
    }
    Fake::Reply last;
    last.Caps.assign(call.Caps.begin() + static_cast<long>(next), call.Caps.end());
    last.Words = call.Words;
    last.Buffer = call.Data;
    // Padding just grows the buffer. Data that is already longer, such as the 5000 bytes of one
    // test, is delivered at its full length.
    if (call.Pad && last.Buffer->size() < 4096)
        last.Buffer->resize(4096, 0);
    last.Reply_Cap = reply_cap;
    if (writable)
        last.Edit = [](Invocation_Record& r) { Set_Flag_On(r, Invocation_Flag::WRITABLE_BUFFER); };
    Fake::Queue(last);
    // No answer is queued for the final reply here, just those for the caps past the 64th.
    Fake::Queue_Empty(deletions(call.Caps.size() - next));
}

// The records that entered the kernel as replies on the cap.
std::vector<Fake::Entry> Replies_On(Cap cap) {
    std::vector<Fake::Entry> found;
    for (const auto& e : Fake::Entries())
        if (Vorn::Invocation::Has_Flag(e.Record, Invocation_Flag::REPLY) &&
            e.Record.Capability == cap)
            found.push_back(e);
    return found;
}

// Keeps the order of the deletions and any repeats, so comparing with an exact list also catches a
// cap that is deleted twice.
std::vector<Cap> Deleted_Caps() {
    std::vector<Cap> found;
    for (const auto& e : Fake::Entries())
        if (e.Record.Control == Vorn::Invocation::Delete_Control)
            found.push_back(e.Record.Capability);
    return found;
}

std::vector<Word> Words_Of(const Invocation_Record& r) {
    std::vector<Word> words;
    Vorn::Invocation::For_Each_Sent_Word(r, [&](Word w) { words.push_back(w); });
    return words;
}

// Keeps the places of the caps: an empty slot before a used one shows up as 0, as in {0, 31}.
std::vector<Cap> Caps_Of(const Invocation_Record& r) {
    std::vector<Cap> caps;
    for (int i = 0; i < Vorn::Invocation::Sent_Cap_Count(r); ++i)
        caps.push_back(r.Caps[static_cast<std::size_t>(i)]);
    return caps;
}

class Launch : public ::testing::Test {
  protected:
    // The tests that loop over cases call this again for each case, so it has to undo whatever a
    // case leaves behind: queued replies, declarations, the bound call and the exit status.
    void SetUp() override {
        Fake::Reset();
        // A filler that is neither zero nor text, so bytes that nobody wrote can't pass for
        // cleared ones.
        buffer.fill(0xEE);
        Fake::Set_Default_Buffer(buffer);
        L::Initialize();
        call = L::Launch_Call{};
        Vorn::Command_Arguments::Set_Exit_Status(0);
    }

    // The declarations of a small program: two roles, then its arguments.
    static void Declare_Program() {
        // Caps, words and strings have slot numbers of their own, which is why 0, 1 and 2 recur.
        // The strings start at slot 1. Files uses word slot 3 for its count and string slot 3 for
        // its first item, so it has to come after the other strings: its items run on into slots
        // 4, 5 and up.
        L::Declare_Cap("Streams.Standard_Output", 0, false);
        L::Declare_Cap("Caps.Create_Endpoint", 1, false);
        L::Declare_Natural("Seed", 0);
        L::Declare_Boolean("Rooms", 1, false);
        L::Declare_Natural_Default("Depth", 2, 5);
        L::Declare_String("Name", 1);
        L::Declare_String_Default("Greeting", 2, "hello");
        L::Declare_Cap("Story", 2, true);
        L::Declare_List("Files", 3, 3);
    }

    // Runs the program's start the way its generated main does: a failure that escapes goes to
    // the last-chance handler with its text (which would then end the process with status 1).
    static std::optional<int> Run(const std::function<void()>& body) {
        // Catches everything, because the failure text is taken from the exception in flight,
        // whatever its type. The status 1 is returned and not acted on, so the test goes on and
        // can look at the reply. A body that ends normally gives nullopt.
        try {
            body();
        } catch (...) {
            // The text is a view that may point into this array, so the array has to live until
            // the handler has returned.
            std::array<char, 4096> scratch{};
            const std::string_view text = Vorn::Last_Chance::Failure_Text(scratch);
            if (auto handler = Vorn::Last_Chance::Handler())
                handler(text);
            return 1;
        }
        return std::nullopt;
    }

    // The failure text the launcher got, or nullopt when it got no failure.
    std::optional<std::string> Failure_Text() {
        // A failure reply has 1 as its first word and the length of the text as its second, while
        // the text itself lies at the start of the launcher's buffer. Exactly one reply must
        // exist: none or two give nullopt, as does a first word other than 1. A reply without a
        // length gives an empty text, which is not the same as nullopt.
        auto replies = Replies_On(Reply_Cap);
        if (replies.size() != 1)
            return std::nullopt;
        auto words = Words_Of(replies[0].Record);
        if (words.empty() || words[0] != 1)
            return std::nullopt;
        if (words.size() < 2)
            return std::string();
        return std::string(reinterpret_cast<const char*>(buffer.data()), words[1]);
    }

    // Twice the 4096 bytes that a launch uses, so a test can deliver more than that and see where
    // reading stops.
    std::array<std::uint8_t, 8192> buffer{};
    L::Launch_Call call{};
};

struct Bind_Case {
    const char* Title;
    std::vector<Value> Values;
    const char* Failure; // nullptr: binds
};

TEST_F(Launch, CallsBindByNameOrFailWithTheReason) {
    // The first three names differ in case from their declarations, so each case built on this
    // list also checks that case doesn't matter.
    const std::vector<Value> good = {C("streams.standard_output", 40), W("SEED", 42),
                                     S("name", "Ada"), C("Story", 41)};
    // The extra lines go after the good ones. A second Name is therefore the later line, and the
    // failure quotes its spelling, NAME.
    auto with = [&](std::vector<Value> extra) {
        auto values = good;
        values.insert(values.end(), extra.begin(), extra.end());
        return values;
    };
    // Failure texts are compared in full. In the case of the bad line, the control character at
    // the end of the name comes back as a question mark, so what reaches the launcher stays
    // printable.
    const std::vector<Bind_Case> cases = {
        {"all given, names in any case", good, nullptr},
        {"missing required word", {S("Name", "x"), C("Story", 1)}, "missing argument Seed"},
        {"missing required cap", {W("Seed", 1), S("Name", "x")}, "missing argument Story"},
        {"given twice", with({S("NAME", "again")}), "NAME is given twice"},
        {"wrong kind",
         {W("Seed", 1), S("Name", "x"), W("Story", 3)},
         "Story is given as the wrong kind of value"},
        {"bad line",
         {W("Seed", 1), {Entry_Kind::CAP_ENTRY, "Two words\x01", 0, 9}},
         "the launch call's manifest is wrong at line 2: \"c Two words?\""},
        {"list", with({List("Files", {"a", "b"})}), nullptr},
        {"unclaimed cap", with({C("Extra", 55)}), nullptr},
    };
    for (const Bind_Case& c : cases) {
        SCOPED_TRACE(c.Title);
        SetUp();
        Declare_Program();
        Queue_Launch(Encode(c.Values));
        auto status = Run([&] { L::Receive_Launch_Call(call); });
        if (c.Failure != nullptr) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(Failure_Text(), std::string(c.Failure));
            continue;
        }
        // Stops the test here if the call did not bind, since the checks below would then read
        // slots that were not filled.
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(L::Cap_Of(call, 0), 40u);
        EXPECT_EQ(L::Cap_Of(call, 1), 0u); // not given
        EXPECT_EQ(L::Cap_Of(call, 2), 41u);
        // Stays 3 whether two caps were sent or, with Extra, three: the slot left empty counts and
        // the unclaimed cap does not.
        EXPECT_EQ(call.Cap_Count, 3);
        EXPECT_EQ(L::Natural_Word(call, 0), 42u);
        EXPECT_FALSE(L::Boolean_Word(call, 1));
        EXPECT_EQ(L::Natural_Word(call, 2), 5u); // the default
        EXPECT_EQ(L::String_Item(call, 1), "Ada");
        EXPECT_EQ(L::String_Item(call, 2), "hello");
        // Binding sends no answer. The reply cap is kept for Finish or Fail, so a reply at this
        // point would end the launch too early.
        EXPECT_TRUE(Replies_On(Reply_Cap).empty());
    }
}

TEST_F(Launch, ListItemsFollowTheStringsOfEarlierSlots) {
    Declare_Program();
    // The strings arrive as n, a, bc. Name takes slot 1, Greeting keeps its default in slot 2, and
    // the items of Files land in slots 3 and 4 with the count 2 in word slot 3.
    Queue_Launch(Encode({W("Seed", 1), S("Name", "n"), List("Files", {"a", "bc"}), C("Story", 3)}));
    L::Receive_Launch_Call(call);
    EXPECT_EQ(L::Natural_Word(call, 3), 2u);
    auto files = L::List_Items(call, 3, 3);
    ASSERT_EQ(Vorn::Command_Line::Count(files), 2);
    EXPECT_EQ(Vorn::Command_Line::Item(files, 1), "a");
    EXPECT_EQ(Vorn::Command_Line::Item(files, 2), "bc");
    EXPECT_EQ(L::String_Item(call, 4), "bc");
    // A slot past the last string reads as an empty text and raises nothing.
    EXPECT_EQ(L::String_Item(call, 5), "");
}

TEST_F(Launch, CapsThatNoDeclarationClaimsAreDeleted) {
    Declare_Program();
    Call sent = Encode({W("Seed", 1), S("Name", "n"), C("Extra", 55), C("Story", 41)});
    sent.Caps.push_back(66); // sent but named by no line: kept out of the slots, not deleted
    Queue_Launch(sent);
    L::Receive_Launch_Call(call);
    EXPECT_EQ(Deleted_Caps(), std::vector<Cap>{55});
    // Story is the second cap line and so takes the second cap. An unclaimed line still uses up
    // its cap; if it didn't, Story would get 55.
    EXPECT_EQ(L::Cap_Of(call, 2), 41u);
}

TEST_F(Launch, MoreThanSixtyFourCapsAreRefusedAfterEveryPartIsAnswered) {
    Declare_Program();
    Call sent = Encode({W("Seed", 1), S("Name", "n")});
    // These caps have no manifest lines, so the refusal comes from their number alone. The values
    // 1001 to 1070 show the position of each cap in the deletions below.
    for (Cap c = 1; c <= 70; ++c)
        sent.Caps.push_back(1000 + c);
    Queue_Launch(sent);
    EXPECT_EQ(Run([&] { L::Receive_Launch_Call(call); }), 1);
    std::vector<Cap> expected;
    for (Cap c = 65; c <= 70; ++c)
        expected.push_back(1000 + c);
    EXPECT_EQ(Deleted_Caps(), expected);
    // 70 caps make 17 continued parts of 4 and a last call with 2. Each part must get its one
    // plain answer even though the call is refused, because the launcher waits for that answer
    // before it sends the next part. The failure text goes out on the final reply cap.
    for (Cap part = 0; part < 17; ++part) {
        auto answers = Replies_On(500 + part * 4);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].Record.Control, Vorn::Invocation::Reply_Control);
    }
    EXPECT_EQ(Failure_Text(), std::string("the launch call has more than 64 caps"));
}

TEST_F(Launch, OutsideDataIsRefusedWithAClearText) {
    struct Data_Case {
        const char* Title;
        std::function<void(Call&)> Spoil;
        const char* Failure;
    };
    const std::vector<Data_Case> cases = {
        {"a length word with the top bit set",
         [](Call& c) {
             // Words are stored low byte first, so these bytes are the length 0x80000000, placed
             // where the next item would start.
             c.Data.insert(c.Data.end(), {0, 0, 0, 0x80});
         },
         "the launch data is malformed"},
        {"a string that runs past the data",
         [](Call& c) {
             // The item after the manifest claims 5000 bytes.
             const std::size_t at = Items::Item_Size(c.Data[0]);
             // 0x1388 is 5000, stored low byte first over the length 4 of "name"; the two high
             // bytes are zero already. Taking Data[0] alone as the manifest's length works because
             // its 22 characters fit in one byte, and the item after it then starts at 4 + 24 =
             // 28.
             c.Data[at] = 0x88;
             c.Data[at + 1] = 0x13;
         },
         "the launch call's manifest is wrong at line 2 (Name): more strings than the call sent"},
        {"more words named than sent", [](Call& c) { c.Words.clear(); },
         "the launch call's manifest is wrong at line 1 (Seed): more words than the call sent"},
        {"more caps named than sent", [](Call& c) { c.Caps.clear(); },
         "the launch call's manifest is wrong at line 3 (Story): more caps than the call sent"},
        {"no launch data at all", [](Call& c) { c.Data.clear(); }, "missing argument Seed"},
    };
    for (const Data_Case& c : cases) {
        SCOPED_TRACE(c.Title);
        SetUp();
        Declare_Program();
        Call sent = Encode({W("Seed", 1), S("Name", "name"), C("Story", 4)});
        // Spoiling comes after encoding and before padding. The case that clears the data
        // therefore delivers 4096 zeros beside its word and caps: nothing is named, and the first
        // required argument is reported as missing.
        c.Spoil(sent);
        Queue_Launch(sent);
        EXPECT_EQ(Run([&] { L::Receive_Launch_Call(call); }), 1);
        EXPECT_EQ(Failure_Text(), std::string(c.Failure));
    }
}

TEST_F(Launch, OnlyTheFirst4096BytesOfLaunchDataCount) {
    L::Declare_String("Name", 1);
    // The default does not help here: a manifest line that names Tail promises a string, and a
    // promise that isn't kept is an error, not a missing argument.
    L::Declare_String_Default("Tail", 2, "none");
    // 5000 bytes arrive; the second string's item ends past byte 4096, so it is not counted.
    Call sent;
    sent.Data.resize(5000, 0);
    Vorn::Launch_Manifests::Manifest m;
    Vorn::Launch_Manifests::Add(m, Entry_Kind::STRING_ENTRY, "Name");
    Vorn::Launch_Manifests::Add(m, Entry_Kind::STRING_ENTRY, "Tail");
    // The manifest takes 4 + 16 bytes, the string n takes 4 + 4, and the 4070 characters take 4 +
    // 4072. The last item thus starts at 28 and ends at 4104, 8 bytes past the limit.
    std::size_t position = Vorn::Launch_Manifests::Put(m, sent.Data, 0);
    ASSERT_TRUE(Items::Append_Item(sent.Data, position, "n"));
    ASSERT_TRUE(Items::Append_Item(sent.Data, position, std::string(4070, 't')));
    ASSERT_GT(position, 4096u);
    Queue_Launch(sent);
    EXPECT_EQ(Run([&] { L::Receive_Launch_Call(call); }), 1);
    EXPECT_EQ(Failure_Text(),
              std::string("the launch call's manifest is wrong at line 2 (Tail): more strings "
                          "than the call sent"));
}

TEST_F(Launch, AWordWithTheTopBitSetBindsButIsNoNatural) {
    L::Declare_Natural("Seed", 0);
    // The word is the first value that a signed 32-bit integer can't hold. Binding accepts it, and
    // the check comes when the word is read as a natural, so a program that reads it as a boolean
    // still gets true.
    Queue_Launch(Encode({W("Seed", 0x8000'0000u)}));
    L::Receive_Launch_Call(call);
    EXPECT_TRUE(L::Boolean_Word(call, 0));
    EXPECT_THROW(L::Natural_Word(call, 0), Vorn::Range_Error);
}

TEST_F(Launch, WithoutAReplyCapNothingIsEverAnswered) {
    Declare_Program();
    // Seed and Story are missing, so the start fails and the last-chance handler runs. With a
    // reply cap of 0 it has nowhere to send the text and must not enter the kernel with a reply.
    Queue_Launch(Encode({S("Name", "n")}), 0);
    EXPECT_EQ(Run([&] { L::Receive_Launch_Call(call); }), 1);
    for (const auto& e : Fake::Entries())
        EXPECT_FALSE(Vorn::Invocation::Has_Flag(e.Record, Invocation_Flag::REPLY));
}

TEST_F(Launch, DeclarationLimitsRaiseTheirMessages) {
    // Catches just Range_Error; any other exception leaves the lambda and fails the test.
    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const Vorn::Range_Error& e) {
            return e.what();
        }
        return "no error";
    };
    // Cap slots run from 0 to 63, so slot 64 is refused even though no other cap has been
    // declared.
    EXPECT_EQ(message([] { L::Declare_Cap("Far", 64, false); }), "too many caps declared");
    // The 96 names share word slot 0, so what runs out is the table of declarations and not the
    // slots.
    for (int i = 0; i < 96; ++i)
        L::Declare_Boolean("B" + std::to_string(i), 0, false);
    EXPECT_EQ(message([] { L::Declare_Boolean("B96", 0, false); }), "too many launch declarations");

    // Empties the full table; otherwise the next declaration would fail for that reason before its
    // default was looked at.
    L::Initialize();
    EXPECT_EQ(message([] { L::Declare_String_Default("Long", 1, std::string(1025, 'x')); }),
              "string defaults too long");
    // The 1024 bytes for defaults are shared by all declarations. The 1025 characters refused
    // above used none of them, so this text fills them exactly. An empty default still goes in,
    // and a single further character does not.
    L::Declare_String_Default("Full", 1, std::string(1024, 'x'));
    L::Declare_String_Default("Empty", 2, "");
    EXPECT_EQ(message([] { L::Declare_String_Default("More", 3, "y"); }),
              "string defaults too long");
    EXPECT_EQ(message([] { L::Declare_String("Zero", 0); }) != "no error", true);
    EXPECT_EQ(message([] { L::Declare_Natural("Minus", -1); }) != "no error", true);
}

class Launch_Reply : public Launch {
  protected:
    // Leaves the fixture with a bound call whose reply cap is still unanswered, which is where the
    // reply tests start. A test that loops must call SetUp first, or Seed would be declared twice.
    void Receive() {
        L::Declare_Natural("Seed", 0);
        Queue_Launch(Encode({W("Seed", 9)}));
        L::Receive_Launch_Call(call);
    }
};

TEST_F(Launch_Reply, ANonZeroExitStatusIsTheFailureText) {
    for (int status : {2, -1}) {
        SetUp();
        Receive();
        Vorn::Command_Arguments::Set_Exit_Status(status);
        L::Finish(call);
        auto replies = Replies_On(Reply_Cap);
        ASSERT_EQ(replies.size(), 1u);
        // The number brings its own first character, a blank or a minus sign, so -1 follows the
        // word status directly. Both texts are 13 characters long, and that is the second word of
        // the reply.
        const std::string text = status == 2 ? "exit status 2" : "exit status-1";
        EXPECT_EQ(Words_Of(replies[0].Record),
                  (std::vector<Word>{1, static_cast<Word>(text.size())}));
        EXPECT_EQ(Failure_Text(), text);
    }
}

TEST_F(Launch_Reply, SuccessCarriesResultsAndOnlyTheProgramsItems) {
    Receive();
    L::Set_Result_Cap(call, 1, 31);
    L::Set_Result_Cap(call, 4, 99); // no such result cap: ignored
    L::Set_Result_Natural(call, 2, 7);
    L::Set_Result_Boolean(call, 8, true); // ignored
    L::Add_Result_Item(call, "one");
    L::Finish(call);
    auto replies = Replies_On(Reply_Cap);
    ASSERT_EQ(replies.size(), 1u);
    // The first word 0 means success, and result n travels as word n. Result 1 was not set and is
    // sent as 0 to keep 7 in its place.
    EXPECT_EQ(Words_Of(replies[0].Record), (std::vector<Word>{0, 0, 7}));
    // Result caps are counted from 0, so the unset one in front is sent as 0 and 31 stays at place
    // 1.
    EXPECT_EQ(Caps_Of(replies[0].Record), (std::vector<Cap>{0, 31}));
    // The launcher's buffer held its launch data: after the reply it holds the one item and
    // zeros, so it reads no item 2.
    std::span<const std::uint8_t> reply_data(buffer.data(), 4096);
    EXPECT_EQ(Items::Item(reply_data, 1, 100, 1), "one");
    EXPECT_EQ(Items::Item(reply_data, 1, 100, 2), "");
    // "one" takes a length word and 4 padded bytes, so the zeros have to begin at byte 8. The
    // check ends at 4096, the length of the launcher's buffer; the fixture's filler lies beyond
    // it.
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 8, buffer.begin() + 4096, [](auto b) { return b == 0; }));

    L::Finish(call); // answered already: nothing more is sent
    L::Fail("late");
    EXPECT_EQ(Replies_On(Reply_Cap).size(), 1u);
}

TEST_F(Launch_Reply, ReplyItemsThatDoNotFitFailTheLaunch) {
    Receive();
    // This item takes 4004 bytes. The next would need 204 more and end at 4208, past 4096. The
    // third would end at 4012 and fit, so once an item has been refused the later ones must be
    // refused too, and Finish sends the failure in place of a partial result.
    L::Add_Result_Item(call, std::string(4000, 'a'));
    L::Add_Result_Item(call, std::string(200, 'b')); // does not fit
    L::Add_Result_Item(call, "c");                   // would fit, but would be read as item 2
    L::Finish(call);
    EXPECT_EQ(Failure_Text(), std::string("the launch reply's items do not fit in 4096 bytes"));
}

TEST_F(Launch_Reply, TheLastChanceReplySendsWhatStandardOutputHeldFirst) {
    L::Declare_Cap("Streams.Standard_Output", 0, false);
    Queue_Launch(Encode({C("Streams.Standard_Output", 40)}));
    L::Receive_Launch_Call(call);
    // Ties the role to cap slot 0, again whatever the case of its name, so that standard output
    // writes to cap 40.
    L::Bind_Role(call, "STREAMS.standard_output", 0);
    const char words[] = "last words";
    Vorn::Crtl::Stdio::fwrite(words, 1, sizeof words - 1,
                              Vorn::Crtl::Stdio::Standard_Output_Stream);
    // The text written above has no line end. It must be sent before the reply, because the
    // launcher may take the reply as the end of the program's output.
    EXPECT_EQ(Run([] { throw Vorn::Last_Chance::Failed("it broke"); }), 1);
    EXPECT_EQ(Failure_Text(), std::string("it broke"));
    // Places are counted from 1, so 0 means that no entry was found. Each ends up as the last
    // entry on its cap, so the comparison covers the output as a whole.
    std::size_t written = 0, replied = 0;
    for (std::size_t i = 0; i < Fake::Entries().size(); ++i) {
        const auto& e = Fake::Entries()[i];
        if (e.Record.Capability == 40)
            written = i + 1;
        if (e.Record.Capability == Reply_Cap)
            replied = i + 1;
    }
    // Stops the test if nothing was written, because written - 1 is used as an index below.
    ASSERT_NE(written, 0u);
    EXPECT_LT(written, replied);
    const auto& out = Fake::Entries()[written - 1].Buffer;
    EXPECT_EQ(std::string(out.begin(), out.end()), "last words"); // no line end added
}

TEST_F(Launch_Reply, AFailureTextIsCutToTheLaunchersBuffer) {
    for (bool writable : {true, false}) {
        SetUp();
        L::Declare_Natural("Seed", 0);
        // "w Seed\n" is 7 characters, padded to 8 and preceded by its 4-byte length.
        Call sent = Encode({W("Seed", 1)}); // 12 bytes of launch data
        sent.Pad = false;
        Queue_Launch(sent, Reply_Cap, writable);
        L::Receive_Launch_Call(call);
        L::Fail("no room for all of this");
        auto replies = Replies_On(Reply_Cap);
        ASSERT_EQ(replies.size(), 1u);
        // Without a writable buffer there is no place for a text, so the reply is the failure word
        // alone, with no length.
        if (!writable) {
            EXPECT_EQ(Words_Of(replies[0].Record), std::vector<Word>{1});
            continue;
        }
        // The length in the reply is that of the cut text, not of the whole one, so the launcher
        // doesn't read past its 12 bytes.
        EXPECT_EQ(Words_Of(replies[0].Record), (std::vector<Word>{1, 12}));
        EXPECT_EQ(Failure_Text(), std::string("no room for "));
    }
}

// The launcher's side.
class Launcher : public ::testing::Test {
  protected:
    void SetUp() override { Fake::Reset(); }
    // Answers the launch with the words and the bytes written into the launcher's buffer.
    static void Answer(std::vector<Word> words, std::vector<std::uint8_t> bytes = {},
                       std::vector<Cap> caps = {}) {
        // Has to be called before Launch, which takes the queued reply when it enters the kernel.
        // Empty bytes leave the buffer unset, so the launcher's own buffer isn't written.
        Fake::Reply reply;
        reply.Words = std::move(words);
        reply.Caps = std::move(caps);
        if (!bytes.empty())
            reply.Buffer = std::move(bytes);
        Fake::Queue(reply);
    }
    Client::Launch_Request request{};
};

std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST_F(Launcher, LaunchSendsNamedValuesAsLaunchData) {
    Client::Start(request, 9);
    Client::Add_Cap(request, "Streams.Standard_Output", 20);
    // An optional cap of 0 adds neither a cap nor a manifest line; the manifest below has no
    // Story.
    Client::Add_Optional_Cap(request, "Story", 0);
    Client::Add_Natural(request, "Seed", 42);
    Client::Add_Boolean(request, "Rooms", true);
    Client::Add_String(request, "Name", "Ada");
    std::array<std::uint8_t, 64> list{};
    std::size_t at = 0;
    Items::Append_Item(list, at, "x");
    Items::Append_Item(list, at, "yz");
    // The view covers items 1 to 2 of the 16 bytes written above. The request sends their number
    // as a word and copies the items in after Ada.
    Client::Add_List(request, "Files", {list.data(), at, 1, 2});
    std::vector<std::uint8_t> reply_data(16, 0);
    std::size_t reply_at = 0;
    Items::Append_Item(reply_data, reply_at, "made");
    Answer({0, 5}, reply_data, {71, 72});
    Client::Launch(request);

    const auto& sent = Fake::Entries().back();
    EXPECT_EQ(sent.Record.Capability, 9u);
    // In the order of their lines: Seed, Rooms as 1 for true, and the item count of Files.
    EXPECT_EQ(Words_Of(sent.Record), (std::vector<Word>{42, 1, 2}));
    EXPECT_EQ(Caps_Of(sent.Record), std::vector<Cap>{20});
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(sent.Record, Invocation_Flag::WRITABLE_BUFFER));
    // The items need far less, but the whole buffer is sent as writable, because the reply's items
    // or failure text come back in it.
    ASSERT_EQ(sent.Buffer.size(), 4096u);
    const auto items = Items::Count_Items(sent.Buffer);
    EXPECT_FALSE(items.Malformed);
    EXPECT_EQ(Items::Item(sent.Buffer, 1, items.Count, 1),
              "c Streams.Standard_Output\nw Seed\nw Rooms\ns Name\nl Files\n");
    EXPECT_EQ(Items::Item(sent.Buffer, 1, items.Count, 2), "Ada");
    EXPECT_EQ(Items::Item(sent.Buffer, 1, items.Count, 3), "x");
    EXPECT_EQ(Items::Item(sent.Buffer, 1, items.Count, 4), "yz");

    // Word 0 of the reply is the status, so result 1 is the 5. Results that the reply doesn't
    // carry read as 0, for words and caps alike.
    EXPECT_EQ(Client::Result_Natural(request, 1), 5);
    EXPECT_EQ(Client::Result_Natural(request, 2), 0);
    EXPECT_EQ(Client::Result_Cap(request, 1), 72u);
    EXPECT_EQ(Client::Result_Cap(request, 3), 0u);
    EXPECT_EQ(Client::Result_Item(1), "made");
}

TEST_F(Launcher, SixtyFourCapsGoInSixteenPartsAndASixtyFifthIsRefused) {
    Client::Start(request, 9);
    for (Cap c = 1; c <= 64; ++c)
        Client::Add_Cap(request, "C" + std::to_string(c), c);
    try {
        Client::Add_Cap(request, "C65", 65);
        FAIL() << "no error";
    } catch (const Vorn::Range_Error& e) {
        EXPECT_STREQ(e.what(), "too many caps in a launch call");
    }
    // Launch enters the kernel 16 times. The first 15 entries are continued parts and get empty
    // answers, so the real reply has to be queued last.
    Fake::Queue_Empty(15);
    Answer({0});
    Client::Launch(request);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(Vorn::Invocation::Has_Flag(entries[i].Record, Invocation_Flag::CONTINUED),
                  i < 15);
        EXPECT_EQ(Caps_Of(entries[i].Record).size(), 4u);
    }
}

TEST_F(Launcher, LimitsAreRefusedBeforeAnythingIsAdded) {
    Client::Start(request, 9);
    // A call carries at most 8 words. Booleans use one each and so does a list for its count, so
    // even an empty list is refused once the 8 are taken.
    for (int i = 0; i < 8; ++i)
        Client::Add_Natural(request, "W" + std::to_string(i), i);
    EXPECT_THROW(Client::Add_Boolean(request, "W8", true), Vorn::Range_Error);
    EXPECT_THROW(Client::Add_List(request, "L", {}), Vorn::Range_Error);

    Client::Start(request, 9);
    Client::Add_String(request, "Big", std::string(4000, 'b'));
    // The first string took 4004 bytes and this one would end at 4108. The refusal must come
    // before the manifest line is added, or the line would name a string that isn't there.
    EXPECT_THROW(Client::Add_String(request, "More", std::string(100, 'm')), Vorn::Range_Error);
    Answer({0});
    Client::Launch(request); // the refused string left no manifest line behind
    const auto& sent = Fake::Entries().back();
    const auto items = Items::Count_Items(sent.Buffer);
    EXPECT_EQ(Items::Item(sent.Buffer, 1, items.Count, 1), "s Big\n");

    // A manifest of 4092 characters fits with no strings; 4093 do not.
    for (std::size_t length : {4092u, 4093u}) {
        Client::Start(request, 9);
        // The line adds "c ", and a line end to the name, which makes length characters. 4092 and
        // the length word fill 4096 exactly. 4093 are padded to 4096 and would need 4100, which is
        // found when Launch puts the data together, not when the cap is added.
        Client::Add_Cap(request, std::string(length - 3, 'n'), 1);
        Answer({0});
        if (length == 4092)
            EXPECT_NO_THROW(Client::Launch(request));
        else
            EXPECT_THROW(Client::Launch(request), Vorn::Range_Error);
    }
}

TEST_F(Launcher, AFailedLaunchRaisesWhatWentWrong) {
    struct Case {
        Fake::Reply Reply;
        std::string Message;
    };
    Fake::Reply refused;
    refused.Error = 1;
    Fake::Reply no_words;
    Fake::Reply no_text;
    no_text.Words = {1};
    Fake::Reply text;
    // 13 is the length of "exit status 3". The buffer holds more, and the words after it must not
    // turn up in the message.
    text.Words = {1, 13};
    text.Buffer = Bytes("exit status 3 and more");
    const std::vector<Case> cases = {{refused, "launch call failed"},
                                     {no_words, "not a launch reply"},
                                     {no_text, "command failed"},
                                     {text, "exit status 3"}};
    for (const Case& c : cases) {
        Client::Start(request, 9);
        Client::Add_Natural(request, "Seed", 1);
        Fake::Queue(c.Reply);
        try {
            Client::Launch(request);
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const Vorn::Interfaces::Objects::Invocation_Error& e) {
            EXPECT_EQ(e.what(), c.Message);
        }
    }
}

TEST(Launch_Calls, HandBuiltCallsCarryTheirManifestOrAreNotSent) {
    Fake::Reset();
    Invocation_Record record;
    Vorn::System_Calls::Initialize_Send(record, 5);
    // The names collected so far are shared by all hand-built calls, so they have to be cleared
    // before each one, or this manifest would start with lines of the call before.
    Vorn::Launch_Calls::Clear();
    Vorn::Launch_Calls::Send_Cap(record, "Streams.Standard_Output", 3);
    Vorn::Launch_Calls::Send_Word(record, "Seed", 8);
    // Comes after the last value, because it attaches the lines gathered up to now as the record's
    // data.
    Vorn::Launch_Calls::Send_Manifest(record);
    EXPECT_FALSE(Vorn::Invocation::Failed(record));
    EXPECT_FALSE(Vorn::Invocation::Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER));
    std::span<const std::uint8_t> data(
        reinterpret_cast<const std::uint8_t*>(std::uintptr_t{record.Buffer_Address}),
        record.Buffer_Length);
    EXPECT_EQ(Items::Item(data, 1, 1, 1), "c Streams.Standard_Output\nw Seed\n");

    // A manifest that overflowed would launch with no names: the record is marked instead.
    Vorn::System_Calls::Initialize_Send(record, 5);
    Vorn::Launch_Calls::Clear();
    // Each line is 33 characters, so 200 of them make 6600, far more than 4096.
    for (int i = 0; i < 200; ++i)
        Vorn::Launch_Calls::Add(Entry_Kind::CAP_ENTRY, std::string(30, 'n'));
    Vorn::Launch_Calls::Send_Manifest(record);
    EXPECT_EQ(Vorn::Invocation::Error_Code(record),
              static_cast<std::uint32_t>(Vorn::Invocation::Error_Kind::BUFFER_TOO_SMALL));
    // A record that is already marked as failed must not enter the kernel. The first record was
    // not invoked either, so no entry at all may be found.
    Vorn::System_Calls::Invoke_Capability(record);
    EXPECT_TRUE(Fake::Entries().empty());
}

} // namespace
