// Linear dictionary search and the version-3 tokeniser.
#include "programs/murlow/z_machine_dictionary.hpp"

#include <string>

#include "programs/murlow/z_machine_text.hpp"

namespace Vorn::Z_Machine::Dictionary {

namespace {

std::uint32_t Dictionary_Address(const Memory::Story_Memory& memory) {
    return memory.Read_Word(Memory::Dictionary_Offset);
}

// The dictionary starts with the number of separators, followed by the separators themselves, one
// byte each.
bool Is_Separator(const Memory::Story_Memory& memory, std::uint8_t character) {
    const std::uint32_t dictionary = Dictionary_Address(memory);
    const unsigned count = memory.Read_Byte(dictionary);
    for (unsigned i = 0; i < count; ++i)
        if (memory.Read_Byte(dictionary + 1 + i) == character)
            return true;
    return false;
}

} // namespace

// After n separators come the entry length (one byte), the count (two bytes) and the entries. With
// the three separators ".,?" these are at offsets 4, 5 and 7.
std::uint32_t Lookup(const Memory::Story_Memory& memory, std::string_view characters) {
    const std::uint32_t dictionary = Dictionary_Address(memory);
    const std::uint32_t separators = memory.Read_Byte(dictionary);
    const std::uint32_t entry_length = memory.Read_Byte(dictionary + 1 + separators);
    const auto signed_count =
        static_cast<std::int16_t>(memory.Read_Word(dictionary + 2 + separators));
    // The negation is done in int, so even -32768 gives 32768 without overflow.
    const std::uint32_t count = signed_count < 0 ? -signed_count : signed_count;
    const auto encoded = Text::Encode_Word(characters);
    // At most 32768 entries of at most 255 bytes: the addresses stay far below 2^32, and
    // each read is checked against the story's end.
    std::uint32_t entry = dictionary + 4 + separators;
    // Only the first four bytes of an entry are compared; the entry length serves just to step
    // over the rest. The first match wins.
    for (std::uint32_t i = 0; i < count; ++i, entry += entry_length)
        if (memory.Read_Word(entry) == encoded[0] && memory.Read_Word(entry + 2) == encoded[1])
            return entry;
    return 0;
}

// Blanks only divide words, while each separator is a token of its own. Unknown words are stored
// too, with entry 0.
void Tokenise(Memory::Story_Memory& memory, std::uint32_t text_buffer, std::uint32_t parse_buffer) {
    const unsigned most = memory.Read_Byte(parse_buffer);
    unsigned stored = 0;
    std::uint32_t address = text_buffer + 1;
    std::string word;
    // Stores the current word if there is room. The word is cleared either way, or a word past the
    // maximum would run into the next one.
    auto store = [&](std::uint32_t start) {
        if (stored < most) {
            const std::uint32_t slot = parse_buffer + 2 + 4 * stored;
            memory.Write_Word(slot, static_cast<std::uint16_t>(Lookup(memory, word)));
            memory.Write_Byte(slot + 2, static_cast<std::uint8_t>(word.size()));
            // Relative to the buffer, whose text starts at byte 1: in "  take" the word is at 3.
            memory.Write_Byte(slot + 3, static_cast<std::uint8_t>(start - text_buffer));
            ++stored;
        }
        word.clear();
    };
    for (;;) {
        const std::uint8_t character = memory.Read_Byte(address);
        if (character == 0)
            break;
        if (character == ' ') {
            ++address;
            continue;
        }
        if (Is_Separator(memory, character)) {
            word.assign(1, static_cast<char>(character));
            store(address);
            ++address;
            continue;
        }
        const std::uint32_t start = address;
        // The character at start is already known to belong to a word, so this takes at least one.
        // The character that ends the word is left for the outer loop, which skips it, stores it
        // or stops.
        for (;;) {
            const std::uint8_t next = memory.Read_Byte(address);
            if (next == 0 || next == ' ' || Is_Separator(memory, next))
                break;
            word.push_back(static_cast<char>(next));
            ++address;
        }
        store(start);
    }
    // Written last, when the number of tokens is known, and never above the maximum in byte 0.
    memory.Write_Byte(parse_buffer + 1, static_cast<std::uint8_t>(stored));
}

} // namespace Vorn::Z_Machine::Dictionary
