// Version-3 text: three 5-bit Z-characters a word, one-character shifts, the ten-bit escape
// and three banks of abbreviations, which may not nest.
#include "programs/murlow/z_machine_text.hpp"

#include "programs/murlow/z_machine.hpp"

namespace Vorn::Z_Machine::Text {

namespace {

// Rows A0, A1 and A2 of 26 characters; Z-character c of row r is at r * 26 + c - 6. The two
// blanks of A2 stand where the escape and the new line are, and are never looked up.
constexpr std::string_view Alphabet = "abcdefghijklmnopqrstuvwxyz"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "  0123456789.,!?_#'\"/\\-:()";
// Turns packed story text into character codes, and typed words into the packed form that
// dictionary lookup compares. Run splits each word into three Z-characters and feeds them to
// Character, whose escape, bank and shift carry over from call to call and so across words. An
// abbreviation is decoded by a second Decoder that writes to the same put.
static_assert(Alphabet.size() == 78);

enum class Escape { NONE, HIGH, LOW };

struct Decoder {
    const Memory::Story_Memory& memory;
    const Put_Procedure& put;
    std::uint32_t start;
    bool abbreviations_allowed;
    unsigned bank = 0;
    unsigned shift = 0;
    Escape escape = Escape::NONE;
    unsigned high = 0;

    std::uint32_t Run() {
        std::uint32_t address = start;
        for (;;) {
            const std::uint16_t word = memory.Read_Word(address);
            address += 2;
            Character(word >> 10 & 31);
            Character(word >> 5 & 31);
            Character(word & 31);
            // The top bit marks the last word; an escape or abbreviation still unfinished there
            // produces nothing.
            if ((word & 0x8000) != 0)
                return address;
        }
    }

    void Character(unsigned c) {
        if (escape == Escape::HIGH) {
            high = c;
            escape = Escape::LOW;
            return;
        }
        if (escape == Escape::LOW) {
            // The high five bits come first: 3 then 8 give 3 * 32 + 8 = 104, an h.
            put(static_cast<std::uint16_t>(high * 32 + c));
            escape = Escape::NONE;
            return;
        }
        if (bank != 0) {
            const std::uint32_t table = memory.Read_Word(Memory::Abbreviations_Offset);
            // Each bank has 32 two-byte entries: bank 2 with character 5 is entry 37, at table +
            // 74.
            const std::uint32_t entry = table + 2 * (32 * (bank - 1) + c);
            bank = 0;
            // The entry is a word address, hence the doubling. Passing false limits the recursion
            // to one level.
            Decoder inner{memory, put, 2u * memory.Read_Word(entry), false};
            inner.Run();
            return;
        }
        if (c == 0) {
            put(32);
            shift = 0;
            return;
        }
        if (c <= 3) {
            if (!abbreviations_allowed)
                throw Machine_Error("an abbreviation inside an abbreviation, in the string at " +
                                    Hex_Image(start));
            bank = c;
            shift = 0;
            return;
        }
        if (c == 4 || c == 5) {
            // Selects row 1 or 2 for the next character only; a second shift replaces the first.
            shift = c - 3;
            return;
        }
        if (shift == 2 && c == 6)
            escape = Escape::HIGH;
        else if (shift == 2 && c == 7)
            put(13);
        else
            put(static_cast<unsigned char>(Alphabet[shift * 26 + c - 6]));
        shift = 0;
    }
};

} // namespace

std::uint32_t Decode(const Memory::Story_Memory& memory, std::uint32_t address,
                     const Put_Procedure& put) {
    Decoder decoder{memory, put, address, true};
    return decoder.Run();
}

std::array<std::uint16_t, 2> Encode_Word(std::string_view characters) {
    // Short words are padded with 5: "go" becomes 12, 20, 5, 5, 5, 5, packed as 0x3285 and 0x94A5.
    std::array<unsigned, 6> z{5, 5, 5, 5, 5, 5};
    std::size_t filled = 0;
    // Whatever comes after the sixth Z-character is dropped, even inside a sequence: "abcde1" ends
    // in a bare shift 5.
    auto add = [&](unsigned c) {
        if (filled < z.size())
            z[filled++] = c;
    };
    for (const char ch : characters) {
        if (filled == z.size())
            break;
        const std::size_t lower = Alphabet.substr(0, 26).find(ch);
        // The search skips the two blanks but still counts them, so 0 is found at 2 and becomes
        // Z-character 8.
        const std::size_t symbol = Alphabet.substr(52).find(ch, 2);
        if (lower != std::string_view::npos) {
            add(static_cast<unsigned>(lower) + 6);
        } else if (symbol != std::string_view::npos) {
            add(5);
            add(static_cast<unsigned>(symbol) + 6);
        } else {
            // Other characters take four Z-characters: shift, escape, then the code's upper three
            // and lower five bits.
            const unsigned code = static_cast<unsigned char>(ch);
            add(5);
            add(6);
            add(code >> 5 & 7);
            add(code & 31);
        }
    }
    return {static_cast<std::uint16_t>(z[0] << 10 | z[1] << 5 | z[2]),
            static_cast<std::uint16_t>(0x8000 | z[3] << 10 | z[4] << 5 | z[5])};
}

} // namespace Vorn::Z_Machine::Text
