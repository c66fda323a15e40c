// The directory-listing record: one entry of a listing (name, kind, size, two times), its row
// in a record list, its field table and its text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/lists/lists.hpp"

namespace Vorn::Interfaces::Core::Files {

// What a directory entry is; the positions are those of the directory interface's file kinds.
enum class File_Kind : std::uint8_t {
    DIRECTORY = 0,
    ORDINARY_FILE = 1,
    SPECIAL_FILE = 2,
};

constexpr std::string_view File_Kind_Literals = "directory ordinary_file special_file";

// Lists of File_Info carry this record-type id.
constexpr std::uint64_t Record_Type_Id = 0x714E68F0'35E0EF9Du;

// Times are nanoseconds since 1970-01-01T00:00:00Z.
struct File_Info {
    std::string Name;
    File_Kind Kind = File_Kind::DIRECTORY;
    std::uint64_t Size = 0;
    std::uint64_t Created = 0;
    std::uint64_t Modified = 0;

    bool operator==(const File_Info&) const = default;
};

// The length of the entry's row: 36 + the name's length rounded up to 4.
std::size_t Encoded_Size(const File_Info& info);
// Writes the row at bytes position .. position+L-1 and returns position + L. A row of 16#100_0000#
// bytes or more, or bytes too short for it, is a range error.
std::size_t Encode(const File_Info& info, std::span<std::uint8_t> bytes, std::size_t position);
Lists::Bytes To_Bytes(const File_Info& info);
// Reads the row whose header word is at the position and returns the position after the row.
// A row of 3 fields gives Created = Modified = 0, of 4 fields Modified = 0. Every malformed row
// is a range error.
std::size_t Decode(Lists::Byte_View bytes, std::size_t position, File_Info& info);
File_Info From_Bytes(Lists::Byte_View bytes);

// The record's 384-byte field table.
Lists::Bytes Field_Table();

// One JSON object with the members name, kind, size, created and modified; and back, where
// name, kind and size are required and the times default to 0.
std::string To_Text(const File_Info& info);
File_Info From_Text(std::string_view text);

} // namespace Vorn::Interfaces::Core::Files
