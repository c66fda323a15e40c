// hd0's one partition layout: a GPT disk of 512-byte sectors with four partitions at fixed
// places. `vorn boot` partitions a new hd0 from this table (through sfdisk), and the build of the
// install media makes its GRUB core image for the BIOS boot partition's place here, so both
// read the same numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Machine::Disk_Layout {

constexpr std::uint32_t Sector_Size = 512;

// The whole disk: 1 GiB (the image file is sparse, so unused space costs nothing).
constexpr std::uint64_t Disk_Sectors = 2097152;

enum class Role : std::uint8_t {
    BIOS_BOOT, // GRUB's core image, written raw by restore
    BOOT,      // the EFI system partition: the FAT16 boot partition with the two boot sets
    STORE,     // the storage server's 4096-byte-block partition
    LOG,       // the checkpoint log's 512-byte-block partition
};

struct Partition {
    Role Purpose = Role::BIOS_BOOT;
    std::string_view Name{};      // the GPT partition name
    std::string_view Type_Guid{}; // as sfdisk and the GPT reader print it, upper case
    std::string_view Unique_Guid{};
    std::uint64_t First_Sector = 0;
    std::uint64_t Sector_Count = 0;
    std::uint32_t Block_Size = 0; // the block size of the partition's device

    std::uint64_t Last_Sector() const { return First_Sector + Sector_Count - 1; }
    std::uint64_t Bytes() const { return Sector_Count * Sector_Size; }
    std::uint64_t Byte_Offset() const { return First_Sector * Sector_Size; }
};

constexpr std::string_view Bios_Boot_Type = "21686148-6449-6E6F-744E-656564454649";
constexpr std::string_view Efi_System_Type = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr std::string_view Store_Type = "C82C3C47-FE8C-9A63-E811-2DD8B6C88FDD";
constexpr std::string_view Log_Type = "64FDCF54-963D-E4BA-2F7A-258E32DD9140";

// The disk's own GUID; fixed, like the partitions', so that every new hd0 is byte for byte the
// same.
constexpr std::string_view Disk_Guid = "5A1E8C02-7D3B-4C41-9E26-0B8F4D7A6C11";

// In disk order; every start and size is a multiple of 8 sectors, so a partition served in
// 4096-byte blocks has whole blocks.
inline constexpr std::array<Partition, 4> Partitions{{
    {Role::BIOS_BOOT, "bios-boot", Bios_Boot_Type, "5A1E8C02-7D3B-4C41-9E26-0B8F4D7A6C12", 2048,
     2048, 512},
    {Role::BOOT, "boot", Efi_System_Type, "5A1E8C02-7D3B-4C41-9E26-0B8F4D7A6C13", 4096, 131072,
     4096},
    {Role::STORE, "store", Store_Type, "5A1E8C02-7D3B-4C41-9E26-0B8F4D7A6C14", 135168, 524288,
     4096},
    {Role::LOG, "log", Log_Type, "5A1E8C02-7D3B-4C41-9E26-0B8F4D7A6C15", 659456, 1048576, 512},
}};

// The GPT partition number (from 1) of each role.
constexpr int Number(Role role) {
    return static_cast<int>(role) + 1;
}

constexpr const Partition& Of(Role role) {
    return Partitions[static_cast<std::size_t>(role)];
}

// The script that sfdisk reads to partition a blank image of Disk_Sectors sectors.
std::string Sfdisk_Script();

} // namespace Vorn::Machine::Disk_Layout
