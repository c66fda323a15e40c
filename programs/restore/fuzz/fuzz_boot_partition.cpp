// The FAT16 boot-partition reader over any image: it never reads past the device, and a
// partition it accepts has its runs inside the device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "programs/restore/boot_disk.hpp"

namespace {

class Image_Device : public Restore::Boot_Disk::Block_Device {
  public:
    explicit Image_Device(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t Block_Size() override { return 4096; }
    std::uint64_t Block_Count() override { return bytes_.size() / 4096; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override {
        if (block >= Block_Count())
            std::abort(); // the reader checks before it asks
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(block * 4096), 4096,
                    buffer.begin());
        return true;
    }
    bool Write(std::uint64_t, std::span<const std::uint8_t>) override { return false; }

  private:
    std::vector<std::uint8_t> bytes_;
};

struct Discard : Restore::Console::Sink {
    void Send(std::span<const std::uint8_t>) override {}
};

} // namespace

// The input is a sparse image: its first 4096 bytes are the first block, and each further
// 4096-byte piece lands at the block its first two bytes name (so that directories and the
// FAT far into the partition can be reached).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t blocks = 2048; // 8 MiB
    std::vector<std::uint8_t> image(blocks * 4096);
    std::copy_n(data, std::min<std::size_t>(size, 4096), image.begin());
    for (std::size_t at = 4096; at + 4096 <= size; at += 4096) {
        const std::size_t block = (data[at] | data[at + 1] << 8) % blocks;
        std::copy_n(data + at, 4096, image.begin() + static_cast<std::ptrdiff_t>(block * 4096));
    }
    Image_Device device(std::move(image));
    Restore::Console::Writer console;
    Discard discard;
    console.Open(discard);
    Restore::Boot_Disk::Boot_Disk disk;
    if (Restore::Boot_Disk::Read_Boot_Partition(&device, console, disk)) {
        for (const auto* run : {&disk.Menu, &disk.Slot_A, &disk.Slot_B}) {
            if (run->First_Block + run->Block_Count > blocks || run->Block_Count == 0)
                std::abort();
        }
        if (disk.Version_Length == 0 || disk.Version_Length > 32)
            std::abort();
    }
    return 0;
}
