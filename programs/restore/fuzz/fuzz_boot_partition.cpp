// The FAT16 boot-partition reader over any image: it never reads past the device, and a
// partition it accepts has its runs inside the device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "programs/restore/boot_disk.hpp"

namespace {

// A sparse partition of 64 MiB: the blocks the input gives, zeros elsewhere.
class Image_Device : public Restore::Boot_Disk::Block_Device {
  public:
    static constexpr std::uint64_t Blocks = 16384;
    std::map<std::uint64_t, std::vector<std::uint8_t>> Given;

    std::uint32_t Block_Size() override { return 4096; }
    std::uint64_t Block_Count() override { return Blocks; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override {
        if (block >= Blocks || buffer.size() < 4096)
            std::abort(); // the reader checks before it asks
        const auto found = Given.find(block);
        if (found == Given.end())
            std::fill_n(buffer.begin(), 4096, 0);
        else
            std::copy_n(found->second.begin(), 4096, buffer.begin());
        return true;
    }
    bool Write(std::uint64_t, std::span<const std::uint8_t>) override { return false; }
};

struct Discard : Restore::Console::Sink {
    void Send(std::span<const std::uint8_t>) override {}
};

} // namespace

// The input is a sparse image: its first 4096 bytes are block 0, and each further piece of
// 4100 bytes is a 32-bit little-endian block number and the block's bytes (so that the FAT,
// the directories and the menu far into the partition can be reached).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image_Device device;
    std::vector<std::uint8_t> first(4096);
    std::copy_n(data, std::min<std::size_t>(size, 4096), first.begin());
    device.Given[0] = first;
    for (std::size_t at = 4096; at + 4100 <= size; at += 4100) {
        const std::uint32_t block = static_cast<std::uint32_t>(
            data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
        device.Given[block % Image_Device::Blocks].assign(data + at + 4, data + at + 4100);
    }
    Restore::Console::Writer console;
    Discard discard;
    console.Open(discard);
    Restore::Boot_Disk::Boot_Disk disk;
    if (Restore::Boot_Disk::Read_Boot_Partition(&device, console, disk)) {
        for (const auto* run : {&disk.Menu, &disk.Slot_A, &disk.Slot_B}) {
            if (run->First_Block + run->Block_Count > Image_Device::Blocks || run->Block_Count == 0)
                std::abort();
        }
        if (disk.Version_Length == 0 || disk.Version_Length > 32)
            std::abort();
    }
    return 0;
}
