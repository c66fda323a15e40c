// The directory-listing record's row, field table and text form.
#include "library/lists/core_files.hpp"

#include <stdexcept>

#include "library/kernel/errors.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_text.hpp"

namespace Vorn::Interfaces::Core::Files {

namespace {

using Lists::Format::Word;

// The header, the name's length word and the kind take 4 bytes each, and the size and the two
// times take 8 each: 12 + 24 = 36. The name's padded bytes come on top.
constexpr std::size_t Fixed_Size = 36;
// The number of fields sits in the top byte of the header, above the row's length.
constexpr Word Five_Fields = 0x0500'0000;

// Puts a text (length word, bytes, zeros up to 4) at the position; returns the position after.
std::size_t Put_Text(std::span<std::uint8_t> bytes, std::size_t position, std::string_view text) {
    const std::size_t padded = Lists::Format::Padded(static_cast<std::int64_t>(text.size()));
    position = Lists::Format::Put_Word(bytes, position, static_cast<Word>(text.size()));
    // The padded length is compared with what is left, not added to the position, so the sum can't
    // wrap. The length word has been written by then, so a refused text leaves it behind.
    if (position > bytes.size() || padded > bytes.size() - position) {
        throw Index_Error("a text outside the bytes");
    }
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(position + text.size()),
              bytes.begin() + static_cast<std::ptrdiff_t>(position + padded), std::uint8_t{0});
    return position + padded;
}

// The low half goes first, which is the order in which Get_Double reads it back.
std::size_t Put_Double(std::span<std::uint8_t> bytes, std::size_t position, std::uint64_t value) {
    position = Lists::Format::Put_Word(bytes, position, static_cast<Word>(value));
    return Lists::Format::Put_Word(bytes, position, static_cast<Word>(value >> 32));
}

// Reads the fields of one row, never past its end.
class Row_Reader {
  public:
    Row_Reader(Lists::Byte_View bytes, std::size_t position, std::size_t end)
        : Bytes(bytes), Position(position), End(end) {}

    Word Get_Word() {
        Need(4);
        const Word word = Lists::Format::Word_At(Bytes, Position);
        Position += 4;
        return word;
    }

    std::uint64_t Get_Double() {
        // Read in a statement of its own, since the two operands of one expression could be read
        // in either order and the halves swapped.
        const std::uint64_t low = Get_Word();
        return static_cast<std::uint64_t>(Get_Word()) << 32 | low;
    }

    std::string Get_Text() {
        const Word length = Get_Word();
        if ((length & 0x8000'0000u) != 0) {
            throw Range_Error("a name of 2**31 bytes or more");
        }
        // Rounded up in 64 bits, so adding 3 can't wrap: a length of 5 gives 8. Need checks the
        // padded size before the text is built from the unpadded length.
        const std::uint64_t padded = (static_cast<std::uint64_t>(length) + 3) & ~std::uint64_t{3};
        Need(padded);
        std::string text(reinterpret_cast<const char*>(Bytes.data() + Position), length);
        Position += static_cast<std::size_t>(padded);
        return text;
    }

  private:
    void Need(std::uint64_t count) const {
        // The position is tested first because the subtraction is unsigned and would wrap if it
        // lay past the end.
        if (Position > End || count > End - Position) {
            throw Range_Error("a row's fields run past its length");
        }
    }

    Lists::Byte_View Bytes;
    std::size_t Position;
    std::size_t End;
};

const Lists::Format::Description& Info_Description() {
    // Built from the field table on first use and kept, so later conversions to and from text
    // share one description.
    static const Lists::Format::Description description = Lists::Format::Describe(Field_Table());
    return description;
}

} // namespace

// A name of 5 bytes is padded to 8 and gives a row of 44. Encode relies on this being exactly what
// it writes.
std::size_t Encoded_Size(const File_Info& info) {
    return Fixed_Size + Lists::Format::Padded(static_cast<std::int64_t>(info.Name.size()));
}

std::size_t Encode(const File_Info& info, std::span<std::uint8_t> bytes, std::size_t position) {
    if (position >= static_cast<std::size_t>(Lists::Format::Max_Text_Length)) {
        throw Range_Error("a row position out of range");
    }
    const std::size_t length = Encoded_Size(info);
    if (length > Lists::Format::Max_Record_Length) {
        throw Range_Error("a row too long for its header");
    }
    if (position > bytes.size() || length > bytes.size() - position) {
        throw Range_Error("bytes too short for the row");
    }
    // Starts 4 bytes in and leaves the header for last, when the end of the row is known.
    std::size_t at = Put_Text(bytes, position + 4, info.Name);
    at = Lists::Format::Put_Word(bytes, at, static_cast<Word>(info.Kind));
    at = Put_Double(bytes, at, info.Size);
    at = Put_Double(bytes, at, info.Created);
    at = Put_Double(bytes, at, info.Modified);
    // The length was checked above and can't reach the top byte, so a plain addition joins the
    // two: a row of 44 bytes gets 0x0500002C.
    Lists::Format::Put_Word(bytes, position, static_cast<Word>(at - position) + Five_Fields);
    return at;
}

Lists::Bytes To_Bytes(const File_Info& info) {
    Lists::Bytes bytes(Encoded_Size(info));
    Encode(info, bytes, 0);
    return bytes;
}

// Reads one row and returns where the next begins. The fields go into a local result that is moved
// out at the end, so a row that raises leaves info as it was.
std::size_t Decode(Lists::Byte_View bytes, std::size_t position, File_Info& info) {
    if (position > bytes.size() || bytes.size() - position < 4) {
        throw Range_Error("a row without its header");
    }
    const Word header = Lists::Format::Word_At(bytes, position);
    const std::size_t length = header & Lists::Format::Max_Record_Length;
    const Word count = header >> 24;
    // Name, kind and size must be there; the two times may be missing and then keep their
    // defaults. More than 5 fields are accepted. The smallest length, 4, is the header itself.
    if (count < 3 || length < 4 || length > bytes.size() - position) {
        throw Range_Error("a row that isn't a listing entry");
    }
    const std::size_t end = position + length;
    Row_Reader row(bytes, position + 4, end);
    File_Info result;
    result.Name = row.Get_Text();
    const Word kind = row.Get_Word();
    // Checked before the cast, so that File_Kind doesn't take a value beyond its last one.
    if (kind > static_cast<Word>(File_Kind::SPECIAL_FILE)) {
        throw Range_Error("a file kind out of range");
    }
    result.Kind = static_cast<File_Kind>(kind);
    result.Size = row.Get_Double();
    if (count >= 4) {
        result.Created = row.Get_Double();
    }
    if (count >= 5) {
        result.Modified = row.Get_Double();
    }
    info = std::move(result);
    // The end by the header, not by the reader, so fields after the known five are skipped.
    return end;
}

File_Info From_Bytes(Lists::Byte_View bytes) {
    File_Info info;
    Decode(bytes, 0, info);
    return info;
}

// Describes the fields in the order in which Encode writes them. The two must change together, or
// the text form would read the wrong bytes.
Lists::Bytes Field_Table() {
    constexpr std::string_view Time_Type = "vorn.interfaces.core.units.time";
    constexpr std::string_view Epoch = "1970-01-01T00:00:00Z";
    // The entries below fill these 384 bytes exactly. A longer name or a further field needs a
    // larger number here, or Put_Text raises Index_Error.
    Lists::Bytes table(384);
    std::size_t at = Lists::Format::Put_Word(table, 0, 5);
    at = Put_Text(table, at, "name");
    at = Put_Text(table, at, "string");
    at = Lists::Format::Put_Word(table, at, Lists::Format::String_Wire);
    at = Put_Text(table, at, "kind");
    at = Put_Text(table, at, "vorn.interfaces.files.directory.file_kind");
    at = Lists::Format::Put_Word(table, at, Lists::Format::Enumeration_Wire);
    at = Lists::Format::Put_Word(table, at, 3);
    at = Put_Text(table, at, "directory");
    at = Put_Text(table, at, "ordinary_file");
    at = Put_Text(table, at, "special_file");
    at = Put_Text(table, at, "size");
    at = Put_Text(table, at, "vorn.interfaces.core.units.bytes");
    at = Lists::Format::Put_Word(table, at, Lists::Format::Unsigned_64);
    at = Put_Text(table, at, "B");
    at = Lists::Format::Put_Word(table, at, static_cast<Word>(Lists::Prefixes::BINARY));
    at = Put_Text(table, at, "");
    for (const std::string_view name : {"created", "modified"}) {
        at = Put_Text(table, at, name);
        at = Put_Text(table, at, Time_Type);
        at = Lists::Format::Put_Word(table, at, Lists::Format::Unsigned_64);
        at = Put_Text(table, at, "ns");
        at = Lists::Format::Put_Word(table, at, static_cast<Word>(Lists::Prefixes::DECIMAL));
        at = Put_Text(table, at, Epoch);
    }
    table.resize(at);
    return table;
}

std::string To_Text(const File_Info& info) {
    return Lists::Text::To_Text(Info_Description(), To_Bytes(info));
}

File_Info From_Text(std::string_view text) {
    // Encoded from a default File_Info, so the text reader gets its defaults in the same row form
    // that it produces.
    const Lists::Bytes defaults = To_Bytes(File_Info{});
    try {
        // The text becomes a row first and is then decoded, so it passes the same checks as a row
        // from outside. An out_of_range from either step is turned into a Format_Error.
        return From_Bytes(
            Lists::Text::From_Text(Info_Description(), text, defaults, "name kind size "));
    } catch (const std::out_of_range&) {
        throw Lists::Format_Error("a field is out of range");
    }
}

} // namespace Vorn::Interfaces::Core::Files
