// The kept regions' layout on the store partition and the index of their pages.
#include "platform/servers/store/kept_regions.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Vorn::Platform::Store::Kept_Regions {

namespace {

// A map entry is one 32-bit word: this bit, then the slot above the page bits. Since the bit is
// set in every used entry, slot 0 with page 0 still differs from a free entry, which is 0.
constexpr std::uint32_t Held = 1u << 31;
constexpr std::uint32_t Page_Bits = 20;
constexpr std::uint32_t Page_Mask = (1u << Page_Bits) - 1;
// The name with its NUL takes 11 bytes; the layout's fields start at the next multiple of 16.
constexpr std::size_t Layout_At = 16;

// Puts the value together byte by byte, lowest first, so the partition reads the same whatever the
// machine's byte order or the offset's alignment. The caller must have checked that at + 3 lies in
// the block.
std::uint32_t Get32(Block block, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{block[at + i]} << (8 * i);
    return value;
}

void Put32(std::span<std::uint8_t> block, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool All_Zero(Block bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

std::uint64_t Pager_Past(std::uint64_t block_count) {
    return block_count / 2;
}

// For 10 blocks the table is block 5, which leaves 4 blocks; one map block (6) covers them, and
// the data blocks are 7 to 9. Five blocks are the fewest that work: table 2, map 3, data 4.
std::optional<Layout> Layout_For(std::uint64_t block_count) {
    const std::uint64_t table = std::max<std::uint64_t>(1, Pager_Past(block_count));
    if (block_count <= table + 2)
        return std::nullopt;
    // Data blocks past what 32-bit indexes name are not used.
    const std::uint64_t rest = std::min<std::uint64_t>(block_count - table - 1, 0x7FFF'FFFF);
    // Each map block names Entries_Per_Map_Block data blocks: the most data blocks whose map
    // fits beside them.
    const std::uint64_t map_blocks = (rest + Entries_Per_Map_Block) / (Entries_Per_Map_Block + 1);
    Layout layout;
    layout.Table_Block = table;
    layout.First_Map_Block = table + 1;
    layout.Map_Blocks = static_cast<std::uint32_t>(map_blocks);
    layout.First_Data_Block = layout.First_Map_Block + map_blocks;
    layout.Data_Blocks = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(rest - map_blocks, map_blocks * Entries_Per_Map_Block));
    // The header stores block numbers in 32 bits, so a layout reaching past that is refused here.
    // Header_Block relies on this when it narrows First_Data_Block and Table_Block.
    if (layout.Data_Blocks == 0 || layout.First_Data_Block + layout.Data_Blocks > 0xFFFF'FFFF)
        return std::nullopt;
    return layout;
}

// The order of the tests matters: the size first, since the later reads are not checked, then all
// zeros, then the name, and only then the fields behind it.
Header_Kind Read_Header(Block block, const Layout& expected) {
    if (block.size() < Block_Size)
        return Header_Kind::OTHER;
    if (All_Zero(block))
        return Header_Kind::BLANK;
    if (std::memcmp(block.data(), Name, sizeof Name) != 0)
        return Header_Kind::OTHER;
    if (All_Zero(block.subspan(sizeof Name)))
        return Header_Kind::NAMED_ONLY;
    // Every field must equal what Layout_For gives for the partition as it is now. A partition
    // that has grown or shrunk since it was laid out thus reads as OTHER and its old block numbers
    // are not used.
    const bool ours = Get32(block, Layout_At) == Layout_Version &&
                      Get32(block, Layout_At + 4) == Slots &&
                      Get32(block, Layout_At + 8) == expected.Map_Blocks &&
                      Get32(block, Layout_At + 12) == expected.First_Data_Block &&
                      Get32(block, Layout_At + 16) == expected.Data_Blocks &&
                      Get32(block, Layout_At + 20) == expected.Table_Block;
    return ours ? Header_Kind::LAID_OUT : Header_Kind::OTHER;
}

std::array<std::uint8_t, Block_Size> Header_Block(const Layout& layout) {
    std::array<std::uint8_t, Block_Size> block{};
    std::memcpy(block.data(), Name, sizeof Name);
    Put32(block, Layout_At, Layout_Version);
    Put32(block, Layout_At + 4, Slots);
    Put32(block, Layout_At + 8, layout.Map_Blocks);
    Put32(block, Layout_At + 12, static_cast<std::uint32_t>(layout.First_Data_Block));
    Put32(block, Layout_At + 16, layout.Data_Blocks);
    Put32(block, Layout_At + 20, static_cast<std::uint32_t>(layout.Table_Block));
    return block;
}

Table Read_Table(Block block) {
    Table table{};
    if (block.size() < Block_Size)
        return table;
    // The 256 records of 16 bytes fill the 4096-byte block exactly. The live flag must be 1 and no
    // other value, and a slot that fails a test keeps the free record it started with.
    for (std::uint32_t s = 0; s < Slots; ++s) {
        const std::size_t at = std::size_t{s} * Record_Size;
        const std::uint32_t pages = Get32(block, at + 4);
        if (Get32(block, at) == 1 && pages != 0 && pages <= Max_Region_Pages)
            table[s] = {true, pages};
    }
    return table;
}

std::array<std::uint8_t, Block_Size> Table_Block_Of(const Table& table) {
    std::array<std::uint8_t, Block_Size> block{};
    for (std::uint32_t s = 0; s < Slots; ++s) {
        if (!table[s].Live)
            continue;
        Put32(block, std::size_t{s} * Record_Size, 1);
        Put32(block, std::size_t{s} * Record_Size + 4, table[s].Pages);
    }
    return block;
}

Index::Index(const Layout& layout, const Table& table)
    : layout_(layout), table_(table), owners_(layout.Data_Blocks, 0),
      free_count_(layout.Data_Blocks) {}

// The table must be in place before this is called, as entries are judged by it. When two entries
// name the same page of a slot the one read first wins, so map blocks are to be read in ascending
// order to get the same result each time.
void Index::Read_Map_Block(std::uint32_t number, Block block) {
    if (number >= layout_.Map_Blocks || block.size() < Block_Size)
        return;
    for (std::uint32_t i = 0; i < Entries_Per_Map_Block; ++i) {
        const std::uint64_t data = std::uint64_t{number} * Entries_Per_Map_Block + i;
        if (data >= owners_.size())
            break;
        const std::uint32_t entry = Get32(block, std::size_t{i} * 4);
        // A data block that has an owner already keeps it, so reading a map block twice neither
        // changes the owner nor lowers the free count again.
        if ((entry & Held) == 0 || owners_[data] != 0)
            continue;
        // Entry 0x80300005, for example, is held, with slot 3 and page 5. The mask on the slot
        // keeps it below 256, so it can index the table before the unused bits 28 to 30 are
        // tested.
        const std::uint32_t slot = (entry >> Page_Bits) & (Slots - 1);
        const std::uint32_t page = entry & Page_Mask;
        if ((entry & ~(Held | (Slots - 1) << Page_Bits | Page_Mask)) != 0 || !table_[slot].Live ||
            page >= table_[slot].Pages || pages_[slot].count(page) != 0)
            continue;
        owners_[data] = entry;
        pages_[slot][page] = layout_.First_Data_Block + data;
        --free_count_;
    }
}

std::array<std::uint8_t, Block_Size> Index::Map_Block(std::uint32_t number) const {
    std::array<std::uint8_t, Block_Size> block{};
    for (std::uint32_t i = 0; i < Entries_Per_Map_Block; ++i) {
        const std::uint64_t data = std::uint64_t{number} * Entries_Per_Map_Block + i;
        if (data >= owners_.size())
            break;
        Put32(block, std::size_t{i} * 4, owners_[data]);
    }
    return block;
}

// Changes the index in memory only; the caller has to write the table block for the slot to
// outlast a restart.
std::optional<std::uint32_t> Index::Take_Slot(std::uint32_t pages) {
    if (pages == 0 || pages > Max_Region_Pages)
        return std::nullopt;
    for (std::uint32_t s = 0; s < Slots; ++s) {
        if (!table_[s].Live) {
            table_[s] = {true, pages};
            pages_[s].clear();
            return s;
        }
    }
    return std::nullopt;
}

// The page list goes empty here, so a caller that must rewrite the map blocks concerned has to
// collect their numbers beforehand. The next search for a free block starts at the lowest one
// again.
void Index::Free_Slot(std::uint32_t slot) {
    if (slot >= Slots)
        return;
    for (const auto& [page, block] : pages_[slot]) {
        owners_[Data_Index(block)] = 0;
        ++free_count_;
    }
    pages_[slot].clear();
    table_[slot] = {};
    next_free_ = 0;
}

std::optional<std::uint64_t> Index::Block_Of(std::uint32_t slot, std::uint32_t page) const {
    if (slot >= Slots)
        return std::nullopt;
    const auto found = pages_[slot].find(page);
    if (found == pages_[slot].end())
        return std::nullopt;
    return found->second;
}

// A page that has a block gets the same one again even when no block is free, so rewriting kept
// pages works on a full partition.
std::optional<std::uint64_t> Index::Place(std::uint32_t slot, std::uint32_t page) {
    if (slot >= Slots || !table_[slot].Live || page >= table_[slot].Pages)
        return std::nullopt;
    if (const auto found = Block_Of(slot, page))
        return found;
    if (free_count_ == 0)
        return std::nullopt;
    const auto size = static_cast<std::uint32_t>(owners_.size());
    for (std::uint32_t n = 0; n < size; ++n) {
        // next_free_ may be one past the end after the last block was given; the remainder brings
        // the search back to 0, and every block is looked at once.
        const std::uint32_t data = (next_free_ + n) % size;
        if (owners_[data] != 0)
            continue;
        owners_[data] = Held | slot << Page_Bits | page;
        --free_count_;
        next_free_ = data + 1;
        const std::uint64_t block = layout_.First_Data_Block + data;
        pages_[slot][page] = block;
        return block;
    }
    return std::nullopt;
}

// The range is tested by subtraction so that first + pages cannot wrap. Pages 4 to 7 with 5 and 6
// already placed need only two free blocks.
bool Index::Has_Room(std::uint32_t slot, std::uint64_t first, std::uint64_t pages) const {
    if (slot >= Slots || !table_[slot].Live || first > table_[slot].Pages ||
        pages > table_[slot].Pages - first)
        return false;
    const auto& held = pages_[slot];
    const auto from = held.lower_bound(static_cast<std::uint32_t>(first));
    const auto to = held.lower_bound(static_cast<std::uint32_t>(first + pages));
    return pages - static_cast<std::uint64_t>(std::distance(from, to)) <= free_count_;
}

std::uint32_t Index::Map_Block_Of(std::uint64_t block) const {
    return Data_Index(block) / Entries_Per_Map_Block;
}

// The reference is to the index's own map, so Place and Free_Slot change what a caller is walking
// through. A slot out of range gets a shared empty map.
const std::map<std::uint32_t, std::uint64_t>& Index::Pages_Of(std::uint32_t slot) const {
    static const std::map<std::uint32_t, std::uint64_t> none;
    return slot < Slots ? pages_[slot] : none;
}

} // namespace Vorn::Platform::Store::Kept_Regions
