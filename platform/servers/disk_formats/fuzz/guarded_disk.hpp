// The fuzz targets' disk: a sparse disk that ends the run when a reader asks for a sector past
// its end, since every reader checks before it asks.
#pragma once

#include <cstdlib>

#include "platform/servers/disk_formats/sparse_disk.hpp"

namespace Vorn::Platform::Fuzz {

class Guarded_Disk final : public Sector_Source::Disk {
  public:
    explicit Guarded_Disk(std::span<const std::uint8_t> description) : disk_(description) {}
    std::uint64_t Sector_Count() override { return disk_.Sector_Count(); }
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override {
        if (bytes.size() % Sector_Source::Sector_Size != 0 || first > disk_.Sector_Count() ||
            bytes.size() / Sector_Source::Sector_Size > disk_.Sector_Count() - first)
            std::abort();
        return disk_.Read_Sectors(first, bytes);
    }

  private:
    Sparse_Disk::Sparse_Disk disk_;
};

} // namespace Vorn::Platform::Fuzz
