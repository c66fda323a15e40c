// The record files that the records family's test server holds and its cases read back: a
// listing of three directory-listing rows, and a list of signed, boolean and string fields.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"

namespace Vorn::Interfaces::Test_Records {

using Core::Files::File_Info;
using Core::Files::File_Kind;
using Lists::Bytes;

// The size of gamma is 4294967303, which needs more than 32 bits: a reader that dropped the high
// word would get 7.
inline std::vector<File_Info> Listing_Rows() {
    return {{"alpha", File_Kind::ORDINARY_FILE, 100, 1, 2},
            {"beta", File_Kind::DIRECTORY, 0, 3, 4},
            {"gamma", File_Kind::SPECIAL_FILE, (std::uint64_t{1} << 32) + 7, 5, 6}};
}

// The header with its field table comes first, then the encoded rows back to back in the order of
// Listing_Rows.
inline Bytes Listing() {
    Bytes bytes = Lists::Format::Header(Core::Files::Record_Type_Id, Core::Files::Field_Table());
    for (const File_Info& row : Listing_Rows()) {
        const Bytes encoded = Core::Files::To_Bytes(row);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

// The typed list: delta (signed 32), offset (signed 64), flag (boolean), label (string).
constexpr std::uint64_t Typed_Type_Id = 0x0123'4567'89AB'CDEF;

struct Typed_Row {
    std::int32_t Delta;
    std::int64_t Offset;
    bool Flag;
    std::string_view Label;
};

// The offsets need both of their words. 2^33 is low word 0 and high word 2; -2^40 is low word 0
// and high word 0xFFFFFF00, so a lost high word or sign shows.
inline std::vector<Typed_Row> Typed_Rows() {
    return {{-5, -(std::int64_t{1} << 40), true, "first"},
            {7, std::int64_t{1} << 33, false, "second"}};
}

namespace Detail {
// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline void Word(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// Writes the length, the bytes and then zeros up to a multiple of 4. The length leaves the padding
// out: "delta" is 5, then 5 bytes and 3 zeros, 12 bytes in all. The padding is counted from the
// start of the buffer, so the text must begin at a multiple of 4.
inline void Text(Bytes& bytes, std::string_view text) {
    Word(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}
} // namespace Detail

inline Bytes Typed_Table() {
    Bytes table;
    Detail::Word(table, 4);
    const struct {
        std::string_view Name;
        Lists::Format::Wire_Kind Wire;
    } fields[] = {{"delta", Lists::Format::Signed_32},
                  {"offset", Lists::Format::Signed_64},
                  {"flag", Lists::Format::Boolean_Wire},
                  {"label", Lists::Format::String_Wire}};
    for (const auto& field : fields) {
        Detail::Text(table, field.Name);
        Detail::Text(table, "test");
        Detail::Word(table, field.Wire);
        // The test leans on the order of the Wire_Kind values: kinds up to Signed_64 carry these
        // three extra entries, and the flag and label fields are meant to go without them.
        if (field.Wire <= Lists::Format::Signed_64) {
            Detail::Text(table, ""); // no unit
            Detail::Word(table, 0);  // no prefixes
            Detail::Text(table, ""); // no epoch
        }
    }
    return table;
}

inline Bytes Typed_List() {
    Bytes bytes = Lists::Format::Header(Typed_Type_Id, Typed_Table());
    for (const Typed_Row& row : Typed_Rows()) {
        Bytes fields;
        Detail::Word(fields, static_cast<std::uint32_t>(row.Delta));
        Detail::Word(fields, static_cast<std::uint32_t>(row.Offset));
        // The offset is made unsigned before the shift, so zeros and not copies of the sign come
        // in from above.
        Detail::Word(fields,
                     static_cast<std::uint32_t>(static_cast<std::uint64_t>(row.Offset) >> 32));
        Detail::Word(fields, row.Flag ? 1 : 0);
        Detail::Text(fields, row.Label);
        const Bytes framed = Lists::Format::Frame(4, fields);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
    }
    return bytes;
}

} // namespace Vorn::Interfaces::Test_Records
