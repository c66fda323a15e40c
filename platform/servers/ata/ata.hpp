// ata: the machine's disks as block devices. The stand-in serves each disk image of the machine
// (hd0, and the install media when the machine has one) in 512-byte blocks, read and written
// with the host's file calls; the IDE ports and interrupts init gives it are not needed for
// that and are left alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library/interfaces/modules/disk_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Ata {

using Invocation::Cap;
using Invocation::Word;
namespace Disk_Server = Interfaces::Modules::Disk::Server;
namespace Block_Device = Interfaces::Modules::Block_Device;

constexpr Word Block_Size = 512;
// At most 256 KiB in one transfer (the page log's runs of 64 pages).
constexpr Word Max_Transfer = 256 * 1024;
constexpr Word Max_Transfer_Blocks = Max_Transfer / Block_Size;
// ata's invoke buffer: room for the largest transfer and the call around it.
constexpr std::size_t Buffer_Size = Max_Transfer + 4096;

enum class Access : std::uint8_t { READ_ONLY, READ_WRITE };

class Image_Disk final : public Disk_Server::Disk_Interface {
  public:
    // The image file, already open; Blocks whole blocks of it are served.
    Image_Disk(Vorn::Server::Server_Context& context, std::string name, int fd,
               std::uint64_t blocks, Access access)
        : context_(context), name_(std::move(name)), fd_(fd), blocks_(blocks), access_(access) {}
    Image_Disk(const Image_Disk&) = delete;
    Image_Disk& operator=(const Image_Disk&) = delete;

    Cap Block_Device_Cap() override;
    Cap Disk_Cap() override;
    Block_Device::Block_Geometry Geometry() override;
    std::uint64_t Read_Blocks(std::uint64_t first, Word count,
                              std::span<std::uint8_t> data) override;
    void Write_Blocks(std::uint64_t first, Word count, std::span<const std::uint8_t> data) override;
    void Flush() override;

    const std::string& Name() const { return name_; }

  private:
    // Throws unless first..first+count-1 are blocks of the disk and the bytes hold them.
    void Check(std::uint64_t first, Word count, std::size_t bytes, const char* what) const;

    Vorn::Server::Server_Context& context_;
    std::string name_;
    int fd_ = -1;
    std::uint64_t blocks_ = 0;
    Access access_ = Access::READ_ONLY;
};

// Opens an image file: the disk's whole blocks, or -1 in fd (with the reason) when it cannot.
struct Opened {
    int Fd = -1;
    std::uint64_t Blocks = 0;
    std::string Problem{};
};
Opened Open_Image(const std::string& path, Access access);

} // namespace Vorn::Platform::Ata
