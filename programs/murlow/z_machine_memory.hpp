// The story's memory: a writable copy of the story file, of which only the dynamic part
// (below the static base) may change, and a copy of that part as it was loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vorn::Z_Machine::Memory {

// Header fields (byte offsets).
inline constexpr std::uint32_t Version_Offset = 0;
inline constexpr std::uint32_t Flags_1_Offset = 1;
inline constexpr std::uint32_t Initial_PC_Offset = 6;
inline constexpr std::uint32_t Dictionary_Offset = 8;
inline constexpr std::uint32_t Object_Table_Offset = 10;
inline constexpr std::uint32_t Globals_Offset = 12;
inline constexpr std::uint32_t Static_Base_Offset = 14;
inline constexpr std::uint32_t Flags_2_Offset = 17;
inline constexpr std::uint32_t Abbreviations_Offset = 24;
inline constexpr std::uint32_t File_Length_Offset = 26;
inline constexpr std::uint32_t Checksum_Offset = 28;

inline constexpr std::size_t Header_Length = 64;
// The longest story: every byte must have a 19-bit address.
inline constexpr std::size_t Longest_Story = 0x7FFFF;

class Story_Memory {
  public:
    // Tests the story and takes a copy of it; a bad story raises Machine_Error and leaves no
    // story loaded.
    void Load_Story(std::span<const std::uint8_t> story);
    bool Is_Loaded() const { return !story_.empty(); }

    std::size_t Story_Length() const { return story_.size(); }
    std::size_t Dynamic_Length() const { return initial_dynamic_.size(); }

    // Reads anywhere in the story; beyond its end raises Machine_Error. Inline, as the
    // interpreter makes them for nearly every instruction.
    std::uint8_t Read_Byte(std::uint32_t address) const {
        if (address >= story_.size()) [[unlikely]]
            Read_Beyond(address);
        return story_[address];
    }
    std::uint16_t Read_Word(std::uint32_t address) const {
        if (address >= story_.size() || story_.size() - address < 2) [[unlikely]]
            Read_Beyond(address);
        return static_cast<std::uint16_t>(story_[address] << 8 | story_[address + 1]);
    }

    // Writes into dynamic memory only. A word is two byte writes, high byte first, each
    // tested by itself.
    void Write_Byte(std::uint32_t address, std::uint8_t value) {
        if (address >= initial_dynamic_.size()) [[unlikely]]
            Write_Outside(address);
        story_[address] = value;
    }
    void Write_Word(std::uint32_t address, std::uint16_t value) {
        Write_Byte(address, static_cast<std::uint8_t>(value >> 8));
        // An address of 0xFFFFFFFF failed above, so address + 1 does not wrap.
        Write_Byte(address + 1, static_cast<std::uint8_t>(value & 0xFF));
    }

    // The story's bytes, for a reader that has checked its addresses itself; they stay where
    // they are until the next Load_Story.
    const std::uint8_t* Data() const { return story_.data(); }

    // Copies dynamic memory out to, or back from, a buffer of exactly the dynamic length.
    void Save_Dynamic(std::span<std::uint8_t> into) const;
    void Restore_Dynamic(std::span<const std::uint8_t> from);
    // Puts dynamic memory back as it was loaded (the story's restart).
    void Reset_Dynamic();

    // The sum of the file's bytes from 64 up to its length (the header's file length when
    // that is given and fits), as loaded: the game's changes do not count.
    std::uint32_t Checksum() const;

  private:
    std::uint32_t Sum_As_Loaded() const;
    [[noreturn]] static void Read_Beyond(std::uint32_t address);
    [[noreturn]] static void Write_Outside(std::uint32_t address);

    std::vector<std::uint8_t> story_;
    std::vector<std::uint8_t> initial_dynamic_;
    std::uint32_t checksum_ = 0;
};

} // namespace Vorn::Z_Machine::Memory
