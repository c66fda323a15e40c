// The record store of the record-sequence test servers.
#include "library/interfaces/files/tests/record_store.hpp"

#include <algorithm>
#include <exception>

namespace Vorn::Interfaces::Test_Files {

namespace Format = Lists::Format;

namespace {

// Splits the bytes of a record list into type id, field table and separate rows, then answers
// reads and edits from those parts. Load must succeed before rows can be read or edited; Bytes
// joins the parts again. The typed getters share Field_Value, which checks the indexes and finds
// the field's bytes, and then test wire kind and size themselves. Append_Row and Set_Row admit a
// record only through Acceptable. A read that answers false leaves the caller's output untouched.
std::uint32_t Load_Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The low byte comes first: 01 02 00 00 gives 513. There is no bounds check, so callers must
    // know that four bytes start at this position.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

} // namespace

void Record_Store::Load(std::span<const std::uint8_t> bytes) {
    // Clearing comes first, so an early return below leaves no list and no rows from a previous
    // Load.
    Has_List_ = false;
    Type_Id_ = 0;
    Table_.clear();
    Description_ = {};
    Rows_.clear();
    // The size test must come first: std::equal reads as many bytes as Magic has, without knowing
    // where the input ends.
    if (bytes.size() < Format::Header_Size ||
        !std::equal(Format::Magic.begin(), Format::Magic.end(), bytes.begin()))
        return;
    const std::uint64_t type_id =
        Load_Word(bytes, 4) | static_cast<std::uint64_t>(Load_Word(bytes, 8)) << 32;
    const std::size_t table_length = Load_Word(bytes, 12);
    // Subtracting from the size, already known to cover the header, cannot wrap, whereas adding an
    // unchecked length to an offset could.
    if (table_length > bytes.size() - Format::Header_Size)
        return;
    std::vector<std::uint8_t> table(bytes.begin() + Format::Header_Size,
                                    bytes.begin() + Format::Header_Size + table_length);
    Format::Description description;
    try {
        description = Format::Describe(table);
    } catch (const std::exception&) {
        return;
    }
    std::vector<std::vector<std::uint8_t>> rows;
    std::size_t at = Format::Header_Size + table_length;
    // Rows lie back to back and must end exactly at the last byte; a list without rows skips the
    // loop and is valid.
    while (at < bytes.size()) {
        if (bytes.size() - at < Format::Word_Size)
            return;
        const std::size_t length = Load_Word(bytes, at) & Format::Max_Record_Length;
        // The length counts the header word itself. Refusing smaller values also keeps the loop
        // moving, since a length of 0 would never advance it.
        if (length < Format::Word_Size || length > bytes.size() - at)
            return;
        rows.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    // The members are set only after the last row has parsed, so one bad row rejects the whole
    // list.
    Has_List_ = true;
    Type_Id_ = type_id;
    Table_ = std::move(table);
    Description_ = std::move(description);
    Rows_ = std::move(rows);
}

std::vector<std::uint8_t> Record_Store::Bytes() const {
    if (!Has_List_)
        return {};
    // Rows keep their own header words, so they can be appended as they are.
    std::vector<std::uint8_t> bytes = Format::Header(Type_Id_, Table_);
    for (const auto& row : Rows_)
        bytes.insert(bytes.end(), row.begin(), row.end());
    return bytes;
}

bool Record_Store::Field_Name(std::size_t field, std::string& name) const {
    if (field < 1 || field > Description_.Count)
        return false;
    name = Description_.Fields[field - 1].Name;
    return true;
}

// Widths are folded together: Unsigned_32 and Unsigned_64 both give 0, and Get_Unsigned reads
// either.
bool Record_Store::Field_Kind(std::size_t field, std::uint32_t& kind) const {
    if (field < 1 || field > Description_.Count)
        return false;
    switch (Description_.Fields[field - 1].Wire) {
    case Format::Unsigned_32:
    case Format::Unsigned_64:
        kind = 0;
        return true;
    case Format::Signed_32:
    case Format::Signed_64:
        kind = 1;
        return true;
    case Format::Boolean_Wire:
        kind = 2;
        return true;
    case Format::Enumeration_Wire:
        kind = 3;
        return true;
    case Format::String_Wire:
        kind = 4;
        return true;
    default:
        return false; // a nested record has no value kind of its own
    }
}

bool Record_Store::Field_Value(std::size_t row, std::size_t field, Format::Wire_Kind& wire,
                               std::span<const std::uint8_t>& value) const {
    if (row < 1 || row > Rows_.size() || field < 1 || field > Description_.Count)
        return false;
    const auto& bytes = Rows_[row - 1];
    // Load checks a row's length but not its field count, so a row may have fewer fields than the
    // table. With two fields present, asking for field 3 answers false.
    if (Format::Field_Count(bytes, 0) < field)
        return false;
    Format::Field_Path path;
    // Depth 1 selects a top-level field; path indexes count from 0, so field 2 becomes index 1.
    path.Depth = 1;
    path.Indexes[0] = field - 1;
    try {
        value = Format::Field_Bytes(Description_, path, bytes);
    } catch (const std::exception&) {
        return false;
    }
    wire = Description_.Fields[field - 1].Wire;
    return true;
}

bool Record_Store::Get_Unsigned(std::size_t row, std::size_t field, std::uint64_t& value) const {
    Format::Wire_Kind wire{};
    std::span<const std::uint8_t> bytes;
    if (!Field_Value(row, field, wire, bytes))
        return false;
    if (wire == Format::Unsigned_32 && bytes.size() == 4) {
        value = Load_Word(bytes, 0);
        return true;
    }
    if (wire == Format::Unsigned_64 && bytes.size() == 8) {
        value = Load_Word(bytes, 0) | static_cast<std::uint64_t>(Load_Word(bytes, 4)) << 32;
        return true;
    }
    return false;
}

bool Record_Store::Get_Signed(std::size_t row, std::size_t field, std::int64_t& value) const {
    Format::Wire_Kind wire{};
    std::span<const std::uint8_t> bytes;
    if (!Field_Value(row, field, wire, bytes))
        return false;
    if (wire == Format::Signed_32 && bytes.size() == 4) {
        // Going through int32_t keeps the sign: FF FF FF FF widens to -1, not 4294967295.
        value = static_cast<std::int32_t>(Load_Word(bytes, 0));
        return true;
    }
    if (wire == Format::Signed_64 && bytes.size() == 8) {
        value = static_cast<std::int64_t>(Load_Word(bytes, 0) |
                                          static_cast<std::uint64_t>(Load_Word(bytes, 4)) << 32);
        return true;
    }
    return false;
}

bool Record_Store::Get_Boolean(std::size_t row, std::size_t field, bool& value) const {
    Format::Wire_Kind wire{};
    std::span<const std::uint8_t> bytes;
    if (!Field_Value(row, field, wire, bytes) || wire != Format::Boolean_Wire || bytes.size() != 4)
        return false;
    value = Load_Word(bytes, 0) != 0;
    return true;
}

bool Record_Store::Get_Enumeration(std::size_t row, std::size_t field, std::string& literal) const {
    Format::Wire_Kind wire{};
    std::span<const std::uint8_t> bytes;
    if (!Field_Value(row, field, wire, bytes) || wire != Format::Enumeration_Wire ||
        bytes.size() != 4)
        return false;
    const Format::Field& described = Description_.Fields[field - 1];
    const std::uint32_t position = Load_Word(bytes, 0);
    // The stored word is a position among this field's own literals. With First_Literal 5 and
    // Literal_Count 3, position 2 reads Names[7], and position 3 is refused before it leaves the
    // field's range.
    if (position >= described.Literal_Count)
        return false;
    literal = Description_.Names[described.First_Literal + position];
    return true;
}

bool Record_Store::Get_String(std::size_t row, std::size_t field, std::string& text) const {
    Format::Wire_Kind wire{};
    std::span<const std::uint8_t> bytes;
    if (!Field_Value(row, field, wire, bytes) || wire != Format::String_Wire || bytes.size() < 4)
        return false;
    const std::size_t length = Load_Word(bytes, 0);
    // A length word precedes the text, and bytes after the text are ignored: length 5 in a 12-byte
    // value takes 5 of the remaining 8.
    if (length > bytes.size() - 4)
        return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()) + 4, length);
    return true;
}

bool Record_Store::Row(std::size_t row, std::vector<std::uint8_t>& bytes) const {
    if (row < 1 || row > Rows_.size())
        return false;
    bytes = Rows_[row - 1];
    return true;
}

bool Record_Store::Acceptable(std::span<const std::uint8_t> bytes) const {
    if (!Has_List_ || bytes.size() < Format::Word_Size)
        return false;
    const std::uint32_t header = Load_Word(bytes, 0);
    // The length must match the whole span, or Bytes would put the next row where Load does not
    // look for it. The top byte is the field count.
    return (header & Format::Max_Record_Length) == bytes.size() &&
           (header >> 24) == Description_.Count;
}

bool Record_Store::Append_Row(std::span<const std::uint8_t> bytes) {
    if (!Acceptable(bytes))
        return false;
    Rows_.emplace_back(bytes.begin(), bytes.end());
    return true;
}

bool Record_Store::Set_Row(std::size_t row, std::span<const std::uint8_t> bytes) {
    if (row < 1 || row > Rows_.size() || !Acceptable(bytes))
        return false;
    Rows_[row - 1].assign(bytes.begin(), bytes.end());
    return true;
}

bool Record_Store::Delete_Row(std::size_t row) {
    if (row < 1 || row > Rows_.size())
        return false;
    // Later rows move down by one: after deleting row 2 of 3, the old row 3 is row 2.
    Rows_.erase(Rows_.begin() + static_cast<std::ptrdiff_t>(row - 1));
    return true;
}

} // namespace Vorn::Interfaces::Test_Files
