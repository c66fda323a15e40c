// Loading a story and reading and writing its memory, with every address checked.
#include "programs/murlow/z_machine_memory.hpp"

#include <algorithm>
#include <numeric>

#include "library/kernel/errors.hpp"
#include "programs/murlow/z_machine.hpp"

namespace Vorn::Z_Machine::Memory {

// Checks a story's header, keeps one writable copy of it plus a pristine copy of the part below
// the static base, and raises the errors for the header's inline reads and writes. Loading empties
// all state before the first test, so a refused story leaves nothing behind. The pristine copy's
// length is then the limit for writes and the exact size that saving and restoring demand.
void Story_Memory::Load_Story(std::span<const std::uint8_t> story) {
    story_.clear();
    initial_dynamic_.clear();
    checksum_ = 0;
    if (story.size() < Header_Length)
        throw Machine_Error("the story is too short for a header");
    const unsigned version = story[Version_Offset];
    if (version == 0 || version > 8)
        throw Machine_Error("this isn't a Z-machine story");
    if (version != 3)
        throw Machine_Error("this is a version" + Image(version) +
                            " story, and only version 3 is supported");
    // Every byte must be reachable by a 19-bit address.
    if (story.size() > Longest_Story)
        throw Machine_Error("the story is longer than " + Hex_Image(Longest_Story) + " bytes");
    // The base is a big-endian word: bytes 0x2E and 0x53 give 0x2E53.
    const std::size_t static_base =
        static_cast<std::size_t>(story[Static_Base_Offset]) << 8 | story[Static_Base_Offset + 1];
    // The lower bound keeps the whole header inside dynamic memory, which Sum_As_Loaded relies on
    // when it reads the file length from initial_dynamic_.
    if (static_base < Header_Length || static_base > story.size())
        throw Machine_Error("the static base " +
                            Hex_Image(static_cast<std::uint32_t>(static_base)) +
                            " is outside the story");
    story_.assign(story.begin(), story.end());
    initial_dynamic_.assign(story.begin(),
                            story.begin() + static_cast<std::ptrdiff_t>(static_base));
    // The file as loaded never changes, so its sum is taken once, before the game runs.
    checksum_ = Sum_As_Loaded();
}

void Story_Memory::Read_Beyond(std::uint32_t address) {
    throw Machine_Error("read beyond the end of the story at " + Hex_Image(address));
}

void Story_Memory::Write_Outside(std::uint32_t address) {
    throw Machine_Error("write outside dynamic memory at " + Hex_Image(address));
}

void Story_Memory::Save_Dynamic(std::span<std::uint8_t> into) const {
    if (into.size() != initial_dynamic_.size())
        throw Vorn::Program_Error("a dynamic memory copy of the wrong length");
    std::copy_n(story_.begin(), into.size(), into.begin());
}

void Story_Memory::Restore_Dynamic(std::span<const std::uint8_t> from) {
    if (from.size() != initial_dynamic_.size())
        throw Vorn::Program_Error("a dynamic memory copy of the wrong length");
    std::copy(from.begin(), from.end(), story_.begin());
}

void Story_Memory::Reset_Dynamic() {
    // Only the bytes below the static base are copied; the rest can't have changed, as Write_Byte
    // refuses them.
    std::copy(initial_dynamic_.begin(), initial_dynamic_.end(), story_.begin());
}

std::uint32_t Story_Memory::Checksum() const {
    return checksum_;
}

std::uint32_t Story_Memory::Sum_As_Loaded() const {
    const std::size_t words = static_cast<std::size_t>(initial_dynamic_.at(File_Length_Offset))
                                  << 8 |
                              initial_dynamic_.at(File_Length_Offset + 1);
    std::size_t length = story_.size();
    // The header counts in units of two bytes, so 0x4000 stands for 32768 bytes. A length of zero,
    // or one beyond the story, falls back to the story's real size.
    if (words != 0 && 2 * words <= story_.size())
        length = 2 * words;
    if (length <= Header_Length)
        return 0;
    const auto counted = std::span(story_).subspan(Header_Length, length - Header_Length);
    // The sum can't overflow: at most 0x7FFFF bytes of 255 each stay far below 32 bits.
    return std::accumulate(counted.begin(), counted.end(), 0u);
}

} // namespace Vorn::Z_Machine::Memory
