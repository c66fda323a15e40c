// The record-list wire format: the list header, record framing, a buffered list writer and a
// chunk-fed list reader, and the field table that describes a list's records (its parser and
// the lookups of fields inside encoded records).
//
// Byte positions are offsets from the start of the bytes given (0 is the first byte); a word
// stored at offset P occupies bytes P .. P+3. Field and literal indexes count from 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/lists/lists.hpp"

namespace Vorn::Lists::Format {

using Word = std::uint32_t;

constexpr std::array<std::uint8_t, 4> Magic = {'V', 'L', 'S', '2'};
constexpr std::size_t Header_Size = 16;
constexpr std::size_t Word_Size = 4;
constexpr Word Max_Record_Length = 0xFF'FFFF;
constexpr std::int64_t Max_Text_Length = 0x7FFF'FFFC;
constexpr std::size_t Max_Field_Count = 255;

// Where a list writer's bytes go: all of them, or an exception.
class Byte_Sink {
  public:
    virtual ~Byte_Sink() = default;
    virtual void Write(Byte_View bytes) = 0;
};

// Where a list reader's bytes come from: Read fills the front of the span and returns how many
// bytes it put there; a result below 1 means the source has ended.
class Byte_Source {
  public:
    virtual ~Byte_Source() = default;
    virtual std::int64_t Read(std::span<std::uint8_t> into) = 0;
};

// A byte sink over any stream writer object with Write(bytes) (a Streams.Writer client).
template <class Writer_Object> class Writer_Sink final : public Byte_Sink {
  public:
    explicit Writer_Sink(Writer_Object& target) : Target(target) {}
    void Write(Byte_View bytes) override { Target.Write(bytes); }

  private:
    Writer_Object& Target;
};

// A byte source over any stream reader object whose Read(bytes) returns the count it filled.
template <class Reader_Object> class Reader_Source final : public Byte_Source {
  public:
    explicit Reader_Source(Reader_Object& source) : Source(source) {}
    std::int64_t Read(std::span<std::uint8_t> into) override { return Source.Read(into); }

  private:
    Reader_Object& Source;
};

// ---- Building list bytes ------------------------------------------------------------------

// "VLS2", the type id's low and high words, the table's length, then the table.
Bytes Header(std::uint64_t type_id, Byte_View table);

// A record: the header word (count in bits 24-31, length with the header in bits 0-23) and
// the field bytes. A count above 255 or a record above 16#FF_FFFF# bytes is a range error.
Bytes Frame(std::size_t count, Byte_View fields);

// The little-endian word at bytes offset .. offset+3 (an index error outside the bytes).
Word Word_At(Byte_View bytes, std::size_t offset);
// Bits 0-23 and bits 24-31 of the record header word at the offset.
Word Record_Length(Byte_View bytes, std::size_t offset);
std::uint8_t Field_Count(Byte_View bytes, std::size_t offset);
// Stores a word at bytes offset .. offset+3 and returns offset + 4.
std::size_t Put_Word(std::span<std::uint8_t> bytes, std::size_t offset, Word value);
// A text length rounded up to a multiple of 4; negative or above 16#7FFF_FFFC# is a range error.
std::size_t Padded(std::int64_t length);

// ---- Writer ---------------------------------------------------------------------------------

// Gathers small writes into one write to the target per buffer. Nothing flushes it implicitly:
// bytes still buffered when it is destroyed are dropped.
class Writer {
  public:
    Writer(Byte_Sink& target, std::size_t size);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Write(Byte_View bytes);
    void Flush();

    std::size_t Count() const { return Count_; }

  private:
    Byte_Sink& Target_;
    std::size_t Count_ = 0;
    Bytes Buffer_;
};

// ---- Reader ---------------------------------------------------------------------------------

// Reads a list from a source in pieces of at most Size bytes: checks the header, skips or keeps
// the field table, then holds one record at a time.
class Reader {
  public:
    // The size must hold a header: below 16 is a range error.
    Reader(Byte_Source& source, std::size_t size);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads the header, the field table (kept when asked) and the first record; once only.
    void Start(bool keep_table);
    // Moves past the current record to the next one; nothing when there is none.
    void Next();

    // The current record, header word included; valid until the next Next. Empty when the
    // reader holds no record.
    Byte_View Record_Bytes() const;

    bool Started() const { return Started_; }
    bool Has_Header() const { return Has_Header_; }
    std::uint64_t Type_Id() const { return Type_Id_; }
    bool Has_Record() const { return Has_Record_; }
    // The field table's bytes, when Start kept them.
    Byte_View Table() const { return Table_; }

  private:
    bool Fill(std::size_t count);
    // One read of the source into the room: the count it gave, 0 once the source has ended.
    std::size_t Read_Some(std::span<std::uint8_t> room);
    void Read_Record();
    void Read_Long_Record();

    Byte_Source& Source_;
    std::size_t Size_;
    std::size_t Position_ = 0; // next byte of Data_ not consumed
    std::size_t Last_ = 0;     // one past the last valid byte of Data_
    bool Ended_ = false;
    bool Started_ = false;
    bool Has_Header_ = false;
    std::uint64_t Type_Id_ = 0;
    Bytes Table_;
    bool Has_Record_ = false;
    std::size_t Record_Length_ = 0;
    bool In_Vector_ = false;
    Bytes Record_;
    Bytes Data_;
};

// ---- Field table ----------------------------------------------------------------------------

// How a value is laid out in a record: 1 u32, 2 u64, 3 s32, 4 s64, 5 boolean, 6 enumeration,
// 7 string, 8 nested record.
using Wire_Kind = std::uint8_t;

constexpr Wire_Kind Unsigned_32 = 1;
constexpr Wire_Kind Unsigned_64 = 2;
constexpr Wire_Kind Signed_32 = 3;
constexpr Wire_Kind Signed_64 = 4;
constexpr Wire_Kind Boolean_Wire = 5;
constexpr Wire_Kind Enumeration_Wire = 6;
constexpr Wire_Kind String_Wire = 7;
constexpr Wire_Kind Record_Wire = 8;

// One field descriptor. First_Literal indexes Names, First_Child indexes Fields.
struct Field {
    std::string Name;
    Wire_Kind Wire = Unsigned_32;
    std::size_t First_Literal = 0;
    std::size_t Literal_Count = 0;
    std::size_t First_Child = 0;
    std::size_t Child_Count = 0;
    std::string Unit;
    Lists::Prefixes Prefixes = Lists::Prefixes::NO_PREFIXES;
    std::string Epoch;

    bool operator==(const Field&) const = default;
};

// A diagnostic image naming the nine components.
std::string Image(const Field& field);

// A parsed field table: Fields[0 .. Count) are the top-level fields in record order, each
// record field's children are Fields[First_Child .. First_Child + Child_Count).
struct Description {
    std::vector<Field> Fields;
    std::vector<std::string> Names;
    std::size_t Count = 0;

    bool operator==(const Description&) const = default;
};

constexpr std::size_t Max_Depth = 8;

// The way to one field through nested records: Indexes[0 .. Depth) are indexes into Fields,
// from the top-level field down to the field itself.
struct Field_Path {
    std::size_t Depth = 0;
    std::array<std::size_t, Max_Depth> Indexes{};
};

// Part of a record's bytes: First is an offset into them.
struct Byte_Range {
    std::size_t First = 0;
    std::size_t Length = 0;
};

Description Describe(Byte_View table);
Field_Kind Kind_Of(Wire_Kind wire);
Wire_Kind Wire_Of(const Description& description, const Field_Path& path);
// A to Z lowered and "-" turned into "_"; every other byte as it is.
std::string Normalize(std::string_view name);
// Looks a dotted name up; false when no field has that name (or it has more than 8 parts).
bool Find(const Description& description, std::string_view name, Field_Path& path);
// The length of one value of the wire kind that starts at the offset of the record bytes.
std::size_t Field_Size(Wire_Kind wire, Byte_View record, std::size_t offset);
// Where the field's value lies inside one encoded record (header word included).
Byte_Range Locate(const Description& description, const Field_Path& path, Byte_View record);
Byte_View Field_Bytes(const Description& description, const Field_Path& path, Byte_View record);

} // namespace Vorn::Lists::Format
