// The keyboard driver's decoder against what the machine's keyboard sends: typed lines come back
// as the key words the consoles take, and the modifier, extended and function keys as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/console/keys.hpp"
#include "platform/machine/scan_codes.hpp"
#include "platform/servers/keyboard/keyboard_scan_codes.hpp"
#include "platform/servers/terminal/host_terminals_keys.hpp"

namespace {

namespace Decoding = Vorn::Keyboard_Driver::Scan_Codes;
namespace Special = Vorn::Host_Terminals::Keys;
using Words = std::vector<std::uint32_t>;

// Feeds the bytes one at a time and gathers the key words in the order the decoder completes them.
// The decoder is the caller's, so held modifiers and Caps Lock carry over from one call to the
// next. The count behind lines is added to, not reset.
Words Decode(const std::vector<std::uint8_t>& bytes, Decoding::Decoder& decoder,
             int* lines = nullptr) {
    Words words;
    for (const std::uint8_t byte : bytes) {
        if (const auto word = decoder.Put(byte))
            words.push_back(*word);
        // Line_Ended speaks only of the last byte put, so it has to be asked after each byte.
        if (lines != nullptr && decoder.Line_Ended())
            ++*lines;
    }
    return words;
}

std::uint32_t Word(std::uint32_t code, std::uint32_t modifiers = 0) {
    return Vorn::Keys::To_Word({code, modifiers});
}

TEST(Keyboard_Scan_Codes, TypedLinesComeBackAsTheConsolesKeyWords) {
    // One decoder takes all the lines in turn, so a shift or a prefix left over from one line
    // would spoil the next.
    Decoding::Decoder decoder;
    for (const std::string line : {"ls -l /vorn", "Hello, World!", "a\tb", "", "~`|\\\"'{}[]"}) {
        int lines = 0;
        const Words got = Decode(Vorn::Machine::Scan_Codes::Typing(line), decoder, &lines);
        // A shifted character carries the Shift modifier; its code is the character's.
        Words expected;
        // For the H of "Hello" the expected word has the code 0x48 and Shift, which is 0x01000048
        // in the layout of the decoder's header.
        for (const std::uint32_t code : Vorn::Machine::Scan_Codes::Key_Words(line)) {
            const auto position = Vorn::Machine::Scan_Codes::Position(static_cast<char>(code));
            expected.push_back(Word(code, position && position->Shifted ? Special::Shift : 0));
        }
        EXPECT_EQ(got, expected) << line;
        EXPECT_EQ(lines, 1) << line; // the line ends at Enter's release, once
        EXPECT_EQ(decoder.Modifiers(), 0u) << line;
    }
}

TEST(Keyboard_Scan_Codes, ModifiersExtendedAndFunctionKeys) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Words words;
    };
    // A release is the press with bit 0x80 set: C goes down as 0x2E and comes up as 0xAE. With
    // Control held a letter gives its control code, so c (0x63) becomes 3, and the word still
    // carries the Control modifier.
    const std::vector<Case> cases{
        {"Ctrl+C", {0x1D, 0x2E, 0xAE, 0x9D}, {Word(3, Special::Control)}},
        {"Ctrl+D with the right Ctrl",
         {0xE0, 0x1D, 0x20, 0xA0, 0xE0, 0x9D},
         {Word(4, Special::Control)}},
        {"Alt+x", {0x38, 0x2D, 0xAD, 0xB8}, {Word('x', Special::Alt)}},
        {"Backspace, Escape, Tab",
         {0x0E, 0x8E, 0x01, 0x81, 0x0F, 0x8F},
         {Word(8), Word(27), Word(9)}},
        {"arrows",
         {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x4B, 0xE0, 0xCB},
         {Word(Special::Up), Word(Special::Left)}},
        {"a fake shift around an arrow is no shift",
         {0xE0, 0x2A, 0xE0, 0x50, 0xE0, 0xD0, 0x1E},
         {Word(Special::Down), Word('a')}},
        {"keypad Enter and Delete",
         {0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x53},
         {Word(10), Word(Special::Delete)}},
        {"F1, F10, F12",
         {0x3B, 0xBB, 0x44, 0x58},
         {Word(Special::F1), Word(Special::F1 + 9), Word(Special::F1 + 11)}},
        {"Caps Lock changes letters only",
         {0x3A, 0xBA, 0x1E, 0x02, 0x3A, 0x1E},
         {Word('A'), Word('1'), Word('a')}},
        {"Pause is no key", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, {Word('a')}},
        {"unknown bytes are dropped", {0x54, 0x7F, 0xFA, 0xE0, 0x10}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts from a new decoder, so no modifier or Caps Lock state leaks into the
        // next row.
        Decoding::Decoder decoder;
        EXPECT_EQ(Decode(c.bytes, decoder), c.words) << c.what;
    }
}

} // namespace
