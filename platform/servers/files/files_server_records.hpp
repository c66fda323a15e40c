// A record file read and edited as numbered rows: the bytes of a record list (its header, its
// field table, then the rows until the end), checked once when they are read, with typed reads
// of a row's fields and the row edits of a new version. An empty file holds no list yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/lists/lists_format.hpp"

namespace Vorn::Files_Server::Records {

using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;

// What a field holds, by position as the record interfaces number them.
enum class Value_Kind : std::uint8_t {
    UNSIGNED_VALUE,
    SIGNED_VALUE,
    BOOLEAN_VALUE,
    ENUMERATION_VALUE,
    STRING_VALUE,
};

// A view of a record file's bytes, which must outlive it. Malformed bytes raise
// Vorn::Lists::Format_Error (or a range error of the list units) from the constructor; a row
// or field number out of range, or a read of the wrong kind, raises Refused.
class Record_File {
  public:
    explicit Record_File(Byte_View bytes);

    bool Has_List() const { return has_list_; }
    std::uint64_t Type_Id() const { return type_id_; }
    std::size_t Row_Count() const { return rows_.size(); }
    std::size_t Field_Count() const { return description_.Count; }

    // Fields and rows are numbered from 1.
    const std::string& Field_Name(std::size_t field) const;
    Value_Kind Field_Kind(std::size_t field) const;
    Byte_View Row(std::size_t row) const;
    // Where the row lies in the bytes.
    std::size_t Row_Offset(std::size_t row) const;

    // A field the row does not carry (its count is below the field's number) reads as 0, False,
    // the first literal or the empty string.
    std::uint64_t Get_Unsigned(std::size_t row, std::size_t field) const;
    std::int64_t Get_Signed(std::size_t row, std::size_t field) const;
    bool Get_Boolean(std::size_t row, std::size_t field) const;
    std::string Get_Enumeration(std::size_t row, std::size_t field) const;
    std::string Get_String(std::size_t row, std::size_t field) const;

    // Refused unless the bytes are one row of this list: a framed record whose length word is
    // its size, with at most the table's fields, each of them whole.
    void Check_Row(Byte_View row) const;

  private:
    struct Range {
        std::size_t First = 0;
        std::size_t Length = 0;
    };
    const Lists::Format::Field& Field_Of(std::size_t field) const;
    // The bytes of the field in the row; empty when the row does not carry it.
    Byte_View Value(std::size_t row, std::size_t field, Lists::Format::Wire_Kind first,
                    Lists::Format::Wire_Kind second) const;

    Byte_View bytes_;
    bool has_list_ = false;
    std::uint64_t type_id_ = 0;
    Lists::Format::Description description_;
    std::vector<Range> rows_;
};

// The edits of a version: each checks the row and gives the new bytes.
Bytes Append_Row(Byte_View bytes, Byte_View row);
Bytes Set_Row(Byte_View bytes, std::size_t number, Byte_View row);
Bytes Delete_Row(Byte_View bytes, std::size_t number);

} // namespace Vorn::Files_Server::Records
