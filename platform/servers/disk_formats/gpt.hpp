// The GUID partition table of a disk of 512-byte sectors, read and checked: the primary header
// at sector 1 and its entry array, both with their CRCs. A table that fails any check is refused
// whole, with the reason; nothing of it is trusted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/servers/disk_formats/sector_source.hpp"

namespace Vorn::Platform::Gpt {

// A GUID as its 16 bytes stand on the disk (the first three fields little-endian).
struct Guid {
    std::array<std::uint8_t, 16> Bytes{};

    bool Is_Zero() const;
    // Upper case, as sfdisk prints it: C82C3C47-FE8C-9A63-E811-2DD8B6C88FDD.
    std::string Text() const;
    // The bytes as four little-endian words, as init compares partition types.
    std::array<std::uint32_t, 4> Words() const;
    static std::optional<Guid> Parse(std::string_view text);
    bool operator==(const Guid&) const = default;
};

// An entry in use: its number in the array (from 1), its type and blocks.
struct Entry {
    std::uint32_t Number = 0;
    Guid Type{};
    Guid Unique{};
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    std::uint64_t Attributes = 0;

    std::uint64_t Count() const { return Last - First + 1; }
};

struct Table {
    Guid Disk{};
    std::uint64_t First_Usable = 0;
    std::uint64_t Last_Usable = 0;
    std::uint64_t Alternate_Header = 0;
    std::uint32_t Entry_Slots = 0;
    std::vector<Entry> Entries{}; // in array order
};

struct Result {
    bool Ok = false;
    std::string Problem{}; // why the table was refused
    Table Value{};
};

// The limits past which a header is refused: at most 16384 entries of at most 4096 bytes, and
// an array of at most 4 MiB.
constexpr std::uint32_t Max_Entries = 16384;
constexpr std::uint32_t Max_Entry_Size = 4096;
constexpr std::uint64_t Max_Array_Bytes = 4 << 20;

Result Read(Sector_Source::Disk& disk);

// The standard CRC-32 of the bytes (the one a GPT's header and array carry).
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);

} // namespace Vorn::Platform::Gpt
