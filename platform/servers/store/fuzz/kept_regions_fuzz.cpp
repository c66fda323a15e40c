// A store partition's blocks as a disk might hold them: the header, the table and the map
// blocks from the bytes. Whatever they hold, every page the index keeps lies in a live slot's
// region and on a data block of the layout, no data block holds two pages, and the map blocks
// written back read back to the same index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/servers/store/kept_regions.hpp"

namespace {

namespace K = Vorn::Platform::Store::Kept_Regions;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Block number n of the input, zero-padded past its end.
std::vector<std::uint8_t> Block_At(const std::uint8_t* data, std::size_t size, std::size_t n) {
    std::vector<std::uint8_t> block(K::Block_Size, 0);
    const std::size_t at = n * K::Block_Size;
    for (std::size_t i = 0; i < K::Block_Size && at + i < size; ++i)
        block[i] = data[at + i];
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // A small partition, so that its map has few blocks.
    const std::uint64_t blocks = 3 + (std::uint64_t{data[0]} << 4 | data[1]);
    data += 2;
    size -= 2;
    const auto layout = K::Layout_For(blocks);
    if (!layout)
        return 0;
    Require(layout->First_Data_Block + layout->Data_Blocks <= blocks);
    Require(layout->Data_Blocks <= std::uint64_t{layout->Map_Blocks} * K::Entries_Per_Map_Block);
    (void)K::Read_Header(Block_At(data, size, 0), *layout);
    const K::Table table = K::Read_Table(Block_At(data, size, 1));
    K::Index index(*layout, table);
    for (std::uint32_t m = 0; m < layout->Map_Blocks; ++m)
        index.Read_Map_Block(m, Block_At(data, size, 2 + m));

    std::set<std::uint64_t> used;
    for (std::uint32_t slot = 0; slot < K::Slots; ++slot) {
        for (const auto& [page, block] : index.Pages_Of(slot)) {
            Require(table[slot].Live && page < table[slot].Pages);
            Require(block >= layout->First_Data_Block &&
                    block < layout->First_Data_Block + layout->Data_Blocks);
            Require(used.insert(block).second);
        }
    }
    Require(index.Free_Blocks() + used.size() == layout->Data_Blocks);

    K::Index again(*layout, table);
    for (std::uint32_t m = 0; m < layout->Map_Blocks; ++m)
        again.Read_Map_Block(m, index.Map_Block(m));
    for (std::uint32_t slot = 0; slot < K::Slots; ++slot)
        Require(again.Pages_Of(slot) == index.Pages_Of(slot));
    return 0;
}
