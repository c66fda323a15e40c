// The record-list wire format: header and framing, the list writer and reader, and the field
// table parser with its lookups. Every length here comes from outside and is checked against
// the bytes really there before it indexes or allocates.
#include "library/lists/lists_format.hpp"

#include <algorithm>
#include <cstring>

#include "library/kernel/errors.hpp"

namespace Vorn::Lists::Format {

namespace {

// A table length, count or text length with this bit set is 2**31 or more and is refused with a
// range error, apart from the errors for truncated data.
constexpr Word Top_Bit = 0x8000'0000;

// Whether count bytes are there from offset on, without wrapping.
bool Fits(std::size_t size, std::size_t offset, std::uint64_t count) {
    // The order matters: once offset <= size holds, size - offset cannot wrap. With size 40,
    // offset 36 and count 4 fit; offset 41 fails before the subtraction is made.
    return offset <= size && count <= size - offset;
}

// Assembles a little-endian word byte by byte, so neither host byte order nor alignment matters.
// Each byte is widened before its shift, since a plain byte would become a signed int and 0x80 or
// more would reach its sign bit at 24. The caller checks that four bytes are there.
Word Load_Word(const std::uint8_t* bytes) {
    return static_cast<Word>(bytes[0]) | static_cast<Word>(bytes[1]) << 8 |
           static_cast<Word>(bytes[2]) << 16 | static_cast<Word>(bytes[3]) << 24;
}

void Store_Word(std::uint8_t* bytes, Word value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace

// ---- Building list bytes ------------------------------------------------------------------

Bytes Header(std::uint64_t type_id, Byte_View table) {
    // The same bound that Reader::Start puts on the length word, so a header built here is not
    // refused there for its table length.
    if (table.size() > 0x7FFF'FFFF) {
        throw Range_Error("a field table of 2**31 bytes or more");
    }
    Bytes bytes(Header_Size + table.size());
    std::copy(Magic.begin(), Magic.end(), bytes.begin());
    // The type id goes out low word first: for 0x714E68F0'35E0EF9D the word at 4 is 0x35E0EF9D and
    // the word at 8 is 0x714E68F0. Start joins them in the same order.
    Store_Word(&bytes[4], static_cast<Word>(type_id));
    Store_Word(&bytes[8], static_cast<Word>(type_id >> 32));
    Store_Word(&bytes[12], static_cast<Word>(table.size()));
    std::copy(table.begin(), table.end(), bytes.begin() + Header_Size);
    return bytes;
}

// Puts a header word before fields that are already encoded. The count is taken on the caller's
// word; it is not compared with the bytes.
Bytes Frame(std::size_t count, Byte_View fields) {
    if (count > Max_Field_Count) {
        throw Range_Error("a record of more than 255 fields");
    }
    if (fields.size() > Max_Record_Length - Word_Size) {
        throw Range_Error("a record too long for its header");
    }
    Bytes bytes(Word_Size + fields.size());
    // The count takes the top 8 bits and the length, header included, the low 24. Four fields in
    // 36 bytes give 0x0400'0028. The two range checks above keep either part from spilling into
    // the other.
    Store_Word(bytes.data(), static_cast<Word>(count) << 24 | static_cast<Word>(bytes.size()));
    std::copy(fields.begin(), fields.end(), bytes.begin() + Word_Size);
    return bytes;
}

Word Word_At(Byte_View bytes, std::size_t offset) {
    if (!Fits(bytes.size(), offset, Word_Size)) {
        throw Index_Error("a word outside the bytes");
    }
    return Load_Word(&bytes[offset]);
}

// The mask drops the field count from the header word: 0x0400'0028 gives 40. The result is what
// the header claims; whether that many bytes follow is left to the caller.
Word Record_Length(Byte_View bytes, std::size_t offset) {
    return Word_At(bytes, offset) & Max_Record_Length;
}

std::uint8_t Field_Count(Byte_View bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(Word_At(bytes, offset) >> 24);
}

// Returns the offset after the word, so that calls can be chained while a record is written.
std::size_t Put_Word(std::span<std::uint8_t> bytes, std::size_t offset, Word value) {
    if (!Fits(bytes.size(), offset, Word_Size)) {
        throw Index_Error("a word outside the bytes");
    }
    Store_Word(&bytes[offset], value);
    return offset + Word_Size;
}

// Rounds a text length up to a multiple of 4, the space its bytes take after the length word: 0
// stays 0, 5 gives 8, 8 stays 8. The range is checked first, so adding 3 cannot overflow.
std::size_t Padded(std::int64_t length) {
    if (length < 0 || length > Max_Text_Length) {
        throw Range_Error("a text length out of range");
    }
    return static_cast<std::size_t>((length + 3) & ~std::int64_t{3});
}

// ---- Writer ---------------------------------------------------------------------------------

Writer::Writer(Byte_Sink& target, std::size_t size) : Target_(target), Buffer_(size) {}

// Gathers small writes in the buffer and keeps the output in call order. With a buffer of 100
// bytes and 60 held, a write of 50 sends the 60 and then holds the 50.
void Writer::Write(Byte_View bytes) {
    const std::size_t size = Buffer_.size();
    if (bytes.size() > size - Count_ && Count_ > 0) {
        Flush();
    }
    // Larger than the whole buffer, so it goes straight to the target. The flush above has already
    // sent the earlier bytes; without it they would arrive after these.
    if (bytes.size() > size) {
        Target_.Write(bytes);
        return;
    }
    std::copy(bytes.begin(), bytes.end(), Buffer_.begin() + static_cast<std::ptrdiff_t>(Count_));
    Count_ += bytes.size();
}

void Writer::Flush() {
    if (Count_ == 0) {
        return;
    }
    // The count drops only once the target has taken the bytes, so a failed write loses nothing.
    Target_.Write(Byte_View(Buffer_.data(), Count_));
    Count_ = 0;
}

// ---- Reader ---------------------------------------------------------------------------------

Reader::Reader(Byte_Source& source, std::size_t size) : Source_(source), Size_(size) {
    // Start asks Fill for a whole list header at once, so the buffer must be able to hold one.
    if (size < Header_Size) {
        throw Range_Error("a list reader of fewer than 16 bytes");
    }
    Data_.resize(size);
}

// Makes count unread bytes lie together from Position_ on, and returns false if the source ends
// first. The count must not exceed Size_: the loop reads only while Last_ < count, so there is
// then room for at least one byte. Unread bytes may move to the front, which invalidates earlier
// views into the buffer.
bool Reader::Fill(std::size_t count) {
    const std::size_t available = Last_ - Position_;
    if (available >= count) {
        return true;
    }
    if (Position_ > 0) {
        std::memmove(Data_.data(), Data_.data() + Position_, available);
        Position_ = 0;
        Last_ = available;
    }
    for (;;) {
        // Once the source has ended it is not asked again; whatever is left decides the answer. A
        // source may deliver a few bytes at a time, hence the loop.
        if (Ended_ || Last_ >= count) {
            return Last_ - Position_ >= count;
        }
        Last_ += Read_Some({Data_.data() + Last_, Size_ - Last_});
    }
}

std::size_t Reader::Read_Some(std::span<std::uint8_t> room) {
    const std::int64_t got = Source_.Read(room);
    // Zero or a negative result ends the stream for good. Callers therefore pass a room of at
    // least one byte, as a read of nothing would look like the end.
    if (got < 1) {
        Ended_ = true;
        return 0;
    }
    if (static_cast<std::uint64_t>(got) > room.size()) {
        throw Range_Error("a read gave more bytes than it was asked for");
    }
    return static_cast<std::size_t>(got);
}

// Reads the header, the field table and the first record; later calls do nothing. Started_ is set
// before any reading, so a call after a failure does not take up the stream in the middle.
void Reader::Start(bool keep_table) {
    if (Started_) {
        return;
    }
    Started_ = true;
    if (!Fill(Header_Size)) {
        // Nothing at all is an empty list, while 1 to 15 bytes are a truncated header.
        if (Last_ <= Position_) {
            return; // a zero-byte stream: the empty list
        }
        throw Format_Error("header cut short");
    }
    const std::uint8_t* header = Data_.data() + Position_;
    if (!std::equal(Magic.begin(), Magic.end(), header)) {
        throw Format_Error("not a list");
    }
    Type_Id_ = static_cast<std::uint64_t>(Load_Word(header + 8)) << 32 | Load_Word(header + 4);
    const Word table_length = Load_Word(header + 12);
    if ((table_length & Top_Bit) != 0) {
        throw Range_Error("a field table of 2**31 bytes or more");
    }
    Has_Header_ = true;
    Position_ += Header_Size;
    // The table goes through the buffer in pieces, so it never has to fit it; a kept table grows
    // only by the bytes that really arrive.
    std::size_t remaining = table_length;
    while (remaining > 0) {
        // Fill cannot deliver more than the buffer holds. A table of 40 bytes through a buffer of
        // 16 goes in pieces of 16, 16 and 8.
        const std::size_t piece = std::min(Size_, remaining);
        if (!Fill(piece)) {
            throw Format_Error("field table cut short");
        }
        if (keep_table) {
            Table_.insert(Table_.end(), Data_.begin() + static_cast<std::ptrdiff_t>(Position_),
                          Data_.begin() + static_cast<std::ptrdiff_t>(Position_ + piece));
        }
        Position_ += piece;
        remaining -= piece;
    }
    Read_Record();
}

// Steps past the current record and reads the one after it. After the end of the list, or after a
// failure, no record is held and the call does nothing.
void Reader::Next() {
    if (!Has_Record_) {
        return;
    }
    // A record held in the buffer is still unconsumed there and must be skipped now. One in
    // Record_ was taken out of the buffer when it was assembled.
    if (!In_Vector_) {
        Position_ += Record_Length_;
    }
    Read_Record();
}

void Reader::Read_Record() {
    // No record is held until this one is complete, so a failure never leaves a length that
    // Record_Bytes would trust.
    Has_Record_ = false;
    In_Vector_ = false;
    Record_Length_ = 0;
    // Swapping with an empty vector gives back the memory of a long record, which clear() would
    // keep for the rest of the list.
    Bytes().swap(Record_);
    if (!Fill(Word_Size)) {
        // One to three bytes left over cannot be a header word, so the list was truncated; none
        // left is its regular end.
        if (Last_ > Position_) {
            throw Format_Error("record cut short");
        }
        return; // the list has ended
    }
    const std::size_t length = Load_Word(Data_.data() + Position_) & Max_Record_Length;
    // The length counts its own header word. A smaller one, such as 0, would leave Next at the
    // same place forever.
    if (length < Word_Size) {
        throw Format_Error("record shorter than its header");
    }
    // Fill could not gather this record in the buffer, so it is assembled outside it.
    if (length > Size_) {
        Record_Length_ = length;
        Read_Long_Record();
        return;
    }
    if (!Fill(length)) {
        throw Format_Error("record cut short");
    }
    Record_Length_ = length;
    Has_Record_ = true;
}

// A record longer than the buffer is assembled in Record_. Its area grows by at most Step bytes
// at a time as bytes arrive, rather than to the length the record claims, and each byte of it
// is cleared once however small the source's pieces are.
void Reader::Read_Long_Record() {
    constexpr std::size_t Step = 64 * 1024;
    const std::size_t length = Record_Length_;
    // Takes over what the buffer already holds, at least the header word. That is less than the
    // record, since the record is longer than the buffer, so no byte of a following record is
    // among it.
    Bytes area(Data_.begin() + static_cast<std::ptrdiff_t>(Position_),
               Data_.begin() + static_cast<std::ptrdiff_t>(Last_));
    std::size_t filled = area.size();
    Position_ = 0;
    Last_ = 0;
    while (filled < length) {
        if (Ended_) {
            throw Format_Error("record cut short");
        }
        if (filled == area.size()) {
            // Grows by the larger of the buffer size and 64 KiB, up to the record's length. With a
            // buffer of 16 bytes, all held, and a record of 200000, the area goes 16, 65552,
            // 131088, 196624, 200000. Reads are limited to the area and so stop exactly at the
            // record's end.
            area.resize(std::min(length, filled + std::max(Size_, Step)));
        }
        filled += Read_Some({area.data() + filled, area.size() - filled});
    }
    Record_ = std::move(area);
    In_Vector_ = true;
    Has_Record_ = true;
}

// The view points into the buffer or into Record_ and holds only until Next, which may move the
// one and frees the other. It is empty before Start and after the end of the list.
Byte_View Reader::Record_Bytes() const {
    if (!Has_Record_) {
        return {};
    }
    if (In_Vector_) {
        return Record_;
    }
    return Byte_View(Data_.data() + Position_, Record_Length_);
}

// ---- Field table ----------------------------------------------------------------------------

std::string Image(const Field& field) {
    static constexpr const char* Prefix_Names[] = {"NO_PREFIXES", "DECIMAL", "BINARY"};
    // Indexes the name array below only when under 3; any other value prints as "?".
    const auto prefixes = static_cast<std::size_t>(field.Prefixes);
    return "(NAME => \"" + field.Name + "\", WIRE => " + std::to_string(field.Wire) +
           ", FIRST_LITERAL => " + std::to_string(field.First_Literal) + ", LITERAL_COUNT => " +
           std::to_string(field.Literal_Count) + ", FIRST_CHILD => " +
           std::to_string(field.First_Child) + ", CHILD_COUNT => " +
           std::to_string(field.Child_Count) + ", UNIT => \"" + field.Unit + "\", PREFIXES => " +
           (prefixes < 3 ? Prefix_Names[prefixes] : "?") + ", EPOCH => \"" + field.Epoch + "\")";
}

namespace {

// One pass over a field table. Nested records are parsed with an explicit stack of groups, so
// a deeply nested hostile table costs heap in proportion to its size, never the call stack.
class Table_Parser {
  public:
    explicit Table_Parser(Byte_View table) : Table(table) {}

    // Entries lie depth first: a record's children follow it before its next sibling, which is the
    // order the stack of groups gives. The result is moved out, so a parser serves for one call.
    Description Parse() {
        const Word count = Read_Count();
        Result.Count = count;
        Open_Group(count);
        while (!Groups.empty()) {
            Group& group = Groups.back();
            if (group.Next == group.Count) {
                Groups.pop_back();
                continue;
            }
            // Slot and flag are copied, and the group advanced, before Parse_Entry, because a
            // nested group pushed there may reallocate the stack and leave this reference
            // dangling.
            const std::size_t slot = group.First + group.Next;
            const bool reserved = group.Reserved;
            ++group.Next;
            // Lowered before the entry is parsed, so that Open_Group, called from within it,
            // counts only entries that still need bytes of their own.
            --Pending;
            Parse_Entry(slot, reserved);
        }
        if (Unreserved) {
            // Not reachable: a group that could not be reserved cannot be parsed whole.
            throw Format_Error("field table cut short");
        }
        return std::move(Result);
    }

  private:
    // Every entry takes at least 12 bytes: its name and type texts and its wire kind.
    static constexpr std::uint64_t Least_Entry = 12;

    // The fields of one record, or of the top level, still being parsed. First is the index of its
    // first slot and Next the number of entries begun; First means nothing when Reserved is false.
    struct Group {
        std::size_t First;
        Word Count;
        Word Next;
        bool Reserved;
    };

    Word Read_Word() {
        if (!Fits(Table.size(), Position, Word_Size)) {
            throw Format_Error("field table cut short");
        }
        const Word value = Load_Word(&Table[Position]);
        Position += Word_Size;
        return value;
    }

    Word Read_Count() {
        const Word count = Read_Word();
        if ((count & Top_Bit) != 0) {
            throw Range_Error("a count of 2**31 or more in a field table");
        }
        return count;
    }

    std::string Read_Text() {
        const Word length = Read_Count();
        // Rounded in 64 bits, so a length near 2**31 cannot wrap. A text of 5 bytes moves the
        // position by 8.
        const std::uint64_t padded = (static_cast<std::uint64_t>(length) + 3) & ~std::uint64_t{3};
        if (!Fits(Table.size(), Position, padded)) {
            throw Format_Error("field table cut short");
        }
        std::string text(reinterpret_cast<const char*>(&Table[Position]), length);
        Position += static_cast<std::size_t>(padded);
        return text;
    }

    // Reserves the slots of a group's fields together, before any of them is parsed, and
    // returns the index of the first. Slots are reserved only while the rest of the table can
    // still hold every entry announced so far; otherwise parsing is bound to fail, and the
    // group is parsed without slots so that a hostile count allocates nothing.
    std::size_t Open_Group(Word count) {
        const std::size_t first = Result.Fields.size();
        if (count == 0) {
            return first;
        }
        const std::uint64_t remaining = Table.size() - Position;
        // With 100 bytes left at most 8 entries can follow, so a count of 9 gets no slots. Pending
        // takes in the unfinished entries of all enclosing groups, not just this one.
        const bool reserved = Pending + count <= remaining / Least_Entry;
        if (reserved) {
            Result.Fields.resize(first + count);
        } else {
            Unreserved = true;
        }
        Groups.push_back(Group{first, count, 0, reserved});
        Pending += count;
        return first;
    }

    // Reads one entry, whose tail depends on its wire kind: unit, prefixes and epoch for numbers,
    // literals for enumerations, a child count for records, nothing for booleans and strings.
    // Without a slot the entry is still read, so that the position advances and truncation is
    // found.
    void Parse_Entry(std::size_t slot, bool reserved) {
        Field field;
        field.Name = Read_Text();
        Read_Text(); // the type name: for producers only
        const Word wire = Read_Word();
        // Checked as a raw word before the cast, so the kinds stored in a description are ones
        // that Kind_Of and Field_Size handle.
        if (wire < Unsigned_32 || wire > Record_Wire) {
            throw Format_Error("unknown field kind");
        }
        field.Wire = static_cast<Wire_Kind>(wire);
        if (wire <= Signed_64) {
            field.Unit = Read_Text();
            const Word prefixes = Read_Word();
            if (prefixes > static_cast<Word>(Prefixes::BINARY)) {
                throw Format_Error("unknown prefixes");
            }
            field.Prefixes = static_cast<Prefixes>(prefixes);
            field.Epoch = Read_Text();
        } else if (wire == Enumeration_Wire) {
            const Word literals = Read_Count();
            field.Literal_Count = literals;
            field.First_Literal = Result.Names.size();
            // Names grow one by one instead of being reserved from the count: each text takes at
            // least 4 bytes of the table, so a false count soon runs out of table and raises an
            // error.
            for (Word index = 0; index < literals; ++index) {
                Result.Names.push_back(Read_Text());
            }
        } else if (wire == Record_Wire) {
            const Word children = Read_Count();
            field.Child_Count = children;
            // Must be taken before Open_Group, which puts the children at exactly this index. Four
            // top-level fields in slots 0 to 3, the last a record of three, put its children in 4
            // to 6; a record in slot 6 has its own from 7 on.
            field.First_Child = Result.Fields.size();
            if (reserved) {
                Result.Fields[slot] = field;
            }
            Open_Group(children);
            return;
        }
        if (reserved) {
            Result.Fields[slot] = std::move(field);
        }
    }

    Byte_View Table;
    std::size_t Position = 0;
    Description Result;
    std::vector<Group> Groups;
    std::uint64_t Pending = 0; // entries announced and not yet begun
    bool Unreserved = false;
};

} // namespace

// No table at all gives a description without fields. Any other table must hold at least its count
// word.
Description Describe(Byte_View table) {
    if (table.empty()) {
        return {};
    }
    return Table_Parser(table).Parse();
}

Field_Kind Kind_Of(Wire_Kind wire) {
    switch (wire) {
    case Unsigned_32:
    case Unsigned_64:
        return Field_Kind::UNSIGNED_FIELD;
    case Signed_32:
    case Signed_64:
        return Field_Kind::SIGNED_FIELD;
    case Boolean_Wire:
        return Field_Kind::BOOLEAN_FIELD;
    case Enumeration_Wire:
        return Field_Kind::ENUMERATION_FIELD;
    case String_Wire:
        return Field_Kind::STRING_FIELD;
    case Record_Wire:
        return Field_Kind::RECORD_FIELD;
    default:
        throw Range_Error("a wire kind outside 1 .. 8");
    }
}

// Looks only at the last index of the path; the steps leading to it are not compared with the
// description. Depth 0 names no field and is an error here, unlike in Locate.
Wire_Kind Wire_Of(const Description& description, const Field_Path& path) {
    if (path.Depth < 1 || path.Depth > Max_Depth) {
        throw Index_Error("a field path of depth " + std::to_string(path.Depth));
    }
    const std::size_t index = path.Indexes[path.Depth - 1];
    if (index >= description.Fields.size()) {
        throw Range_Error("a field path outside its description");
    }
    return description.Fields[index].Wire;
}

// Folds ASCII capitals and hyphens only, so "Last-Used" becomes "last_used"; dots and bytes
// outside ASCII stay as they are.
std::string Normalize(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '-') {
            c = '_';
        }
    }
    return result;
}

// Resolves one dotted part per round, each within the children of the record found before. In the
// slot example of Parse_Entry, "r.q.u" gives the indexes 3, 6, 7 if those are the names. On false
// the path may hold the leading parts that matched, so it is of use only on true.
bool Find(const Description& description, std::string_view name, Field_Path& path) {
    path = Field_Path{};
    const std::string normalized = Normalize(name);
    const std::string_view rest_of_name(normalized);
    std::size_t first = 0;
    std::size_t count = description.Count;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = rest_of_name.find('.', start);
        const std::string_view part = rest_of_name.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (path.Depth == Max_Depth) {
            return false;
        }
        const std::size_t size = description.Fields.size();
        // Clamped to the fields present, so a description with wrong counts or child indexes
        // cannot lead the search outside the vector.
        const std::size_t end = first <= size ? first + std::min(count, size - first) : first;
        std::size_t found = end;
        for (std::size_t index = first; index < end; ++index) {
            // Names are compared as the table spells them; only the requested name was normalized.
            // Of equal names in a group the first one wins.
            if (description.Fields[index].Name == part) {
                found = index;
                break;
            }
        }
        if (found == end) {
            return false;
        }
        path.Indexes[path.Depth++] = found;
        if (dot == std::string_view::npos) {
            return true;
        }
        const Field& field = description.Fields[found];
        // Parts remain, but only a record has children to look them up in.
        if (field.Wire != Record_Wire) {
            return false;
        }
        first = field.First_Child;
        count = field.Child_Count;
        start = dot + 1;
    }
}

// Gives the bytes a field takes at the offset, length word or header included, and checks that
// they all lie in the record. The first check can ask for a word whatever the kind, as no field is
// shorter.
std::size_t Field_Size(Wire_Kind wire, Byte_View record, std::size_t offset) {
    if (!Fits(record.size(), offset, Word_Size)) {
        throw Format_Error("record cut short");
    }
    std::uint64_t size = 0;
    switch (wire) {
    case Unsigned_32:
    case Signed_32:
    case Boolean_Wire:
    case Enumeration_Wire:
        size = 4;
        break;
    case Unsigned_64:
    case Signed_64:
        size = 8;
        break;
    case String_Wire: {
        const Word length = Load_Word(&record[offset]);
        if ((length & Top_Bit) != 0) {
            throw Range_Error("a string of 2**31 bytes or more");
        }
        // A string of 5 bytes takes 4 + 8 = 12. The 64-bit sum keeps a length near 2**31 from
        // wrapping.
        size = Word_Size + ((static_cast<std::uint64_t>(length) + 3) & ~std::uint64_t{3});
        break;
    }
    case Record_Wire:
        // A nested record gives its own length, so it is passed over whole without knowing its
        // fields.
        size = Load_Word(&record[offset]) & Max_Record_Length;
        if (size < Word_Size) {
            throw Format_Error("record shorter than its header");
        }
        break;
    default:
        throw Range_Error("a wire kind outside 1 .. 8");
    }
    if (!Fits(record.size(), offset, size)) {
        throw Format_Error("record cut short");
    }
    return static_cast<std::size_t>(size);
}

// Walks down the path, adding up the sizes of the fields before each step, as fields have no fixed
// offsets. Take fields of 4, 4 and 4 bytes, then a record whose third field, after 8 and 4 bytes,
// is a record of one word. Indexes 3, 6, 7 lead to offsets 16, 32 and 36.
Byte_Range Locate(const Description& description, const Field_Path& path, Byte_View record) {
    if (path.Depth > Max_Depth) {
        throw Index_Error("a field path of depth " + std::to_string(path.Depth));
    }
    if (path.Depth == 0) {
        return {};
    }
    std::size_t header = 0;
    std::size_t group = 0;
    Byte_Range range;
    for (std::size_t level = 0; level < path.Depth; ++level) {
        const std::size_t index = path.Indexes[level];
        if (index < group || index >= description.Fields.size()) {
            throw Range_Error("a field path outside its description");
        }
        const Field& field = description.Fields[index];
        // Position within the group, from 1, to compare with the header's field count. A record
        // with fewer fields than the description raises a format error only when a missing one is
        // asked for.
        const std::size_t place = index - group + 1;
        if (!Fits(record.size(), header, Word_Size) || Load_Word(&record[header]) >> 24 < place) {
            throw Format_Error("record has no field " + field.Name);
        }
        std::size_t offset = header + Word_Size;
        for (std::size_t before = group; before < index; ++before) {
            offset += Field_Size(description.Fields[before].Wire, record, offset);
        }
        range = Byte_Range{offset, Field_Size(field.Wire, record, offset)};
        // The field just found becomes the record of the next level: its first word is the header
        // there, and its children start at First_Child.
        header = offset;
        group = field.First_Child;
    }
    return range;
}

// Field_Size has checked the located range against the record, which subspan itself does not do.
// The view shares the record's bytes and lives no longer than they do.
Byte_View Field_Bytes(const Description& description, const Field_Path& path, Byte_View record) {
    const Byte_Range range = Locate(description, path, record);
    return record.subspan(range.First, range.Length);
}

} // namespace Vorn::Lists::Format
