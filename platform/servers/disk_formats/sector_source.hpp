// Where the disk-format readers get a disk's bytes: whole 512-byte sectors of a disk image, a
// block device or a test's buffer. Reads past the last sector are the reader's to refuse.
#pragma once

#include <cstdint>
#include <span>

namespace Vorn::Platform::Sector_Source {

constexpr std::uint32_t Sector_Size = 512;

class Disk {
  public:
    virtual std::uint64_t Sector_Count() = 0;
    // Whole sectors from First into the bytes (a multiple of Sector_Size long); False when the
    // disk could not read them or they pass the last sector.
    virtual bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) = 0;

  protected:
    ~Disk() = default;
};

// A disk held in memory (tests, fuzz targets): its bytes, cut to whole sectors.
class Memory_Disk final : public Disk {
  public:
    explicit Memory_Disk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Sector_Count() override { return bytes_.size() / Sector_Size; }
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

} // namespace Vorn::Platform::Sector_Source
