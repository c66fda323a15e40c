// The record-list stream and its field table: round trips through the writer and the
// chunk-fed reader, every reader failure on a small hostile input, and the table parser.
#include <gtest/gtest.h>

#include <string>

#include "library/kernel/errors.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/tests/list_fixtures.hpp"

namespace Vorn::Lists {
namespace {

using Testing::Chunk_Source;
using Testing::Message_Of;
using Testing::Recording_Sink;
using Testing::Wire;

// A list of records of assorted lengths, one of them far longer than the small readers.
struct Sample_List {
    Bytes Table = Wire().Word(1).Plain_Field("name", 7).Data;
    std::vector<Bytes> Records;
    Bytes Stream;

    // Builds the stream with the writer under test, so the reading tests also check that writer
    // and reader agree. The letter in a record depends on its length: 5 gives 'f', and 300 gives
    // 'o' because 300 % 26 = 14. A piece of one record that ended up in another would therefore
    // show.
    Sample_List() {
        for (const std::size_t length : {0u, 1u, 5u, 300u, 2u, 70000u, 3u}) {
            Records.push_back(
                Format::Frame(1, Wire().Text(std::string(length, 'a' + length % 26)).Data));
        }
        Recording_Sink sink;
        Format::Writer writer(sink, 64);
        writer.Write(Format::Header(0x1122334455667788u, Table));
        for (const Bytes& record : Records) {
            writer.Write(record);
        }
        // The 12-byte frame of the last record still sits in the 64-byte buffer here; without the
        // flush it would be absent from Stream.
        writer.Flush();
        Stream = sink.All;
    }
};

TEST(List_Stream, RoundTripsThroughAnyBufferAndChunkSize) {
    const Sample_List list;
    struct Case {
        std::size_t Buffer;
        std::size_t Chunk;
    };
    // 16 is the smallest buffer a reader accepts. The longer records don't fit into it and must be
    // gathered from several reads, and chunk size 1 also splits the length words between reads.
    for (const Case c : {Case{16, 1}, Case{16, 7}, Case{64, 3}, Case{64, 4096}, Case{1000, 13},
                         Case{100000, 100000}}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "buffer " << c.Buffer << " chunk " << c.Chunk << " keep " << keep);
            Chunk_Source source(list.Stream, c.Chunk);
            Format::Reader reader(source, c.Buffer);
            reader.Start(keep);
            EXPECT_TRUE(reader.Has_Header());
            EXPECT_EQ(reader.Type_Id(), 0x1122334455667788u);
            std::vector<Bytes> records;
            while (reader.Has_Record()) {
                // The record is only a view, so its bytes are copied out before Next moves the
                // reader on.
                const Byte_View record = reader.Record_Bytes();
                records.emplace_back(record.begin(), record.end());
                reader.Next();
            }
            EXPECT_EQ(records, list.Records);
            // Without keep the table is still passed over in the stream, as the records have to
            // match in both cases, but Table() stays empty.
            EXPECT_EQ(Bytes(reader.Table().begin(), reader.Table().end()),
                      keep ? list.Table : Bytes{});
            reader.Next(); // nothing at the end
            EXPECT_FALSE(reader.Has_Record());
        }
    }
}

TEST(List_Stream, HeaderAndFrameLayout) {
    // A header is 16 bytes: the magic, the type id in eight bytes with the lowest first, and the
    // table length, 0 here.
    EXPECT_EQ(Format::Header(0x0102030405060708u, {}),
              (Bytes{'V', 'L', 'S', '2', 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}));
    // A frame's length counts its own header word, so a record without fields has length 4 and not
    // 0.
    EXPECT_EQ(Format::Frame(0, {}), (Bytes{4, 0, 0, 0}));
    const Bytes fields = {9, 9, 9, 9};
    EXPECT_EQ(Format::Frame(255, fields), (Bytes{8, 0, 0, 255, 9, 9, 9, 9}));
    EXPECT_THROW(Format::Frame(256, fields), Range_Error);
    // The four header bytes count towards the limit: Max_Record_Length - 3 + 4 is one too many.
    EXPECT_THROW(Format::Frame(1, Bytes(Format::Max_Record_Length - 3)), Range_Error);
    EXPECT_EQ(Format::Padded(0), 0u);
    EXPECT_EQ(Format::Padded(5), 8u);
    // 0x7FFF'FFFC is the greatest multiple of four below 2^31. One more would round up to
    // 0x8000'0000, which no longer fits a signed 32-bit length, so it is refused instead of
    // wrapping.
    EXPECT_EQ(Format::Padded(0x7FFF'FFFC), 0x7FFF'FFFCu);
    EXPECT_THROW(Format::Padded(-1), Range_Error);
    EXPECT_THROW(Format::Padded(0x7FFF'FFFD), Range_Error);
    EXPECT_THROW(Format::Word_At(Bytes(5), 2), Index_Error);
    EXPECT_EQ(Format::Field_Count(Bytes{1, 2, 3, 4}, 0), 4);
}

TEST(List_Stream, WriterGathersSmallWritesAndPassesLargeOnesThrough) {
    Recording_Sink sink;
    Format::Writer writer(sink, 8);
    // 3 + 5 bytes fill the buffer exactly. A full buffer isn't written out until further bytes
    // arrive or Flush is called, hence no write so far.
    writer.Write(Bytes{1, 2, 3});
    writer.Write(Bytes{4, 5, 6, 7, 8});
    EXPECT_TRUE(sink.Writes.empty());
    writer.Write(Bytes{9});                                  // does not fit: the 8 go first
    writer.Write(Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18}); // larger than the buffer
    writer.Flush();
    writer.Flush();
    // The buffered 9 goes out before the nine-byte block, so the order of the bytes is kept
    // although the block skips the buffer. The second Flush finds nothing and makes no write.
    EXPECT_EQ(
        sink.Writes,
        (std::vector<Bytes>{{1, 2, 3, 4, 5, 6, 7, 8}, {9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}));

    // A failed flush keeps the buffered bytes for the next one.
    writer.Write(Bytes{19, 20});
    sink.Fail_Next = true;
    EXPECT_THROW(writer.Flush(), std::runtime_error);
    // The count is cleared only once the sink has taken the bytes; clearing it earlier would lose
    // 19 and 20 on the retry.
    EXPECT_EQ(writer.Count(), 2u);
    writer.Flush();
    EXPECT_EQ(sink.Writes.back(), (Bytes{19, 20}));
}

TEST(List_Stream, EmptyStreamAndListWithoutRecords) {
    // A stream of no bytes at all counts as an empty list, while a single byte is already a header
    // cut short. Next and a second Start then change nothing.
    Chunk_Source nothing({}, 16);
    Format::Reader empty(nothing, 16);
    empty.Start(true);
    EXPECT_TRUE(empty.Started());
    EXPECT_FALSE(empty.Has_Header());
    EXPECT_FALSE(empty.Has_Record());
    empty.Next();
    empty.Start(true);
    EXPECT_FALSE(empty.Has_Record());

    // The table is six times the reader's buffer and isn't a valid field table, its count word
    // being 0x0707'0707. Start hands it over as plain bytes and leaves the parsing to Describe.
    const Bytes table(384, 7);
    Chunk_Source only_header(Format::Header(5, table), 50);
    Format::Reader reader(only_header, 64);
    reader.Start(true);
    EXPECT_TRUE(reader.Has_Header());
    EXPECT_FALSE(reader.Has_Record());
    EXPECT_EQ(Bytes(reader.Table().begin(), reader.Table().end()), table);
}

TEST(List_Stream, EachMalformedStreamHasItsMessage) {
    const Bytes header = Format::Header(1, {});
    const Bytes record = Format::Frame(0, Bytes(8));
    struct Case {
        const char* What;
        Bytes Stream;
        std::size_t Buffer;
        const char* Message;
    };
    const Case cases[] = {
        {"one byte", {'V'}, 16, "header cut short"},
        {"fifteen bytes", Bytes(header.begin(), header.end() - 1), 16, "header cut short"},
        {"another magic", Wire().Raw({'V', 'L', 'S', '1'}).Word(0).Word(0).Word(0).Data, 16,
         "not a list"},
        {"table longer than the stream",
         Wire().Raw({'V', 'L', 'S', '2'}).Word(0).Word(0).Word(100).Word(0).Data, 16,
         "field table cut short"},
        {"table longer than the buffer and the stream",
         Wire().Raw({'V', 'L', 'S', '2'}).Word(0).Word(0).Word(40).Append(Bytes(39)).Data, 16,
         "field table cut short"},
        {"stray bytes after a record", Wire().Append(header).Append(record).Raw({1, 2, 3}).Data, 16,
         "record cut short"},
        {"record longer than the rest",
         Wire().Append(header).Append(Bytes(record.begin(), record.end() - 1)).Data, 16,
         "record cut short"},
        {"long record cut short", Wire().Append(header).Word(5000).Append(Bytes(4000)).Data, 16,
         "record cut short"},
        {"record length 0", Wire().Append(header).Word(0x0500'0000).Data, 16,
         "record shorter than its header"},
        {"record length 3", Wire().Append(header).Append(record).Word(3).Data, 16,
         "record shorter than its header"},
    };
    for (const Case& c : cases) {
        // The message must not depend on how the bytes arrive, so the same stream is fed byte by
        // byte and then in far larger pieces.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
            SCOPED_TRACE(c.What);
            Chunk_Source source(c.Stream, chunk);
            Format::Reader reader(source, c.Buffer);
            // Start and the loop run inside one call because the faults come up at different
            // points: a bad header or table in Start, stray bytes after a good record only once
            // the loop moves past it.
            EXPECT_EQ(Message_Of([&] {
                          reader.Start(true);
                          while (reader.Has_Record()) {
                              reader.Next();
                          }
                      }),
                      c.Message);
            // After a failure the reader offers nothing, so a caller that catches the error can't
            // take half-read bytes for a record.
            EXPECT_FALSE(reader.Has_Record());
            EXPECT_TRUE(reader.Record_Bytes().empty());
        }
    }
}

TEST(List_Stream, RangeErrorsOfTheReader) {
    Chunk_Source huge_table(Wire().Raw({'V', 'L', 'S', '2'}).Word(0).Word(0).Word(0x8000'0000).Data,
                            16);
    Format::Reader reader(huge_table, 16);
    EXPECT_THROW(reader.Start(false), Range_Error);

    Chunk_Source small({}, 1);
    EXPECT_THROW(Format::Reader(small, 15), Range_Error);

    // Claims one byte more than the span holds. The reader has to check the count before using it,
    // or it would treat bytes past its buffer as input.
    struct Lying_Source final : Format::Byte_Source {
        std::int64_t Read(std::span<std::uint8_t> into) override {
            return static_cast<std::int64_t>(into.size()) + 1;
        }
    } liar;
    Format::Reader lied_to(liar, 16);
    EXPECT_THROW(lied_to.Start(false), Range_Error);
}

// ---- Field table ----------------------------------------------------------------------------

// a, b (a record of x and y, y a record of p), c (a record of z)
Bytes Nested_Table() {
    // A record's children come directly after it, so the bytes run a, b, x, y, p, c, z.
    return Wire()
        .Word(3)
        .Number_Field("a", 1, "B", 2, "")
        .Record_Field("b", 2)
        .Plain_Field("x", 5)
        .Record_Field("y", 1)
        .Enumeration_Field("p", {"one", "two"})
        .Record_Field("c", 1)
        .Plain_Field("z", 7)
        .Data;
}

TEST(Field_Table, NestedRecordsAreLaidOutGroupByGroup) {
    const Format::Description description = Format::Describe(Nested_Table());
    ASSERT_EQ(description.Count, 3u);
    std::vector<std::string> names;
    for (const Format::Field& field : description.Fields) {
        names.push_back(field.Name);
    }
    // Describe gives a group of siblings adjacent slots as it meets their record: a, b and c take
    // 0 to 2, b's children 3 and 4, y's child 5 and c's child 6. First_Child and Child_Count are
    // then enough to find a group.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "x", "y", "p", "z"}));
    EXPECT_EQ(description.Fields[1].First_Child, 3u);
    EXPECT_EQ(description.Fields[1].Child_Count, 2u);
    EXPECT_EQ(description.Fields[4].First_Child, 5u);
    EXPECT_EQ(description.Fields[2].First_Child, 6u);
    EXPECT_EQ(description.Fields[0].Unit, "B");
    EXPECT_EQ(description.Fields[0].Prefixes, Prefixes::BINARY);
    EXPECT_EQ(description.Names, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(description.Fields[5].Literal_Count, 2u);
    EXPECT_EQ(Format::Kind_Of(description.Fields[5].Wire), Field_Kind::ENUMERATION_FIELD);
    EXPECT_EQ(
        Format::Image(description.Fields[3]),
        "(NAME => \"x\", WIRE => 5, FIRST_LITERAL => 0, LITERAL_COUNT => 0, FIRST_CHILD => 0, "
        "CHILD_COUNT => 0, UNIT => \"\", PREFIXES => NO_PREFIXES, EPOCH => \"\")");

    // Empty groups and enumerations take no slots and leave no gap.
    const Format::Description empty_groups = Format::Describe(Wire()
                                                                  .Word(3)
                                                                  .Record_Field("r", 0)
                                                                  .Enumeration_Field("e", {})
                                                                  .Record_Field("s", 1)
                                                                  .Plain_Field("t", 5)
                                                                  .Data);
    // r has no children, yet First_Child is set to the next free slot, 3. As r took nothing, s
    // gets the same 3 and its child t lands there, so First_Child means something only together
    // with Child_Count.
    EXPECT_EQ(empty_groups.Fields[0].First_Child, 3u);
    EXPECT_EQ(empty_groups.Fields[1].First_Literal, 0u);
    EXPECT_EQ(empty_groups.Fields[2].First_Child, 3u);
    EXPECT_EQ(empty_groups.Fields[3].Name, "t");

    EXPECT_EQ(Format::Describe({}), Format::Description{});
    EXPECT_EQ(Format::Describe(Wire().Word(0).Raw({1, 2, 3}).Data).Count, 0u);
}

TEST(Field_Table, MalformedTablesHaveTheirMessages) {
    struct Case {
        const char* What;
        Bytes Table;
        const char* Message;
    };
    const Case cases[] = {
        {"wire kind 0", Wire().Word(1).Plain_Field("a", 0).Data, "unknown field kind"},
        {"wire kind 9", Wire().Word(1).Plain_Field("a", 9).Data, "unknown field kind"},
        {"prefixes 3", Wire().Word(1).Number_Field("a", 1, "", 3).Data, "unknown prefixes"},
        {"a text past the end", Wire().Word(1).Word(100).Data, "field table cut short"},
        {"a count word cut", Wire().Raw({1, 0}).Data, "field table cut short"},
        {"a missing entry", Wire().Word(2).Plain_Field("a", 5).Data, "field table cut short"},
        // Counts far beyond the table reserve nothing, yet keep the message of the first fault.
        {"a huge count", Wire().Word(0x7FFF'FFFF).Plain_Field("a", 5).Data,
         "field table cut short"},
        {"a huge count and a bad kind", Wire().Word(0x7FFF'FFFF).Plain_Field("a", 9).Data,
         "unknown field kind"},
        {"a huge child count", Wire().Word(1).Record_Field("r", 0x7FFF'FFFF).Data,
         "field table cut short"},
        {"huge literal count", Wire().Word(1).Text("e").Text("t").Word(6).Word(0x7FFF'FFFF).Data,
         "field table cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Message_Of([&] { Format::Describe(c.Table); }), c.Message);
    }
    // Counts and text lengths with bit 31 set are out of range and give Range_Error. 0x7FFF'FFFF
    // in the cases above is still a valid count, and parsing goes on until the bytes run out or an
    // entry is bad.
    EXPECT_THROW(Format::Describe(Wire().Word(0x8000'0000).Data), Range_Error);
    EXPECT_THROW(Format::Describe(Wire().Word(1).Record_Field("r", 0x8000'0000).Data), Range_Error);
    EXPECT_THROW(Format::Describe(Wire().Word(1).Word(0x8000'0001).Data), Range_Error);
}

TEST(Field_Table, DeepNestingCostsNoCallStack) {
    // Each record holds the next, so a parser that called itself per level would need 200,000
    // nested calls. The records take slots 0 to 199,999 and the leaf slot 200,000.
    constexpr int Depth = 200000;
    Wire table;
    table.Word(1);
    for (int level = 0; level < Depth; ++level) {
        table.Record_Field("r", 1);
    }
    table.Plain_Field("leaf", 5);
    const Format::Description description = Format::Describe(table.Data);
    ASSERT_EQ(description.Fields.size(), static_cast<std::size_t>(Depth) + 1);
    EXPECT_EQ(description.Fields[Depth - 1].First_Child, static_cast<std::size_t>(Depth));
}

TEST(Field_Table, FindFollowsDottedNames) {
    const Format::Description description = Format::Describe(Wire()
                                                                 .Word(2)
                                                                 .Number_Field("file_size", 1)
                                                                 .Record_Field("b", 2)
                                                                 .Plain_Field("x", 5)
                                                                 .Record_Field("y", 1)
                                                                 .Plain_Field("p", 7)
                                                                 .Data);
    struct Case {
        const char* Name;
        bool Found;
        std::size_t Depth;
        std::size_t Last;
    };
    // The slots are file_size 0, b 1, x 2, y 3 and p 4. "B.Y.P" goes through 1, 3 and 4, so Depth
    // is 3 and Last is 4. The misses include a step below a field without children ("b.x.p"), an
    // unknown name ("b.q") and an empty one ("b.").
    const Case cases[] = {
        {"File-Size", true, 1, 0}, {"b", true, 1, 1},
        {"B.Y.P", true, 3, 4},     {"b.x", true, 2, 2},
        {"b.x.p", false, 0, 0},    {"b.q", false, 0, 0},
        {"q", false, 0, 0},        {"b.", false, 0, 0},
        {"", false, 0, 0},         {"b.y.p.p.p.p.p.p.p", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Format::Field_Path path;
        ASSERT_EQ(Format::Find(description, c.Name, path), c.Found);
        if (c.Found) {
            EXPECT_EQ(path.Depth, c.Depth);
            EXPECT_EQ(path.Indexes[path.Depth - 1], c.Last);
            EXPECT_EQ(Format::Wire_Of(description, path), description.Fields[c.Last].Wire);
        }
    }
    EXPECT_THROW(Format::Wire_Of(description, Format::Field_Path{}), Index_Error);
}

TEST(Field_Table, LocateWalksRecordsAndRefusesMissingFields) {
    const Format::Description description = Format::Describe(Wire()
                                                                 .Word(4)
                                                                 .Plain_Field("s", 7)
                                                                 .Number_Field("n", 2)
                                                                 .Record_Field("r", 2)
                                                                 .Number_Field("k", 1)
                                                                 .Plain_Field("u", 7)
                                                                 .Plain_Field("d", 5)
                                                                 .Data);
    const Bytes inner = Format::Frame(2, Wire().Word(7).Text("uvw").Data);
    // In the outer record s starts at 4 and takes 4 + 8 bytes, n is at 16, r at 24 and d at 40.
    // The inner record takes 4 + 4 + 8 = 16 bytes.
    const Bytes record =
        Format::Frame(4, Wire().Text("hello").Double(9).Append(inner).Word(1).Text("x").Data);
    auto locate = [&](const char* name) {
        Format::Field_Path path;
        EXPECT_TRUE(Format::Find(description, name, path)) << name;
        return Format::Locate(description, path, record);
    };
    EXPECT_EQ(locate("n").First, 16u);
    EXPECT_EQ(locate("n").Length, 8u);
    EXPECT_EQ(locate("r").First, 24u);
    // Positions count from the start of the outer record at whatever depth: r starts at 24, its
    // header and k take 4 each, so u is at 32. Its length of 8 includes the length word and the
    // padding.
    EXPECT_EQ(locate("r.u").First, 32u);
    EXPECT_EQ(locate("r.u").Length, 8u);
    EXPECT_EQ(locate("d").First, 40u);
    // An empty path yields an empty slice here, whereas Wire_Of throws Index_Error for it.
    EXPECT_EQ(Format::Locate(description, Format::Field_Path{}, record).Length, 0u);

    // The record carries 3 of the 4 fields, then bytes cut inside a value.
    const Bytes three = Format::Frame(3, Wire().Text("hello").Double(9).Append(inner).Data);
    Format::Field_Path path;
    ASSERT_TRUE(Format::Find(description, "d", path));
    EXPECT_EQ(Message_Of([&] { Format::Locate(description, path, three); }),
              "record has no field d");
    ASSERT_TRUE(Format::Find(description, "r.u", path));
    // u's length word takes bytes 32 to 35 and the cut leaves nothing after 34, so the word itself
    // can't be read.
    const Bytes cut(record.begin(), record.begin() + 35);
    EXPECT_EQ(Message_Of([&] { Format::Locate(description, path, cut); }), "record cut short");
    // Two bytes can't hold a header word and count as a record with no fields, so the message
    // names r, the first step of the path, and not u.
    EXPECT_EQ(Message_Of([&] {
                  Format::Locate(description, path, Bytes{4, 0});
              }),
              "record has no field r");
    EXPECT_EQ(Message_Of([&] {
                  Format::Field_Size(8, Bytes{2, 0, 0, 0}, 0);
              }),
              "record shorter than its header");
    EXPECT_EQ(Message_Of([&] { Format::Field_Size(2, Bytes(7), 0); }), "record cut short");
    EXPECT_THROW(Format::Field_Size(7, Bytes{0, 0, 0, 0x80}, 0), Range_Error);
}

} // namespace
} // namespace Vorn::Lists
