// A record file read and edited as numbered rows.
#include "platform/servers/files/files_server_records.hpp"

#include <algorithm>

#include "library/lists/lists.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server::Records {

namespace {

namespace Format = Lists::Format;

// Opening a file checks its header, reads the field descriptions from the table behind it, and
// walks the records in order, noting each one's offset and length. The getters then go through one
// lookup that checks row, field and kind and hands back the field's bytes. The edits open the old
// bytes the same way first, so a damaged file is rejected before it is changed, and return a new
// buffer with the header and table copied as they were. A caller's mistake raises Refused, while
// damaged file bytes raise Format_Error. Rows and fields are numbered from 1.
constexpr std::size_t Type_Low_Offset = 4;
constexpr std::size_t Type_High_Offset = 8;
constexpr std::size_t Table_Length_Offset = 12;

// The low word comes first: words 1 and 2 give 1 + 2 * 2^32 = 8589934593.
std::uint64_t Word_64(Byte_View bytes) {
    return Format::Word_At(bytes, 0) | std::uint64_t{Format::Word_At(bytes, 4)} << 32;
}

std::string Number(std::size_t n) {
    return std::to_string(n);
}

// Where the first count fields of the row end; Format_Error when one of them reaches past the
// row. Reading a field later goes through the same sizes, so it stays inside the row.
std::size_t Walk(const Format::Description& description, Byte_View row, std::size_t count) {
    // The fields start after the row's header word. A row must hold at least that word, or the
    // unsigned subtraction below would wrap; both callers check this beforehand.
    std::size_t offset = Format::Word_Size;
    for (std::size_t field = 0; field < count; ++field) {
        if (row.size() - offset < Format::Word_Size)
            throw Lists::Format_Error("field " + Number(field + 1) + " of a row is cut short");
        const std::size_t size = Format::Field_Size(description.Fields[field].Wire, row, offset);
        if (size > row.size() - offset)
            throw Lists::Format_Error("field " + Number(field + 1) + " of a row is cut short");
        offset += size;
    }
    return offset;
}

// A stored row may claim more fields than the list describes; the surplus is not walked. The
// minimum also keeps Walk's index inside Fields when the table is shorter than its count.
std::size_t Known_Fields(const Format::Description& description, Byte_View row) {
    return std::min<std::size_t>(
        {Format::Field_Count(row, 0), description.Count, description.Fields.size()});
}

} // namespace

Record_File::Record_File(Byte_View bytes) : bytes_(bytes) {
    // Empty bytes are accepted as a file without rows, but has_list_ is not set, so Check_Row
    // refuses every row for it.
    if (bytes.empty())
        return;
    if (bytes.size() < Format::Header_Size ||
        !std::equal(Format::Magic.begin(), Format::Magic.end(), bytes.begin()))
        throw Lists::Format_Error("not a list");
    type_id_ = Format::Word_At(bytes, Type_Low_Offset) |
               std::uint64_t{Format::Word_At(bytes, Type_High_Offset)} << 32;
    const std::size_t table = Format::Word_At(bytes, Table_Length_Offset);
    // The size test above guarantees a whole header, so this subtraction cannot wrap.
    if (table > bytes.size() - Format::Header_Size)
        throw Lists::Format_Error("field table cut short");
    description_ = Format::Describe(bytes.subspan(Format::Header_Size, table));
    has_list_ = true;
    std::size_t offset = Format::Header_Size + table;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < Format::Word_Size)
            throw Lists::Format_Error("record cut short");
        const std::size_t length = Format::Record_Length(bytes, offset);
        // A length of 0 would keep the loop at the same offset for ever, and one below a word
        // would break what Walk relies on.
        if (length < Format::Word_Size)
            throw Lists::Format_Error("record shorter than its header");
        if (length > bytes.size() - offset)
            throw Lists::Format_Error("record cut short");
        // One damaged row makes the whole file fail here, on opening, not at some later read.
        Walk(description_, bytes.subspan(offset, length),
             Known_Fields(description_, bytes.subspan(offset, length)));
        rows_.push_back({offset, length});
        offset += length;
    }
}

const Format::Field& Record_File::Field_Of(std::size_t field) const {
    if (field < 1 || field > description_.Count)
        throw Refused("there is no field " + Number(field) + " (a row has " +
                      Number(description_.Count) + ")");
    // The number is within the declared count, so the fault lies in the file and not in the
    // request.
    if (field - 1 >= description_.Fields.size())
        throw Lists::Format_Error("field table shorter than its count");
    return description_.Fields[field - 1];
}

const std::string& Record_File::Field_Name(std::size_t field) const {
    return Field_Of(field).Name;
}

// Both widths of a number give the same kind; the getters look at Wire again to choose how many
// words to read.
Value_Kind Record_File::Field_Kind(std::size_t field) const {
    switch (Field_Of(field).Wire) {
    case Format::Unsigned_32:
    case Format::Unsigned_64:
        return Value_Kind::UNSIGNED_VALUE;
    case Format::Signed_32:
    case Format::Signed_64:
        return Value_Kind::SIGNED_VALUE;
    case Format::Boolean_Wire:
        return Value_Kind::BOOLEAN_VALUE;
    case Format::Enumeration_Wire:
        return Value_Kind::ENUMERATION_VALUE;
    case Format::String_Wire:
        return Value_Kind::STRING_VALUE;
    default:
        throw Refused("field " + Number(field) + " is a nested record");
    }
}

// The view covers the whole record, header word included, and points into the file's bytes, which
// must outlive it.
Byte_View Record_File::Row(std::size_t row) const {
    if (row < 1 || row > rows_.size())
        throw Refused("there is no row " + Number(row) + " (the file has " + Number(rows_.size()) +
                      ")");
    return bytes_.subspan(rows_[row - 1].First, rows_[row - 1].Length);
}

std::size_t Record_File::Row_Offset(std::size_t row) const {
    // Called only for its range check, before rows_ is indexed.
    Row(row);
    return rows_[row - 1].First;
}

// A getter that accepts two widths names both kinds; one with a single kind passes it twice.
Byte_View Record_File::Value(std::size_t row, std::size_t field, Format::Wire_Kind first,
                             Format::Wire_Kind second) const {
    const Byte_View record = Row(row);
    const Format::Field& described = Field_Of(field);
    if (described.Wire != first && described.Wire != second)
        throw Refused("field " + Number(field) + " (" + described.Name + ") is of another kind");
    // A row may hold fewer fields than the list describes. The empty view marks such a field, and
    // the getters turn it into 0, false or an empty string, or the first literal; a present field
    // has at least one word, so the two cannot be confused.
    if (Format::Field_Count(record, 0) < field)
        return {};
    Format::Field_Path path;
    path.Depth = 1;
    // Paths count fields from 0, so field 3 has index 2.
    path.Indexes[0] = field - 1;
    const Byte_View value = Format::Field_Bytes(description_, path, record);
    if (value.size() < Format::Word_Size)
        throw Lists::Format_Error("field cut short");
    return value;
}

std::uint64_t Record_File::Get_Unsigned(std::size_t row, std::size_t field) const {
    const Byte_View value = Value(row, field, Format::Unsigned_32, Format::Unsigned_64);
    if (value.empty())
        return 0;
    if (Field_Of(field).Wire == Format::Unsigned_32)
        return Format::Word_At(value, 0);
    return Word_64(value);
}

std::int64_t Record_File::Get_Signed(std::size_t row, std::size_t field) const {
    const Byte_View value = Value(row, field, Format::Signed_32, Format::Signed_64);
    if (value.empty())
        return 0;
    // The cast to 32 bits comes first so that the sign is extended: 16#FFFF_FFFF# gives -1, not
    // 4294967295.
    if (Field_Of(field).Wire == Format::Signed_32)
        return static_cast<std::int32_t>(Format::Word_At(value, 0));
    return static_cast<std::int64_t>(Word_64(value));
}

bool Record_File::Get_Boolean(std::size_t row, std::size_t field) const {
    const Byte_View value = Value(row, field, Format::Boolean_Wire, Format::Boolean_Wire);
    return !value.empty() && Format::Word_At(value, 0) != 0;
}

std::string Record_File::Get_Enumeration(std::size_t row, std::size_t field) const {
    const Byte_View value = Value(row, field, Format::Enumeration_Wire, Format::Enumeration_Wire);
    const Format::Field& described = Field_Of(field);
    const std::size_t literal = value.empty() ? 0 : Format::Word_At(value, 0);
    // A missing field reads as literal 0, but an enumeration without literals has none to name, so
    // it yields an empty string.
    if (value.empty() && described.Literal_Count == 0)
        return {};
    // The stored value counts from the field's own first literal in the shared Names: with
    // First_Literal 5, value 2 is Names[7].
    if (literal >= described.Literal_Count ||
        described.First_Literal + literal >= description_.Names.size())
        throw Lists::Format_Error("enumeration value beyond its literals");
    return description_.Names[described.First_Literal + literal];
}

std::string Record_File::Get_String(std::size_t row, std::size_t field) const {
    const Byte_View value = Value(row, field, Format::String_Wire, Format::String_Wire);
    if (value.empty())
        return {};
    const std::size_t length = Format::Word_At(value, 0);
    // Value ensures the length word is there, so the subtraction cannot wrap. A value of 9 bytes
    // allows a length of at most 5.
    if (length > value.size() - Format::Word_Size)
        throw Lists::Format_Error("string cut short");
    return {reinterpret_cast<const char*>(value.data()) + Format::Word_Size, length};
}

// Stricter than opening a file: surplus fields and trailing bytes are refused here. The size is
// checked first because the length and field count are read from the header word.
void Record_File::Check_Row(Byte_View row) const {
    if (!has_list_)
        throw Refused("the file holds no list yet: write its header first");
    if (row.size() < Format::Word_Size || row.size() > Format::Max_Record_Length)
        throw Refused("a row is 4 to 16#FF_FFFF# bytes");
    if (Format::Record_Length(row, 0) != row.size())
        throw Refused("the row's length word is not its size");
    const std::size_t count = Format::Field_Count(row, 0);
    if (count > description_.Count || count > description_.Fields.size())
        throw Refused("the row has " + Number(count) + " fields, the list's rows " +
                      Number(description_.Count));
    std::size_t offset = 0;
    // Here a cut field is the caller's mistake, so the walk's exception is passed on as Refused
    // with the same message.
    try {
        offset = Walk(description_, row, count);
    } catch (const std::exception& fault) {
        throw Refused(fault.what());
    }
    if (offset != row.size())
        throw Refused("the row has bytes after its last field");
}

// Records run up to the end of the file, so the new row simply goes last and no earlier row
// changes its number.
Bytes Append_Row(Byte_View bytes, Byte_View row) {
    const Record_File file(bytes);
    file.Check_Row(row);
    Bytes out(bytes.begin(), bytes.end());
    out.insert(out.end(), row.begin(), row.end());
    return out;
}

Bytes Set_Row(Byte_View bytes, std::size_t number, Byte_View row) {
    const Record_File file(bytes);
    // The number is checked before the row, so a wrong number is the fault reported when both are
    // wrong.
    const Byte_View old = file.Row(number);
    file.Check_Row(row);
    const std::size_t first = file.Row_Offset(number);
    Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
    out.insert(out.end(), row.begin(), row.end());
    // The new row may differ in length. With 100 bytes, an old row of 12 at offset 40 and a new
    // one of 20, the result is 40 + 20 + 48 = 108 bytes.
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first + old.size()),
               bytes.end());
    return out;
}

// Later rows move down by one number. Deleting the last remaining row leaves the header and table,
// so rows can still be appended.
Bytes Delete_Row(Byte_View bytes, std::size_t number) {
    const Record_File file(bytes);
    const Byte_View old = file.Row(number);
    const std::size_t first = file.Row_Offset(number);
    Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first + old.size()),
               bytes.end());
    return out;
}

} // namespace Vorn::Files_Server::Records
