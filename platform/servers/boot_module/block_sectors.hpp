// A block device reached through its cap (ata's disk, a partition server) as the sectors the
// disk-format readers read: 512-byte sectors, fetched in transfers of at most 64 KiB.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library/interfaces/modules/block_device_client.hpp"
#include "platform/servers/disk_formats/sector_source.hpp"

namespace Vorn::Platform::Block_Sectors {

class Block_Sectors final : public Sector_Source::Disk {
  public:
    explicit Block_Sectors(Invocation::Cap device) : client_(device) {}

    // Asks the device its geometry; False (with Problem) when it cannot be asked or its blocks
    // are not 512 bytes.
    bool Open();
    const std::string& Problem() const { return problem_; }
    std::uint64_t Sector_Count() override { return sectors_; }
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override;

  private:
    Interfaces::Modules::Block_Device::Client::Block_Device_Client client_;
    std::uint64_t sectors_ = 0;
    std::string problem_{};
};

} // namespace Vorn::Platform::Block_Sectors
