// The typed confirmation and the boot command line's words.
#include <gtest/gtest.h>

#include <cstring>

#include "programs/restore/command_line.hpp"
#include "programs/restore/confirmation.hpp"

namespace Restore_Tests {
namespace {

using Restore::Confirmation::Effect;
using Restore::Confirmation::Line;

// Set-1 make codes of the letters restore maps, with a release after each.
std::vector<std::uint8_t> Typing(const std::string& text) {
    // Each character becomes a press and its release, so 'e' (make code 18) gives 18 and 146.
    std::vector<std::uint8_t> codes;
    for (char c : text) {
        std::uint8_t code = 0;
        // Make codes lie below 128, because bit 7 marks a release. The search does not stop at a
        // match, so if two keys gave the same character the higher code would be used.
        for (std::uint8_t candidate = 0; candidate < 128; ++candidate) {
            if (Restore::Confirmation::Character_Of(candidate) == c)
                code = candidate;
        }
        // Code 0 doubles as "no key found". The check does not end the test; it names the
        // character and the 0 is still pushed.
        EXPECT_NE(code, 0) << c;
        codes.push_back(code);
        codes.push_back(static_cast<std::uint8_t>(code | 0x80));
    }
    return codes;
}

// What is left of one Line after its codes were fed, held by value so that it outlives that Line.
struct Typed {
    std::string Text;
    bool Entered = false;
    std::vector<Effect> Effects;
};

// Feeds codes as keyboard bytes (the false) until the first ENTERED. Whatever follows is not fed,
// such as the release 156 after an enter.
Typed Feed(const std::vector<std::uint8_t>& codes) {
    Line line;
    Typed typed;
    for (std::uint8_t code : codes) {
        const Effect effect = line.Feed(code, false);
        if (effect != Effect::NONE)
            typed.Effects.push_back(effect);
        if (effect == Effect::ENTERED) {
            typed.Entered = true;
            break;
        }
    }
    // The text is copied into an owned string because line is destroyed on return.
    typed.Text = std::string(line.Typed());
    return typed;
}

// Taking a list of vectors lets a case mix Typing results with raw codes in braces, such as {0xE0,
// 18}.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RestoreConfirmation, TypedLines) {
    const std::vector<std::uint8_t> enter{28, 28 | 0x80};
    const std::vector<std::uint8_t> backspace{14, 14 | 0x80};
    const std::vector<std::uint8_t> shift{42, 42 | 0x80}; // pressed and let go: no capital
    // The right shift (54) is held around the press of 18; its release must come last, or the
    // letter would be a small one.
    const std::vector<std::uint8_t> capital_e{54, 18, 18 | 0x80, 54 | 0x80};
    const std::vector<std::uint8_t> shifted_1{42, 2, 2 | 0x80, 42 | 0x80};
    struct Case {
        std::vector<std::uint8_t> codes;
        std::string typed;
        bool matches_erase;
    };
    // Without the prefix rule the 18 after 0xE0 would count as a letter and give "eerase". A
    // backspace on an empty line changes nothing. Of 45 letters the line keeps the first 40 and
    // drops the rest, yet enter still ends it.
    const std::vector<Case> cases{
        {Join({Typing("erase"), enter}), "erase", true},
        {Join({shift, Typing("erase"), enter}), "erase", true},
        // A capital first letter is another word; a shifted digit is no character.
        {Join({capital_e, Typing("rase"), enter}), "Erase", false},
        {Join({Typing("eras"), shifted_1, Typing("e"), enter}), "erase", true},
        {Join({Typing("erase "), enter}), "erase ", false},
        {Join({Typing("erasee"), enter}), "erasee", false},
        {Join({Typing("erasw"), backspace, Typing("e"), enter}), "erase", true},
        {Join({backspace, Typing("erase"), enter}), "erase", true},
        {Join({enter}), "", false},
        // A prefixed key is ignored, and the prefix is forgotten after it.
        {Join({{0xE0, 18}, Typing("erase"), enter}), "erase", true},
        // Enter ends the line even when prefixed (the keypad's enter).
        {Join({Typing("erase"), {0xE0, 28}}), "erase", true},
        {Join({Typing(std::string(45, 'e')), enter}), std::string(40, 'e'), false},
    };
    for (const Case& c : cases) {
        const Typed typed = Feed(c.codes);
        EXPECT_TRUE(typed.Entered);
        EXPECT_EQ(typed.Text, c.typed);
        // Matches belongs to Line, which Feed does not hand back, so the same codes are replayed
        // into a second one. It must stop at ENTERED just as Feed does.
        Line check;
        for (std::uint8_t code : c.codes)
            if (check.Feed(code, false) == Effect::ENTERED)
                break;
        EXPECT_EQ(check.Matches("erase"), c.matches_erase) << c.typed;
    }
}

// One Line takes all the bytes, so the order counts: the mouse byte and the release must leave
// nothing behind. If either had added a character, the single backspace could not bring the line
// back to empty.
TEST(RestoreConfirmation, AuxiliaryBytesAndReleasesAreIgnored) {
    Line line;
    EXPECT_EQ(line.Feed(18, true), Effect::NONE); // the mouse's byte
    EXPECT_EQ(line.Feed(18 | 0x80, false), Effect::NONE);
    EXPECT_EQ(line.Feed(18, false), Effect::APPENDED);
    EXPECT_EQ(line.Character(), 'e');
    EXPECT_EQ(line.Feed(14, false), Effect::ERASED);
    EXPECT_EQ(line.Typed(), "");
}

// Builds a zeroed 512-byte buffer with the text from byte 8 on, after the header's place. The text
// may hold at most 504 bytes, and the zeros behind it are what a reader meets when the length runs
// past the text.
std::vector<std::uint8_t> Tag(const std::string& text) {
    std::vector<std::uint8_t> tag(512, 0);
    std::memcpy(tag.data() + 8, text.data(), text.size());
    return tag;
}

TEST(RestoreCommandLine, WholeWordsAfterTheHeader) {
    struct Case {
        std::string text;
        std::uint32_t length; // 0: header + text
        std::string word;
        bool holds;
    };
    // Words match whole and with their case, and a NUL parts them as a blank does; that case gives
    // its size, 20, because a plain literal would end at the NUL. Length 8 leaves no text, 7 is
    // shorter than the header itself, and 12 leaves only "eras".
    const std::vector<Case> cases{
        {"self-tests erase-hd0", 0, "erase-hd0", true},
        {"self-tests erase-hd0", 0, "self-tests", true},
        {"self-tests erase-hd0", 0, "erase", false},
        {std::string("self-tests\0erase-hd0", 20), 0, "erase-hd0", true},
        {"Erase-hd0", 0, "erase-hd0", false},
        {"erase-hd0", 8, "erase-hd0", false},
        {"e", 7, "e", false},
        {"erase-hd0", 12, "erase-hd0", false},      // the length cuts the word
        {"update-hd0", 100000, "update-hd0", true}, // a length past the buffer reads only it
    };
    for (const Case& c : cases) {
        // The 20 characters of "self-tests erase-hd0" give a length of 28. Since 0 selects this
        // computed length, a case cannot pass a real length of 0.
        const std::uint32_t length =
            c.length != 0 ? c.length : static_cast<std::uint32_t>(8 + c.text.size());
        EXPECT_EQ(Restore::Command_Line::Holds(Tag(c.text), length, c.word), c.holds)
            << c.text << " / " << c.word;
    }
}

} // namespace
} // namespace Restore_Tests
