// The sfdisk script of hd0's layout table.
#include "platform/machine/disk_layout.hpp"

namespace Vorn::Machine::Disk_Layout {

namespace {

constexpr bool Fits() {
    std::uint64_t end = 2048; // the primary GPT and its entries lie before the first partition
    for (std::size_t i = 0; i < Partitions.size(); ++i) {
        const Partition& partition = Partitions[i];
        if (static_cast<std::size_t>(partition.Purpose) != i)
            return false; // Of() indexes by role
        if (partition.First_Sector < end || partition.Sector_Count == 0)
            return false;
        if (partition.First_Sector % 8 != 0 || partition.Sector_Count % 8 != 0)
            return false;
        end = partition.First_Sector + partition.Sector_Count;
    }
    return end <= Disk_Sectors - 34; // room for the backup GPT at the disk's end
}
static_assert(Fits(), "hd0's partitions overlap, are not 4096-byte aligned or leave the disk");

} // namespace

std::string Sfdisk_Script() {
    std::string script = "label: gpt\n";
    script += "label-id: " + std::string(Disk_Guid) + "\n";
    script += "unit: sectors\n";
    script += "sector-size: " + std::to_string(Sector_Size) + "\n\n";
    for (const Partition& partition : Partitions) {
        script += "start=" + std::to_string(partition.First_Sector);
        script += ", size=" + std::to_string(partition.Sector_Count);
        script += ", type=" + std::string(partition.Type_Guid);
        script += ", uuid=" + std::string(partition.Unique_Guid);
        script += ", name=\"" + std::string(partition.Name) + "\"\n";
    }
    return script;
}

} // namespace Vorn::Machine::Disk_Layout
