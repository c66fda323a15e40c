// A partition server: set up once on a range of hd0's blocks and a block size, it serves that
// range as a block device of its own, block 0 being the range's first disk block. Nothing
// outside the range can be reached through it.
#pragma once

#include <cstdint>
#include <span>

#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/block_device_server.hpp"
#include "library/interfaces/modules/partition_setup_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Partition_Server {

using Invocation::Cap;
using Invocation::Word;
namespace Block_Device = Interfaces::Modules::Block_Device;
namespace Setup = Interfaces::Modules::Partition_Setup;

// At most 256 KiB in one transfer, as ata takes.
constexpr Word Max_Transfer = 256 * 1024;
// The server's invoke buffer: room for the largest transfer and the call around it.
constexpr std::size_t Buffer_Size = Max_Transfer + 4096;

class Partition final : public Setup::Server::Partition_Setup_Interface,
                        public Block_Device::Server::Block_Device_Interface {
  public:
    Partition(Vorn::Server::Server_Context& context, Cap disk) : context_(context), disk_(disk) {}

    Cap Partition_Setup_Cap() override;
    Cap Block_Device_Cap() override;
    // Refused: a second setup, a range not on the disk, a block size that is not a whole number
    // of the disk's blocks, or a range that is not a whole number of the new blocks.
    void Setup(std::uint64_t first, std::uint64_t last, Word block_size) override;

    Block_Device::Block_Geometry Geometry() override;
    std::uint64_t Read_Blocks(std::uint64_t first, Word count,
                              std::span<std::uint8_t> data) override;
    void Write_Blocks(std::uint64_t first, Word count, std::span<const std::uint8_t> data) override;
    void Flush() override;

  private:
    // The disk blocks of a range of this device's blocks; throws unless it lies inside.
    std::uint64_t Disk_Block(std::uint64_t first, Word count, const char* what) const;

    Vorn::Server::Server_Context& context_;
    Block_Device::Client::Block_Device_Client disk_;
    bool set_up_ = false;
    std::uint64_t first_ = 0;  // in disk blocks
    std::uint64_t blocks_ = 0; // in this device's blocks
    Word block_size_ = 0;
    Word disk_per_block_ = 0; // disk blocks in one of this device's blocks
};

} // namespace Vorn::Platform::Partition_Server
