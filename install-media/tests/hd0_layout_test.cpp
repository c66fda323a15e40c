// hd0 partitioned from the layout table, as vorn boot makes it, read back by sfdisk.
#include <gtest/gtest.h>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"

namespace Install_Media_Tests {
namespace {

namespace Layout = Vorn::Machine::Disk_Layout;

TEST(Hd0Layout, SfdiskReadsBackEveryPartitionOfTheTable) {
    const std::string image = Scratch_Directory("hd0_layout") + "/hd0.img";
    Make_Blank_Hd0(image);
    std::string label;
    const std::vector<Sfdisk_Partition> partitions = Sfdisk_Partitions(image, label);
    EXPECT_EQ(label, "gpt");
    // Ends the test on a wrong count, because the loop indexes the table by what sfdisk found.
    ASSERT_EQ(partitions.size(), Layout::Partitions.size());
    // Order counts: partition i must match row i, so two swapped partitions fail though both
    // exist.
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        const Layout::Partition& expected = Layout::Partitions[i];
        // Adds the partition's name to failures inside the loop, which would otherwise not say
        // which row differs.
        SCOPED_TRACE(std::string(expected.Name));
        EXPECT_EQ(partitions[i].Type, expected.Type_Guid);
        EXPECT_EQ(partitions[i].Start, expected.First_Sector);
        EXPECT_EQ(partitions[i].Size, expected.Sector_Count);
        EXPECT_EQ(partitions[i].Name, expected.Name);
    }
}

} // namespace
} // namespace Install_Media_Tests
