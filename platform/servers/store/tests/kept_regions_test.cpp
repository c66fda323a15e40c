// The kept regions' layout and index: how a partition's size splits into map and data blocks,
// what a header says, map entries a damaged partition holds dropped, and data blocks placed in a
// row and given back with their slot.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/servers/store/kept_regions.hpp"

namespace {

namespace K = Vorn::Platform::Store::Kept_Regions;

std::vector<std::uint8_t>
Map_With(std::initializer_list<std::pair<std::size_t, std::uint32_t>> at) {
    std::vector<std::uint8_t> block(K::Block_Size, 0);
    for (const auto& [index, entry] : at)
        std::memcpy(block.data() + index * 4, &entry, 4);
    return block;
}

std::uint32_t Entry(std::uint32_t slot, std::uint32_t page) {
    return 1u << 31 | slot << 20 | page;
}

TEST(Kept_Regions, APartitionSplitsIntoAMapAndTheDataBlocksItNames) {
    struct Case {
        std::uint64_t Blocks;
        std::uint32_t Map_Blocks, Data_Blocks;
    };
    // The lower half is the pager's: the table is the upper half's first block.
    for (const Case c :
         {Case{5, 1, 1}, Case{2052, 1, 1024}, Case{2054, 2, 1024}, Case{65536, 32, 32735}}) {
        const auto layout = K::Layout_For(c.Blocks);
        ASSERT_TRUE(layout.has_value()) << c.Blocks;
        EXPECT_EQ(layout->Table_Block, K::Pager_Past(c.Blocks)) << c.Blocks;
        EXPECT_EQ(layout->First_Map_Block, layout->Table_Block + 1);
        EXPECT_EQ(layout->Map_Blocks, c.Map_Blocks) << c.Blocks;
        EXPECT_EQ(layout->Data_Blocks, c.Data_Blocks) << c.Blocks;
        EXPECT_EQ(layout->First_Data_Block, layout->First_Map_Block + c.Map_Blocks);
        EXPECT_LE(layout->First_Data_Block + layout->Data_Blocks, c.Blocks);
    }
    EXPECT_FALSE(K::Layout_For(4).has_value());
}

TEST(Kept_Regions, TheHeaderTellsABlankANamedALaidOutAndAnotherPartitionApart) {
    const K::Layout layout = *K::Layout_For(65536);
    std::vector<std::uint8_t> block(K::Block_Size, 0);
    EXPECT_EQ(K::Read_Header(block, layout), K::Header_Kind::BLANK);
    std::memcpy(block.data(), K::Name, sizeof K::Name);
    EXPECT_EQ(K::Read_Header(block, layout), K::Header_Kind::NAMED_ONLY);
    const auto laid_out = K::Header_Block(layout);
    EXPECT_EQ(K::Read_Header(laid_out, layout), K::Header_Kind::LAID_OUT);
    // Laid out for another size, or not the store's at all.
    EXPECT_EQ(K::Read_Header(laid_out, *K::Layout_For(2048)), K::Header_Kind::OTHER);
    block[0] = 'X';
    EXPECT_EQ(K::Read_Header(block, layout), K::Header_Kind::OTHER);
}

TEST(Kept_Regions, MapEntriesThatDoNotHoldAreDropped) {
    const K::Layout layout = *K::Layout_For(4000);
    K::Table table{};
    table[3] = {true, 10};
    K::Index index(layout, table);
    index.Read_Map_Block(0, Map_With({{0, Entry(3, 4)},
                                      {1, Entry(3, 4)},  // the same page again
                                      {2, Entry(3, 10)}, // past the region
                                      {3, Entry(7, 0)},  // a slot that is not live
                                      {4, 0x7000'0001},  // not held
                                      {5, Entry(3, 0)}}));
    EXPECT_EQ(index.Pages_Of(3).size(), 2u);
    EXPECT_EQ(index.Block_Of(3, 4), layout.First_Data_Block);
    EXPECT_EQ(index.Block_Of(3, 0), layout.First_Data_Block + 5);
    EXPECT_TRUE(index.Pages_Of(7).empty());
    EXPECT_EQ(index.Free_Blocks(), layout.Data_Blocks - 2);
    // What is written back holds only what was kept.
    K::Index again(layout, table);
    again.Read_Map_Block(0, index.Map_Block(0));
    EXPECT_EQ(again.Pages_Of(3), index.Pages_Of(3));
}

TEST(Kept_Regions, PagesArePlacedInARowUntilThePartitionIsFullAndGivenBackWithTheirSlot) {
    const K::Layout layout = *K::Layout_For(11); // 1 map block, 4 data blocks
    ASSERT_EQ(layout.Data_Blocks, 4u);
    K::Index index(layout, K::Table{});
    const auto slot = index.Take_Slot(8);
    ASSERT_TRUE(slot.has_value());
    EXPECT_FALSE(index.Take_Slot(0).has_value());
    EXPECT_FALSE(index.Take_Slot(K::Max_Region_Pages + 1).has_value());
    EXPECT_TRUE(index.Has_Room(*slot, 0, 4));
    EXPECT_FALSE(index.Has_Room(*slot, 0, 5)); // five new pages, four free blocks
    EXPECT_FALSE(index.Has_Room(*slot, 7, 2)); // past the region
    for (std::uint32_t page = 0; page < 4; ++page)
        EXPECT_EQ(index.Place(*slot, page), layout.First_Data_Block + page);
    // Full: only pages that have their blocks already can be written again.
    EXPECT_TRUE(index.Has_Room(*slot, 1, 3));
    EXPECT_FALSE(index.Has_Room(*slot, 3, 2));
    EXPECT_EQ(index.Place(*slot, 1), layout.First_Data_Block + 1); // the block it has
    EXPECT_FALSE(index.Place(*slot, 4).has_value());               // full
    EXPECT_FALSE(index.Place(*slot, 8).has_value());               // past the region
    index.Free_Slot(*slot);
    EXPECT_FALSE(index.Regions()[*slot].Live);
    EXPECT_EQ(index.Free_Blocks(), 4u);
    const auto next = index.Take_Slot(2);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(index.Place(*next, 1), layout.First_Data_Block);
    // The table reads back as it was written.
    EXPECT_EQ(K::Read_Table(K::Table_Block_Of(index.Regions()))[*next].Pages, 2u);
}

} // namespace
