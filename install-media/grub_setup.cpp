// Sets in GRUB's boot image and core image what GRUB's own installer would for hd0, so that
// restore can write them unchanged: the boot image learns the core image's first sector (the
// BIOS boot partition's start in hd0's layout table) and skips its floppy drive check; the core
// image's first sector gets the block list of the rest of the core image, which follows it.
//   vorn_grub_setup BOOT_IMG CORE_IMG OUT_BOOT_IMG OUT_CORE_IMG
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/disk_layout.hpp"

namespace Layout = Vorn::Machine::Disk_Layout;

namespace {

// Offsets in GRUB's i386-pc boot image and in its disk boot sector.
constexpr std::size_t Kernel_Sector = 0x5C;
constexpr std::size_t Boot_Drive = 0x64;
constexpr std::size_t Drive_Check = 0x66;
constexpr std::size_t Block_List = 0x200 - 12; // start (64 bits), length, segment (16 bits)
constexpr std::uint16_t Kernel_Segment = 0x820;

std::vector<std::uint8_t> Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Write(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vorn_grub_setup: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return Fail("usage: vorn_grub_setup BOOT_IMG CORE_IMG OUT_BOOT_IMG OUT_CORE_IMG");
    std::vector<std::uint8_t> boot = Read(argv[1]);
    std::vector<std::uint8_t> core = Read(argv[2]);
    if (boot.size() != 512 || boot[510] != 0x55 || boot[511] != 0xAA)
        return Fail(std::string(argv[1]) + " is not a 512-byte boot image");
    if (boot[Drive_Check] != 0xEB)
        return Fail(std::string(argv[1]) + " has no drive check where GRUB puts it");
    const Layout::Partition& bios_boot = Layout::Of(Layout::Role::BIOS_BOOT);
    const std::uint64_t sectors = (core.size() + 511) / 512;
    if (sectors < 2 || sectors > bios_boot.Sector_Count)
        return Fail(std::string(argv[2]) + " does not fit the BIOS boot partition");
    core.resize(sectors * 512, 0);
    const auto segment =
        static_cast<std::uint16_t>(core[Block_List + 10] | core[Block_List + 11] << 8);
    if (segment != Kernel_Segment)
        return Fail(std::string(argv[2]) + " has no block list where GRUB puts it");

    Put(boot, Kernel_Sector, bios_boot.First_Sector, 8);
    boot[Boot_Drive] = 0xFF;  // the drive the BIOS booted from
    boot[Drive_Check] = 0x90; // a hard disk: trust the drive the BIOS passes
    boot[Drive_Check + 1] = 0x90;
    Put(core, Block_List, bios_boot.First_Sector + 1, 8);
    Put(core, Block_List + 8, sectors - 1, 2);
    if (!Write(argv[3], boot) || !Write(argv[4], core))
        return Fail("cannot write the images");
    return 0;
}
