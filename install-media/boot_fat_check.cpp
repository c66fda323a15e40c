// Reads a boot partition image the way restore reads hd0's: two slots and a menu, each one
// contiguous run of 4096-byte blocks. The build checks the boot.fat it made with this, so that
// an image restore would refuse never reaches the install media.
//   vorn_boot_fat_check IMAGE [OFFSET]     (OFFSET: the partition's first byte in IMAGE)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "programs/restore/boot_disk.hpp"

namespace {

class File_Device : public Restore::Boot_Disk::Block_Device {
  public:
    File_Device(const char* path, std::uint64_t offset)
        : in_(path, std::ios::binary), offset_(offset) {
        in_.seekg(0, std::ios::end);
        const auto end = static_cast<std::uint64_t>(in_.tellg());
        blocks_ = end > offset ? (end - offset) / 4096 : 0;
    }
    bool Open() const { return static_cast<bool>(in_); }
    std::uint32_t Block_Size() override { return 4096; }
    std::uint64_t Block_Count() override { return blocks_; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset_ + block * 4096));
        in_.read(reinterpret_cast<char*>(buffer.data()), 4096);
        return static_cast<bool>(in_);
    }
    bool Write(std::uint64_t, std::span<const std::uint8_t>) override { return false; }

  private:
    std::ifstream in_;
    std::uint64_t offset_;
    std::uint64_t blocks_ = 0;
};

struct Standard_Output : Restore::Console::Sink {
    void Send(std::span<const std::uint8_t> bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: vorn_boot_fat_check IMAGE [OFFSET]\n", stderr);
        return 2;
    }
    File_Device device(argv[1], argc == 3 ? std::strtoull(argv[2], nullptr, 0) : 0);
    if (!device.Open()) {
        std::fprintf(stderr, "vorn_boot_fat_check: cannot read %s\n", argv[1]);
        return 1;
    }
    Restore::Console::Writer console;
    Standard_Output out;
    console.Open(out);
    Restore::Boot_Disk::Boot_Disk disk;
    const bool usable = Restore::Boot_Disk::Read_Boot_Partition(&device, console, disk);
    console.Flush();
    if (!usable)
        return 1;
    const auto show = [](const char* name, const Restore::Boot_Disk::Run& run) {
        std::printf("%s: blocks %llu, %llu blocks\n", name,
                    static_cast<unsigned long long>(run.First_Block),
                    static_cast<unsigned long long>(run.Block_Count));
    };
    show("menu", disk.Menu);
    show("slot a", disk.Slot_A);
    show("slot b", disk.Slot_B);
    return 0;
}
