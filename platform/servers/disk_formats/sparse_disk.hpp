// A large disk described by the few sectors that are not zeros, the form the fuzz targets and
// their seeds take: a little-endian 64-bit sector count, then records of a 32-bit sector number
// and that sector's 512 bytes. Sectors not given read as zeros; a record past the disk or cut
// short is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/servers/disk_formats/sector_source.hpp"

namespace Vorn::Platform::Sparse_Disk {

// The largest disk a description may give (1 GiB of sectors).
constexpr std::uint64_t Max_Sectors = 1 << 21;

class Sparse_Disk final : public Sector_Source::Disk {
  public:
    explicit Sparse_Disk(std::span<const std::uint8_t> description);
    std::uint64_t Sector_Count() override { return sectors_; }
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override;
    bool Write_Sectors(std::uint64_t first, std::span<const std::uint8_t> bytes);

  private:
    std::uint64_t sectors_ = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> given_{};
};

// The description of a disk image: its sectors that are not all zeros.
std::vector<std::uint8_t> Describe(std::span<const std::uint8_t> image);

} // namespace Vorn::Platform::Sparse_Disk
