// Launch manifests and their binding, as pure text: the line grammar, the binding's statuses
// and positions, its messages, and the writer's limits.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/launch/launch_manifests.hpp"
#include "library/launch/launch_manifests_bindings.hpp"

namespace {

namespace B = Vorn::Launch_Manifests::Bindings;
namespace M = Vorn::Launch_Manifests;
namespace Items = Vorn::Command_Line::Items;
using M::Entry_Kind;

// Parse_Line judges only the line at the given start, so a text with a second line is valid or not
// by its first. The last line may lack its line feed. Kind letters, unlike names, must be in lower
// case: "C Name" is refused.
TEST(Launch_Manifests, LinesAreAKindLetterABlankAndOneName) {
    struct Case {
        std::string Text;
        bool Valid;
        std::string Name;
    };
    const std::vector<Case> cases = {
        {"c\n", false, ""}, {"c x y\n", false, ""},  {"cx\n", false, ""},
        {"c x", true, "x"}, {"C Name\n", false, ""}, {"w Seed\nc x\n", true, "Seed"},
        {"\n", false, ""},  {"q name\n", false, ""}, {"l Files\n", true, "Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const B::Parsed_Line line = B::Parse_Line(c.Text, 0);
        EXPECT_EQ(line.Valid, c.Valid);
        EXPECT_EQ(B::Line_Name(c.Text, 1), c.Name);
    }
    EXPECT_EQ(B::Line_Name("w Seed\nc Story\n", 2), "Story");
    EXPECT_EQ(B::Line_Name("w Seed\n", 2), "");
    EXPECT_TRUE(B::Same_Name("Streams.Standard_Output", "STREAMS.standard_OUTPUT"));
    // The differing bytes, 0xA4 and 0x84, are 0x20 apart, just like an ASCII letter's two cases.
    // Folding by that bit without testing for A-Z would make these names equal.
    EXPECT_FALSE(B::Same_Name("N\xC3\xA4me", "N\xC3\x84me")); // only ASCII letters fold
}

// Caps, Words and Items are the counts the call claims, with the manifest itself counted in Items.
// Index is a line number or a declaration number, depending on Status.
struct Bind_Case {
    const char* Title;
    std::string Manifest;
    int Caps, Words, Items;
    B::Bind_Status Status;
    int Index;
    std::string Message;
};

TEST(Launch_Manifests, BindingReportsTheFirstThingWrong) {
    B::Declaration_Set set;
    B::Add_Declaration(set, Entry_Kind::CAP_ENTRY, "Name", false);
    B::Add_Declaration(set, Entry_Kind::CAP_ENTRY, "Root", false);
    B::Add_Declaration(set, Entry_Kind::WORD_ENTRY, "Seed", true);
    B::Add_Declaration(set, Entry_Kind::STRING_ENTRY, "Text", false);
    const std::vector<Bind_Case> cases = {
        {"bound", "c NAME\nw seed\n", 1, 1, 1, B::Bind_Status::BOUND, 0, ""},
        {"same name twice", "c A\nw a\nw Seed\n", 1, 2, 1, B::Bind_Status::REPEATED_NAME, 2,
         "a is given twice"},
        {"too few caps", "c Name\nc Root\nw Seed\n", 1, 1, 1, B::Bind_Status::BAD_MANIFEST, 2,
         "the launch call's manifest is wrong at line 2 (Root): more caps than the call sent"},
        {"too few strings", "w Seed\ns a\ns b\ns c\n", 0, 1, 3, B::Bind_Status::BAD_MANIFEST, 4,
         "the launch call's manifest is wrong at line 4 (c): more strings than the call sent"},
        {"not a line", "w Seed\nC Name\n", 0, 1, 1, B::Bind_Status::BAD_MANIFEST, 2,
         "the launch call's manifest is wrong at line 2: \"C Name\""},
        {"long bad line shown cut", "w Seed\nc " + std::string(50, 'x') + " y\n", 0, 1, 1,
         B::Bind_Status::BAD_MANIFEST, 2,
         "the launch call's manifest is wrong at line 2: \"c " + std::string(38, 'x') + "\""},
        {"wrong kind", "w Seed\nw Root\n", 0, 2, 1, B::Bind_Status::WRONG_KIND, 2,
         "Root is given as the wrong kind of value"},
        {"missing", "c Name\n", 1, 0, 1, B::Bind_Status::MISSING_ARGUMENT, 3,
         "missing argument Seed"},
        {"empty manifest", "", 0, 0, 0, B::Bind_Status::MISSING_ARGUMENT, 3,
         "missing argument Seed"},
        {"words beyond 8 do not count", "w Seed\n", 0, 12, 1, B::Bind_Status::BOUND, 0, ""},
    };
    // Word values matter only as the item counts of lists; no case here has a list, so zeros will
    // do.
    const std::array<std::uint32_t, 8> words{};
    for (const Bind_Case& c : cases) {
        SCOPED_TRACE(c.Title);
        B::Binding_Result result;
        B::Bind(set, c.Manifest, c.Caps, words, c.Words, c.Items, result);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_EQ(result.Index, c.Index);
        EXPECT_EQ(B::Message(set, c.Manifest, result), c.Message);
    }
}

TEST(Launch_Manifests, PositionsFollowEachKindsOwnOrder) {
    B::Declaration_Set set;
    B::Add_Declaration(set, Entry_Kind::STRING_ENTRY, "A", false);
    B::Add_Declaration(set, Entry_Kind::LIST_ENTRY, "Empty", false);
    B::Add_Declaration(set, Entry_Kind::LIST_ENTRY, "Two", false);
    B::Add_Declaration(set, Entry_Kind::CAP_ENTRY, "K", false);
    // Words 0 and 1 are the counts of the two lists. The third would be no valid count, but the
    // call below carries only 2 words, so it must not be looked at.
    const std::array<std::uint32_t, 8> words{0, 2, 0x8000'0000u};
    B::Binding_Result result;
    // Item 1 is the manifest, so A is item 2. Empty uses up word 0 but no item, and Two takes
    // items 3 and 4 by word 1. Caps are counted from 0: X is cap 0 and K is cap 1.
    B::Bind(set, "c X\ns a\nl empty\nl two\nc k\n", 2, words, 2, 4, result);
    ASSERT_EQ(result.Status, B::Bind_Status::BOUND);
    EXPECT_EQ(result.Entries[0].Position, 2);
    EXPECT_TRUE(result.Entries[1].Given);
    EXPECT_EQ(result.Entries[1].Count, 0);
    EXPECT_EQ(result.Entries[2].Position, 3);
    EXPECT_EQ(result.Entries[2].Count, 2);
    EXPECT_EQ(result.Entries[2].Count_Word, 1);
    EXPECT_EQ(result.Entries[3].Position, 1);
    // X has no declaration but still takes its position, so cap 0 is reported as unclaimed and K's
    // position moves on by one.
    EXPECT_TRUE(result.Unclaimed[0]);
    EXPECT_FALSE(result.Unclaimed[1]);
}

// The set is empty at first, so the limit is shown to count lines and not matches. The item count
// is one more than the number of strings because it includes the manifest.
TEST(Launch_Manifests, NinetySixLinesAtMost) {
    B::Declaration_Set set;
    std::string manifest;
    for (int i = 0; i < 96; ++i)
        manifest += "s n" + std::to_string(i) + "\n";
    const std::array<std::uint32_t, 8> words{};
    B::Binding_Result result;
    B::Bind(set, manifest, 0, words, 0, 97, result);
    EXPECT_EQ(result.Status, B::Bind_Status::BOUND);
    B::Bind(set, manifest + "s n96\n", 0, words, 0, 98, result);
    EXPECT_EQ(result.Error, B::Line_Error::TOO_MANY_LINES);
    EXPECT_EQ(B::Message(set, manifest + "s n96\n", result),
              "the launch call's manifest is wrong at line 97: too many names");
    B::Bind(set, manifest + "s\n", 0, words, 0, 98, result);
    EXPECT_EQ(result.Error, B::Line_Error::NOT_A_LINE);

    // Repeated names are accepted in declarations, so one name is enough to reach the limit of 96.
    for (int i = 0; i < 96; ++i)
        B::Add_Declaration(set, Entry_Kind::WORD_ENTRY, "d", false);
    EXPECT_THROW(B::Add_Declaration(set, Entry_Kind::WORD_ENTRY, "d", false), Vorn::Range_Error);
    B::Clear(set);
    // This name fills the 4096 characters exactly, so one more character is refused although only
    // one declaration exists. That it fits at all shows that Clear also gives back the names'
    // space.
    B::Add_Declaration(set, Entry_Kind::WORD_ENTRY, std::string(4096, 'n'), false);
    EXPECT_THROW(B::Add_Declaration(set, Entry_Kind::WORD_ENTRY, "x", false), Vorn::Range_Error);
}

TEST(Launch_Manifests, TheWriterKeepsToItsLimits) {
    M::Manifest manifest;
    // The letter, the blank and the line feed add 3 characters, so 4093 fills the manifest to
    // exactly 4096. Elements are numbered from 1, which makes 4096 the last.
    M::Add(manifest, Entry_Kind::CAP_ENTRY, std::string(4093, 'n'));
    EXPECT_EQ(M::Length(manifest), 4096u);
    EXPECT_FALSE(M::Overflowed(manifest));
    EXPECT_EQ(M::Element(manifest, 4096), '\n');
    M::Clear(manifest);
    M::Add(manifest, Entry_Kind::CAP_ENTRY, std::string(4094, 'n'));
    EXPECT_TRUE(M::Overflowed(manifest));
    // A line that does not fit leaves the manifest empty instead of cut off. Clear then takes back
    // the overflow too, as the Put further down shows.
    EXPECT_EQ(M::Length(manifest), 0u);

    M::Clear(manifest);
    M::Add(manifest, Entry_Kind::WORD_ENTRY, "Seed"); // 7 bytes: an item of 12
    std::array<std::uint8_t, 16> buffer{};
    // A filler other than 0 shows which bytes Put has touched, its zero padding included.
    buffer.fill(0xEE);
    // An unchanged position is how Put reports that the item did not fit.
    EXPECT_EQ(M::Put(manifest, buffer, 8), 8u); // 8 + 12 > 16: nothing written
    EXPECT_EQ(buffer[8], 0xEE);
    // 4 + 12 = 16 ends exactly at the end of the buffer, which is allowed. The text ends after
    // byte 14, leaving byte 15 for padding.
    EXPECT_EQ(M::Put(manifest, buffer, 4), 16u);
    EXPECT_EQ(Items::Item(std::span(buffer).subspan(4), 1, 1, 1), "w Seed\n");
    EXPECT_EQ(buffer[15], 0); // padding
}

TEST(Launch_Manifests, ItemListsFromOutsideAreReadSafely) {
    struct Case {
        std::vector<std::uint8_t> Bytes;
        int Count;
        bool Malformed;
    };
    // Counting stops at the first item that is not whole, and that alone is not malformed; only a
    // length with its top bit set is. 0x7FFFFFFF is the largest length without that bit, and
    // adding the length word to it would overflow a signed 32-bit integer.
    const std::vector<Case> cases = {
        {{}, 0, false},
        {{1, 0, 0, 0, 'a'}, 1, false},                    // padding of the last item missing
        {{5, 0, 0, 0, 'a'}, 0, false},                    // text runs past the end
        {{0, 0, 0, 0, 0, 0, 0}, 1, false},                // 3 bytes left: no length word
        {{0, 0, 0, 0x80}, 0, true},                       // top bit set
        {{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, 0, false}, // huge length
        {{2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0}, 2, false},
    };
    for (const Case& c : cases) {
        const auto count = Items::Count_Items(c.Bytes);
        EXPECT_EQ(count.Count, c.Count);
        EXPECT_EQ(count.Malformed, c.Malformed);
    }
    const std::vector<std::uint8_t> two = {1, 0, 0, 0, 'a', 0, 0, 0, 1, 0, 0, 0, 'b', 0, 0, 0};
    // The numbers are the first item of a view, the view's count and the item within the view,
    // each from 1. Item 1 of the view that starts at item 2 is therefore the second item of the
    // data.
    EXPECT_EQ(Items::Item(two, 2, 1, 1), "b");
    EXPECT_EQ(Items::Item(two, 2, 1, 2), ""); // past the view's count
    EXPECT_EQ(Items::Item(two, 2, 5, 2), ""); // past the data
}

} // namespace
