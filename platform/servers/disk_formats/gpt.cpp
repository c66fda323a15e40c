// Reading a GPT: every field of the header is checked against the disk before the entry array
// is read, and every entry against the header's usable blocks and the other entries.
#include "platform/servers/disk_formats/gpt.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Vorn::Platform::Gpt {

namespace {

using Sector_Source::Sector_Size;

// Turns the header at sector 1 and the array it points to into a Table, or into a Result that
// carries only a reason. Each step of Read relies on the ones before it: the header's CRC is
// checked before its block numbers are used, those numbers bound the array before memory is taken
// for it, and the array's CRC is checked before its entries are decoded. Le32, Le64 and Guid_At
// check no bounds, so their callers must hold enough bytes. Guid::Text and Guid::Parse share
// Text_Order, so Parse reads back what Text writes.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Each half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t Le64(const std::uint8_t* p) {
    return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}

Guid Guid_At(const std::uint8_t* p) {
    Guid guid;
    std::memcpy(guid.Bytes.data(), p, guid.Bytes.size());
    return guid;
}

// Ok stays false and Value stays empty, so a half-read table never leaves Read.
Result Refuse(std::string problem) {
    Result result;
    result.Problem = std::move(problem);
    return result;
}

// Where the GUID's text digits come from: byte order of the first three fields reversed.
constexpr std::array<int, 16> Text_Order{3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Not a hex digit gives -1, which Parse must test before it shifts the value.
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // zlib takes the length as a uInt, so longer input goes in pieces of at most 1 GiB. The
        // running CRC is passed on, which gives the same sum as one call.
        const auto part = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, bytes, part);
        bytes += part;
        length -= part;
    }
    return static_cast<std::uint32_t>(crc);
}

bool Guid::Is_Zero() const {
    return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Guid::Text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < Text_Order.size(); ++i) {
        // Dashes stand before bytes 4, 6, 8 and 10, which groups the digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        const std::uint8_t b = Bytes[static_cast<std::size_t>(Text_Order[i])];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::array<std::uint32_t, 4> Guid::Words() const {
    return {Le32(&Bytes[0]), Le32(&Bytes[4]), Le32(&Bytes[8]), Le32(&Bytes[12])};
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    // 32 digits and 4 dashes; with the length fixed here, no index below can pass the end.
    if (text.size() != 36)
        return std::nullopt;
    Guid guid;
    std::size_t at = 0;
    for (std::size_t i = 0; i < Text_Order.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at++] != '-')
                return std::nullopt;
        }
        const int high = Hex_Digit(text[at]);
        const int low = Hex_Digit(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        at += 2;
        // In a text starting C82C3C47, C8 goes to Bytes[3] and 47 to Bytes[0].
        guid.Bytes[static_cast<std::size_t>(Text_Order[i])] =
            static_cast<std::uint8_t>(high << 4 | low);
    }
    return guid;
}

Result Read(Sector_Source::Disk& disk) {
    const std::uint64_t sectors = disk.Sector_Count();
    // This also keeps the read of sector 1 below on the disk.
    if (sectors < 3)
        return Refuse("the disk is too small to hold a GPT");
    std::array<std::uint8_t, Sector_Size> header{};
    if (!disk.Read_Sectors(1, header))
        return Refuse("the GPT header cannot be read");
    if (std::memcmp(header.data(), "EFI PART", 8) != 0)
        return Refuse("the disk has no GPT (no header signature at block 1)");
    // The upper 16 bits hold the major revision, so any 1.x passes.
    if (Le32(&header[8]) >> 16 != 1)
        return Refuse("the GPT header has an unknown revision");
    const std::uint32_t header_size = Le32(&header[12]);
    // The fields read below end at byte 92, and the CRC must not run past the one sector read.
    if (header_size < 92 || header_size > Sector_Size)
        return Refuse("the GPT header's size is wrong");
    const std::uint32_t header_crc = Le32(&header[16]);
    // The CRC is defined with its own field as zeros, so it is summed over a copy with bytes 16 to
    // 19 cleared.
    std::array<std::uint8_t, Sector_Size> unsummed = header;
    std::memset(&unsummed[16], 0, 4);
    if (Crc32(unsummed.data(), header_size) != header_crc)
        return Refuse("the GPT header's CRC is wrong");
    if (Le64(&header[24]) != 1)
        return Refuse("the GPT header does not name block 1 as its own place");

    Table table;
    table.Alternate_Header = Le64(&header[32]);
    table.First_Usable = Le64(&header[40]);
    table.Last_Usable = Le64(&header[48]);
    table.Disk = Guid_At(&header[56]);
    const std::uint64_t array_first = Le64(&header[72]);
    const std::uint32_t count = Le32(&header[80]);
    const std::uint32_t entry_size = Le32(&header[84]);
    const std::uint32_t array_crc = Le32(&header[88]);
    table.Entry_Slots = count;

    // Blocks 0 and 1 are never usable. As Last_Usable is on the disk, an entry inside these bounds
    // is too.
    if (table.First_Usable < 2 || table.First_Usable > table.Last_Usable ||
        table.Last_Usable >= sectors)
        return Refuse("the GPT's usable blocks do not lie on the disk");
    // A power of two shares no bit with itself less one: 128 & 127 is 0, but 192 & 191 is 128.
    if (entry_size < 128 || entry_size > Max_Entry_Size || (entry_size & (entry_size - 1)) != 0)
        return Refuse("the GPT's entry size is wrong");
    if (count == 0 || count > Max_Entries)
        return Refuse("the GPT's entry count is wrong");
    // Widened before multiplying. 128 entries of 128 bytes make 16384 bytes, or 32 sectors.
    const std::uint64_t array_bytes = std::uint64_t{count} * entry_size;
    const std::uint64_t array_sectors = (array_bytes + Sector_Size - 1) / Sector_Size;
    if (array_bytes > Max_Array_Bytes)
        return Refuse("the GPT's entry array is too large");
    // The array lies on the disk, past the header, and outside the usable blocks.
    if (array_first < 2 || array_first >= sectors || array_sectors > sectors - array_first)
        return Refuse("the GPT's entry array does not lie on the disk");
    // The checks above keep this from wrapping. An array of 32 sectors at block 2 ends at 33, so
    // First_Usable may be 34; the array may also lie after Last_Usable.
    const std::uint64_t array_last = array_first + array_sectors - 1;
    if (!(array_last < table.First_Usable || array_first > table.Last_Usable))
        return Refuse("the GPT's entry array lies among its usable blocks");

    // Rounded up to whole sectors, as Read_Sectors needs; the CRC below covers only array_bytes,
    // not the padding.
    std::vector<std::uint8_t> array(array_sectors * Sector_Size);
    if (!disk.Read_Sectors(array_first, array))
        return Refuse("the GPT's entry array cannot be read");
    if (Crc32(array.data(), array_bytes) != array_crc)
        return Refuse("the GPT's entry CRC is wrong");

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &array[std::size_t{i} * entry_size];
        Entry entry;
        // The number counts slots, so unused ones leave gaps: with slot 2 empty, the next entry is
        // still 3.
        entry.Number = i + 1;
        entry.Type = Guid_At(p);
        // An all-zero type marks an unused slot; its other fields are not looked at.
        if (entry.Type.Is_Zero())
            continue;
        entry.Unique = Guid_At(p + 16);
        entry.First = Le64(p + 32);
        entry.Last = Le64(p + 40);
        entry.Attributes = Le64(p + 48);
        const std::string name = "GPT entry " + std::to_string(entry.Number);
        // With First not past Last, testing one end against each bound covers the whole entry, and
        // Count cannot be zero.
        if (entry.Last < entry.First)
            return Refuse(name + " ends before it begins");
        if (entry.First < table.First_Usable || entry.Last > table.Last_Usable)
            return Refuse(name + " lies outside the disk's usable blocks");
        table.Entries.push_back(entry);
    }

    // Pointers are sorted so that Entries keeps its array order; Entries must not grow while they
    // are in use.
    std::vector<const Entry*> by_start;
    for (const Entry& entry : table.Entries)
        by_start.push_back(&entry);
    std::sort(by_start.begin(), by_start.end(),
              [](const Entry* a, const Entry* b) { return a->First < b->First; });
    // After sorting, any overlap shows up between some pair of neighbours. Last is inclusive:
    // after 100 to 199, a start at 199 is refused and 200 passes. No entries or one passes
    // untested.
    for (std::size_t i = 1; i < by_start.size(); ++i) {
        if (by_start[i]->First <= by_start[i - 1]->Last)
            return Refuse("GPT entries " + std::to_string(by_start[i - 1]->Number) + " and " +
                          std::to_string(by_start[i]->Number) + " overlap");
    }

    Result result;
    result.Ok = true;
    result.Value = std::move(table);
    return result;
}

} // namespace Vorn::Platform::Gpt
