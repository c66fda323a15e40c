// Prints hd0's layout table for the scripts that make disk images: the sfdisk script, or one
// number of one partition.
//   vorn_disk_layout sfdisk
//   vorn_disk_layout disk-sectors
//   vorn_disk_layout bios-boot|boot|store|log first|count|block-size
#include <cstdio>
#include <string_view>

#include "platform/machine/disk_layout.hpp"

namespace Layout = Vorn::Machine::Disk_Layout;

namespace {

// The text goes to standard error and the status is 2, so a script that captures standard output
// gets nothing from a bad call and can tell it from a good one.
int Usage() {
    std::fputs("usage: vorn_disk_layout sfdisk | disk-sectors | PARTITION first|count|block-size\n"
               "       PARTITION is bios-boot, boot, store or log\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "sfdisk") {
        std::fputs(Layout::Sfdisk_Script().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "disk-sectors") {
        std::printf("%llu\n", static_cast<unsigned long long>(Layout::Disk_Sectors));
        return 0;
    }
    // The one-word forms have returned by now, so "boot" alone or an unknown single word ends
    // here.
    if (argc != 3)
        return Usage();
    const std::string_view name = argv[1];
    const std::string_view field = argv[2];
    // With "boot count" the loop passes over entries until the name is boot, then prints that
    // entry's Sector_Count. A known partition with an unknown field gets the usage text at once.
    for (const Layout::Partition& partition : Layout::Partitions) {
        if (partition.Name != name)
            continue;
        if (field == "first")
            std::printf("%llu\n", static_cast<unsigned long long>(partition.First_Sector));
        else if (field == "count")
            std::printf("%llu\n", static_cast<unsigned long long>(partition.Sector_Count));
        else if (field == "block-size")
            std::printf("%u\n", partition.Block_Size);
        else
            return Usage();
        return 0;
    }
    // Reached when no entry of the table has the name.
    return Usage();
}
