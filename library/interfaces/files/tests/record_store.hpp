// A record file held in memory, for the test servers of the record-sequence clients: the
// bytes of a record list (header, field table, rows), read row by row and field by field
// through the list units' field table, and edited row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/lists/lists_format.hpp"

namespace Vorn::Interfaces::Test_Files {

class Record_Store {
  public:
    // The bytes of a whole list, or none (a file that holds no list yet). Bytes that are not a
    // list leave the store without a list.
    void Load(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> Bytes() const;

    bool Has_List() const { return Has_List_; }
    std::uint64_t Type_Id() const { return Has_List_ ? Type_Id_ : 0; }
    std::size_t Row_Count() const { return Rows_.size(); }
    std::size_t Field_Count() const { return Description_.Count; }

    // Fields and rows count from 1; each answers false for one that is not there, or a value
    // of another kind.
    bool Field_Name(std::size_t field, std::string& name) const;
    // The value kind's position: 0 unsigned, 1 signed, 2 boolean, 3 enumeration, 4 string.
    bool Field_Kind(std::size_t field, std::uint32_t& kind) const;
    bool Get_Unsigned(std::size_t row, std::size_t field, std::uint64_t& value) const;
    bool Get_Signed(std::size_t row, std::size_t field, std::int64_t& value) const;
    bool Get_Boolean(std::size_t row, std::size_t field, bool& value) const;
    bool Get_Enumeration(std::size_t row, std::size_t field, std::string& literal) const;
    bool Get_String(std::size_t row, std::size_t field, std::string& text) const;
    bool Row(std::size_t row, std::vector<std::uint8_t>& bytes) const;

    // Edits take one framed record (its header word's length is its size) of as many fields as
    // the table has; they need a list.
    bool Append_Row(std::span<const std::uint8_t> bytes);
    bool Set_Row(std::size_t row, std::span<const std::uint8_t> bytes);
    bool Delete_Row(std::size_t row);

  private:
    bool Field_Value(std::size_t row, std::size_t field, Lists::Format::Wire_Kind& wire,
                     std::span<const std::uint8_t>& value) const;
    bool Acceptable(std::span<const std::uint8_t> bytes) const;

    bool Has_List_ = false;
    std::uint64_t Type_Id_ = 0;
    std::vector<std::uint8_t> Table_;
    Lists::Format::Description Description_;
    std::vector<std::vector<std::uint8_t>> Rows_;
};

} // namespace Vorn::Interfaces::Test_Files
