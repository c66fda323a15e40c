// The regions the store keeps on its partition, so that a later boot serves them again with the
// pages written into them. The partition, in 4096-byte blocks:
//   block 0            the header: "VORNSTORE1", then (at byte 16) the layout's version, the
//                      region slots, the map blocks, the first data block, the data blocks and
//                      the table's block (32-bit each)
//   the lower half     the machine's pager's (blocks from 1), not the store's
//   the upper half     the region table: a 16-byte record per slot (live flag, pages); then the
//                      block map: a 32-bit entry per data block naming the slot and the page of
//                      that slot's region the block holds (bit 31 set when it holds one); then
//                      the data blocks
// A partition whose header has no layout yet (all zeros after the name) has no kept regions.
// Everything read from the partition is checked: a map entry that names a slot not live, a page
// past its region or a page another entry holds already is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace Vorn::Platform::Store::Kept_Regions {

constexpr std::uint32_t Block_Size = 4096;
constexpr std::uint32_t Layout_Version = 1;
constexpr std::uint32_t Slots = 256;
constexpr std::uint32_t Record_Size = 16;
constexpr std::uint32_t Entries_Per_Map_Block = Block_Size / 4;
// The largest kept region, in pages (exec's program region is 4 GiB).
constexpr std::uint32_t Max_Region_Pages = 1u << 20;
// The header's name, with its closing NUL.
constexpr char Name[] = "VORNSTORE1";

using Block = std::span<const std::uint8_t>;

struct Layout {
    std::uint64_t Table_Block = 0;
    std::uint64_t First_Map_Block = 0;
    std::uint32_t Map_Blocks = 0;
    std::uint64_t First_Data_Block = 0;
    std::uint32_t Data_Blocks = 0;
    bool operator==(const Layout&) const = default;
};

// The layout of a partition of this many 4096-byte blocks; none when too small to keep a page.
// The pager's half is the blocks below Pager_Past(block_count).
std::optional<Layout> Layout_For(std::uint64_t block_count);
std::uint64_t Pager_Past(std::uint64_t block_count);

enum class Header_Kind { BLANK, NAMED_ONLY, LAID_OUT, OTHER };
// What block 0 holds: all zeros, the name without a layout, a layout (which must be this
// partition's), or something else (a wrong layout included).
Header_Kind Read_Header(Block block, const Layout& expected);
// Block 0 of a laid-out partition.
std::array<std::uint8_t, Block_Size> Header_Block(const Layout& layout);

// A slot of the region table: live with its region's pages, or free.
struct Slot_Record {
    bool Live = false;
    std::uint32_t Pages = 0;
};
using Table = std::array<Slot_Record, Slots>;
// The table from its block: a record that is not live, or whose pages are 0 or past the largest
// region, is a free slot.
Table Read_Table(Block block);
std::array<std::uint8_t, Block_Size> Table_Block_Of(const Table& table);

// Where the kept pages lie: for each live slot its pages by data block, and the free data
// blocks. Built from the table and the map blocks, or empty on a new layout.
class Index {
  public:
    Index() = default;
    Index(const Layout& layout, const Table& table);

    // Reads one map block (number from 0) of the layout; entries that do not hold are dropped
    // (and forgotten when the block is written back).
    void Read_Map_Block(std::uint32_t number, Block block);
    // Map block number as the index has it now.
    std::array<std::uint8_t, Block_Size> Map_Block(std::uint32_t number) const;

    const Table& Regions() const { return table_; }
    // A free slot made live with a region of the pages given; none when every slot is taken or
    // the region is too large to keep.
    std::optional<std::uint32_t> Take_Slot(std::uint32_t pages);
    // The slot freed with every data block its pages held.
    void Free_Slot(std::uint32_t slot);

    // The data block of a slot's page, if it has one.
    std::optional<std::uint64_t> Block_Of(std::uint32_t slot, std::uint32_t page) const;
    // A data block for the page: the one it has, else a free one (the lowest past the last one
    // given, so that pages written in a row lie in a row); none when the partition is full.
    std::optional<std::uint64_t> Place(std::uint32_t slot, std::uint32_t page);
    // Whether pages in a row from first on can all be placed: each in the region, and enough
    // free blocks for those that have none yet.
    bool Has_Room(std::uint32_t slot, std::uint64_t first, std::uint64_t pages) const;
    // The map block that names a data block.
    std::uint32_t Map_Block_Of(std::uint64_t block) const;
    // A slot's pages and their data blocks, by page.
    const std::map<std::uint32_t, std::uint64_t>& Pages_Of(std::uint32_t slot) const;
    std::uint32_t Free_Blocks() const { return free_count_; }

  private:
    std::uint32_t Data_Index(std::uint64_t block) const {
        return static_cast<std::uint32_t>(block - layout_.First_Data_Block);
    }

    Layout layout_{};
    Table table_{};
    // Per data block: 0 when free, else bit 31 with the slot (bits 20-27) and page (bits 0-19).
    std::vector<std::uint32_t> owners_{};
    std::array<std::map<std::uint32_t, std::uint64_t>, Slots> pages_{};
    std::uint32_t free_count_ = 0;
    std::uint32_t next_free_ = 0; // where the search for a free block starts
};

} // namespace Vorn::Platform::Store::Kept_Regions
