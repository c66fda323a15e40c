// A FAT file system (FAT12, FAT16 or FAT32) read from a disk: its directories with their VFAT
// long names, and its files. The boot sector, every cluster chain and every directory entry come
// from outside: a volume that does not fit its disk, a chain that loops, leaves the volume or
// does not match its file's size, and a name of control bytes are refused with the reason,
// and nothing is ever read past the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/servers/disk_formats/sector_source.hpp"

namespace Vorn::Platform::Fat {

enum class Fat_Type : std::uint8_t { FAT12, FAT16, FAT32 };

struct Entry {
    std::string Name{};       // the long name when it has one, else the short one
    std::string Short_Name{}; // 8.3, as "BOOT.IMG"
    bool Is_Directory = false;
    std::uint32_t Size = 0;
    std::uint32_t First_Cluster = 0;
    std::uint8_t Attributes = 0;
    // FAT's local date and time words (date: years from 1980, month, day; time: hours,
    // minutes, seconds / 2), as the entry holds them.
    std::uint16_t Created_Date = 0, Created_Time = 0;
    std::uint16_t Modified_Date = 0, Modified_Time = 0;
};

// A date and time word as nanoseconds since 1970-01-01T00:00:00 (FAT keeps no time zone: read as
// UTC); 0 for a date of 0 or one that names no day.
std::uint64_t Time_Of(std::uint16_t date, std::uint16_t time);

// A file's clusters, checked once against its size.
struct File {
    std::uint32_t Size = 0;
    std::vector<std::uint32_t> Clusters{};
};

// At most this many entries in one directory (what FAT itself allows).
constexpr std::uint32_t Max_Directory_Entries = 65536;

class Volume {
  public:
    // The volume begins at the disk's first sector (a disk formatted whole, as the install
    // media is).
    explicit Volume(Sector_Source::Disk& disk) : disk_(disk) {}

    // Reads and checks the boot sector. False, with Problem(), when it is not a FAT volume
    // that fits the disk.
    bool Open();

    Fat_Type Type() const { return type_; }
    std::uint32_t Cluster_Size() const { return cluster_size_; }
    std::uint32_t Cluster_Count() const { return cluster_count_; }
    // Why the last call failed.
    const std::string& Problem() const { return problem_; }

    // The entries of the root directory, or of a directory entry; False when the directory is
    // refused (then the list is empty).
    bool List_Root(std::vector<Entry>& entries);
    bool List(const Entry& directory, std::vector<Entry>& entries);

    // A file's cluster chain, checked against its size.
    bool Open_File(const Entry& entry, File& file);
    // Bytes of the file from Offset: the count placed (0 at or past the end), -1 when the disk
    // could not be read.
    std::int64_t Read(const File& file, std::uint64_t offset, std::span<std::uint8_t> bytes);

  private:
    bool Fail(std::string problem);
    bool Read_Bytes(std::uint64_t offset, std::span<std::uint8_t> bytes);
    // The FAT's entry for a cluster; False when it cannot be read.
    bool Next_Cluster(std::uint32_t cluster, std::uint32_t& next);
    // The chain from First: at most Limit clusters; False when it loops, leaves the volume,
    // reaches a free or bad cluster, or runs past Limit.
    bool Chain(std::uint32_t first, std::uint64_t limit, const std::string& what,
               std::vector<std::uint32_t>& clusters);
    bool Parse_Directory(std::span<const std::uint8_t> bytes, const std::string& where,
                         std::vector<Entry>& entries);
    std::uint64_t Cluster_Offset(std::uint32_t cluster) const {
        return data_offset_ + std::uint64_t{cluster - 2} * cluster_size_;
    }

    Sector_Source::Disk& disk_;
    std::string problem_{};
    bool open_ = false;
    Fat_Type type_ = Fat_Type::FAT16;
    std::uint32_t bytes_per_sector_ = 0;
    std::uint32_t cluster_size_ = 0;
    std::uint32_t cluster_count_ = 0;
    std::uint64_t fat_offset_ = 0;
    std::uint64_t fat_bytes_ = 0;
    std::uint64_t root_offset_ = 0;
    std::uint32_t root_bytes_ = 0;
    std::uint32_t root_cluster_ = 0;
    std::uint64_t data_offset_ = 0;
    // One sector-aligned window of the disk kept for small reads (the FAT's entries).
    std::vector<std::uint8_t> window_{};
    std::uint64_t window_start_ = 0;
    bool window_valid_ = false;
};

} // namespace Vorn::Platform::Fat
