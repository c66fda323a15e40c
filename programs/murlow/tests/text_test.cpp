// Decoding strings with shifts, escapes and abbreviations; encoding typed words; dictionary
// lookup and the tokeniser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/murlow/tests/story_builder.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_dictionary.hpp"
#include "programs/murlow/z_machine_text.hpp"

namespace {

using Vorn::Murlow_Tests::Story_Builder;
using Vorn::Z_Machine::Machine_Error;

constexpr std::uint32_t At = Story_Builder::Strings;

// What one decoding gives: the text and the address just after the string's last word.
struct Decoded {
    std::string text;
    std::uint32_t end;
};

// Codes from 256 up don't fit a char, so they are written out in angle brackets ("<1023>") and one
// string comparison covers them too.
Decoded Decode(const Vorn::Z_Machine::Memory::Story_Memory& memory, std::uint32_t address) {
    Decoded decoded;
    decoded.end = Vorn::Z_Machine::Text::Decode(memory, address, [&](std::uint16_t code) {
        decoded.text +=
            code < 256 ? std::string(1, static_cast<char>(code)) : "<" + std::to_string(code) + ">";
    });
    return decoded;
}

TEST(Text_Decoding, ShiftsEscapesAndEnds) {
    struct Case {
        std::vector<std::uint16_t> words;
        std::string text;
    };
    // Z-characters 5, 6 begin an escape whose next two give the code's high and low five bits: 3,
    // 1 is 3 * 32 + 1 = 97, "a", and 31, 31 is 1023. After a shift 5, 7 is the new line and 8 the
    // digit 0, while an unshifted 0 is a blank.
    const std::vector<Case> cases = {
        // Shifts last one character; a second shift replaces the first.
        {Story_Builder::Pack({4, 4, 6}), "A"},
        {Story_Builder::Pack({4, 6, 6}), "Aa"},
        {Story_Builder::Pack({5, 6, 3, 1}), "a"},
        {Story_Builder::Pack({5, 7, 0, 5, 8}), "\r 0"},
        {Story_Builder::Pack({5, 6, 31, 31}), "<1023>"},
        {Story_Builder::Encode("Hello, World! (it's 42)"), "Hello, World! (it's 42)"},
    };
    for (const Case& c : cases) {
        Story_Builder builder;
        const std::uint32_t end = builder.Put_Words(At, c.words);
        Vorn::Z_Machine::Memory::Story_Memory memory;
        memory.Load_Story(builder.Image());
        const Decoded decoded = Decode(memory, At);
        EXPECT_EQ(decoded.text, c.text);
        // The end matters as much as the text: the print instructions set the program counter to
        // it.
        EXPECT_EQ(decoded.end, end);
    }
}

TEST(Text_Decoding, AbbreviationsAndTheirNesting) {
    Story_Builder builder;
    // The abbreviation table holds addresses divided by two, so both strings must start at even
    // addresses.
    const std::uint32_t the = At + 0x80;
    const std::uint32_t nested = At + 0xA0;
    builder.Put_Words(the, Story_Builder::Encode("the "));
    builder.Put_Words(nested, Story_Builder::Pack({6, 1, 0}));
    // Bank 1 entry 0 and bank 2 entry 3 (entry 35) are "the "; bank 3 entry 1 nests.
    builder.Word(Story_Builder::Abbreviations + 2 * 0, the / 2);
    builder.Word(Story_Builder::Abbreviations + 2 * 35, the / 2);
    // Bank b entry n is at index 32 * (b - 1) + n; bank 3 entry 1 is thus 65.
    builder.Word(Story_Builder::Abbreviations + 2 * 65, nested / 2);
    // 1, 0 gives "the ", 7 gives "b", 2, 3 gives "the " again and 6 gives "a".
    builder.Put_Words(At, Story_Builder::Pack({1, 0, 7, 2, 3, 6}));
    // 3, 1 leads to the nested string, whose own 1, 0 asks for a second abbreviation.
    builder.Put_Words(At + 0x20, Story_Builder::Pack({6, 3, 1}));

    Vorn::Z_Machine::Memory::Story_Memory memory;
    memory.Load_Story(builder.Image());
    EXPECT_EQ(Decode(memory, At).text, "the bthe a");
    try {
        Decode(memory, At + 0x20);
        ADD_FAILURE() << "a nested abbreviation was decoded";
    } catch (const Machine_Error& error) {
        // The message names the abbreviation's string, not the string at At + 0x20 that used it.
        EXPECT_EQ(std::string(error.what()),
                  "an abbreviation inside an abbreviation, in the string at " +
                      Vorn::Z_Machine::Hex_Image(nested));
    }
}

TEST(Text_Decoding, AStringRunningOffTheStoryFails) {
    Story_Builder builder;
    // The top bit of 0x1234 is clear, so this word doesn't end the string, and the next one would
    // lie past the story's end.
    builder.Word(Story_Builder::Length - 2, 0x1234);
    Vorn::Z_Machine::Memory::Story_Memory memory;
    memory.Load_Story(builder.Image());
    EXPECT_THROW(Decode(memory, Story_Builder::Length - 2), Machine_Error);
}

TEST(Text_Encoding, TypedWordsAreSixZCharacters) {
    using Vorn::Z_Machine::Text::Encode_Word;
    using Words = std::array<std::uint16_t, 2>;
    // Takes exactly six Z-characters, three to each of the two words.
    auto packed = [](std::vector<unsigned> z) {
        const auto words = Story_Builder::Pack(z);
        return Words{words[0], words[1]};
    };
    // Only the first six letters count, so the longer word encodes like its beginning.
    EXPECT_EQ(Encode_Word("inventory"), Encode_Word("invent"));
    EXPECT_EQ(Encode_Word("a"), packed({6, 5, 5, 5, 5, 5}));
    // Each digit or stop costs two Z-characters, a shift 5 and its own; one 5 of padding fills the
    // sixth place.
    EXPECT_EQ(Encode_Word("a1."), packed({6, 5, 9, 5, 18, 5}));
    // "@" is in no alphabet, so it takes the four-character escape: 5, 6, then 64 as 2, 0.
    EXPECT_EQ(Encode_Word("ab@"), packed({6, 7, 5, 6, 2, 0}));
    // Four letters leave room for only half of the escape, which is cut off after 5, 6.
    EXPECT_EQ(Encode_Word("abcd@"), packed({6, 7, 8, 9, 5, 6}));
    EXPECT_EQ(Encode_Word(""), packed({5, 5, 5, 5, 5, 5}));
}

class Dictionary_Story : public testing::Test {
  protected:
    // The words are deliberately usable out of alphabetical order, since the search is linear;
    // Entry counts them in the order given here.
    void SetUp() override {
        builder.Dictionary_Words(".,?", {"take", "lamp", "inventory", "what"});
        Load();
    }

    // Tests that change the builder after SetUp call this again to bring the change into memory.
    void Load() { memory.Load_Story(builder.Image()); }

    // Lays out both buffers as the read instruction would find them, then tokenises. The text is
    // written as given, with no change to lower case.
    void Type(std::string_view text, std::uint8_t most) {
        memory.Write_Byte(Story_Builder::Text_Buffer, 80);
        for (std::size_t i = 0; i < text.size(); ++i)
            memory.Write_Byte(Story_Builder::Text_Buffer + 1 + static_cast<std::uint32_t>(i),
                              static_cast<std::uint8_t>(text[i]));
        // Without this zero, the rest of an earlier, longer line would be read as well: "   "
        // typed after "take lamp what" would go on with "e lamp what".
        memory.Write_Byte(Story_Builder::Text_Buffer + 1 + static_cast<std::uint32_t>(text.size()),
                          0);
        memory.Write_Byte(Story_Builder::Parse_Buffer, most);
        Vorn::Z_Machine::Dictionary::Tokenise(memory, Story_Builder::Text_Buffer,
                                              Story_Builder::Parse_Buffer);
    }

    // One four-byte slot of the parse buffer. The position is counted from the start of the text
    // buffer, so the line's first character is at 1.
    struct Token {
        std::uint16_t entry;
        unsigned length;
        unsigned position;
        bool operator==(const Token&) const = default;
    };

    std::vector<Token> Tokens() {
        std::vector<Token> tokens;
        // Byte 1 is the number of tokens stored; byte 0 is the maximum that Type set.
        const unsigned count = memory.Read_Byte(Story_Builder::Parse_Buffer + 1);
        for (unsigned i = 0; i < count; ++i) {
            const std::uint32_t slot = Story_Builder::Parse_Buffer + 2 + 4 * i;
            tokens.push_back(
                {memory.Read_Word(slot), memory.Read_Byte(slot + 2), memory.Read_Byte(slot + 3)});
        }
        return tokens;
    }

    std::uint16_t Entry(std::size_t index) const {
        return static_cast<std::uint16_t>(builder.Dictionary_Entry(index));
    }

    Story_Builder builder;
    Vorn::Z_Machine::Memory::Story_Memory memory;
};

TEST_F(Dictionary_Story, LookupComparesSixZCharacters) {
    using Vorn::Z_Machine::Dictionary::Lookup;
    EXPECT_EQ(Lookup(memory, "take"), Entry(0));
    EXPECT_EQ(Lookup(memory, "inventory"), Entry(2));
    EXPECT_EQ(Lookup(memory, "invent"), Entry(2));
    EXPECT_EQ(Lookup(memory, "inventor"), Entry(2));
    // Five letters all fit in the encoded word, so the final "s" makes it differ from "lamp".
    EXPECT_EQ(Lookup(memory, "lamps"), 0u);
    EXPECT_EQ(Lookup(memory, "xyzzy"), 0u);

    // A negative count is the number of entries of an unsorted dictionary.
    builder.Word(Story_Builder::Dictionary + 1 + 3 + 1, static_cast<std::uint16_t>(-4));
    Load();
    // The last entry is found only if all four are searched, so this fails if -4 is taken as no
    // entries or as some smaller number.
    EXPECT_EQ(Lookup(memory, "what"), Entry(3));
}

TEST_F(Dictionary_Story, TokeniserSplitsAtBlanksAndSeparators) {
    Type("what?", 10);
    // A separator is a token too, here with entry 0 because "?" isn't a dictionary word.
    EXPECT_EQ(Tokens(), (std::vector<Token>{{Entry(3), 4, 1}, {0, 1, 5}}));

    Type("  take the,lamp", 10);
    EXPECT_EQ(Tokens(),
              (std::vector<Token>{{Entry(0), 4, 3}, {0, 3, 8}, {0, 1, 11}, {Entry(1), 4, 12}}));

    // Words beyond the parse buffer's maximum are read past but not stored.
    Type("take lamp what", 2);
    EXPECT_EQ(Tokens(), (std::vector<Token>{{Entry(0), 4, 1}, {Entry(1), 4, 6}}));

    // The count is still 2 from the line before, so this also checks that a blank line sets it to
    // 0.
    Type("   ", 2);
    EXPECT_TRUE(Tokens().empty());
}

TEST_F(Dictionary_Story, AParseBufferOutsideDynamicMemoryFails) {
    // The maximum is put in the story image because memory refuses writes here; it must be above
    // 0, or no token would be stored.
    builder.Byte(Story_Builder::Strings, 5);
    Load();
    memory.Write_Byte(Story_Builder::Text_Buffer + 1, 'a');
    memory.Write_Byte(Story_Builder::Text_Buffer + 2, 0);
    try {
        Vorn::Z_Machine::Dictionary::Tokenise(memory, Story_Builder::Text_Buffer,
                                              Story_Builder::Strings);
        ADD_FAILURE() << "the parse buffer was written in static memory";
    } catch (const Machine_Error& error) {
        // The first write is the token's entry at buffer + 2; the count at buffer + 1 is written
        // only at the end.
        EXPECT_EQ(std::string(error.what()),
                  "write outside dynamic memory at " +
                      Vorn::Z_Machine::Hex_Image(Story_Builder::Strings + 2));
    }
}

} // namespace
