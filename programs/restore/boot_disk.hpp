// hd0's boot loader and boot sets. hd0 boots GRUB from a small FAT16 partition that holds two
// boot sets (BOOT/A.TAR and BOOT/B.TAR) and one menu (BOOT/GRUB/GRUB.CFG, one 4096-byte block
// whose first line names the slot it boots and that set's version). A new installation writes
// GRUB's boot image over the MBR's first 440 bytes, its core image into the BIOS boot
// partition and a ready-made FAT image into the boot partition; an update writes the new set
// over the slot hd0 does not boot and then the menu that boots it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/restore/console.hpp"
#include "programs/restore/media.hpp"

namespace Restore::Boot_Disk {

constexpr std::uint32_t Block_Size = 4096;
// The boot loader's images are copied this many bytes a transfer (the largest a block device
// takes).
constexpr std::uint32_t Copy_Size = 65536;
constexpr std::uint32_t Sector_Size = 512;
constexpr std::size_t Mbr_Code_Size = 440;
constexpr std::size_t Max_Version = 32;
constexpr std::string_view New_Version = "0.5.0-dev";
constexpr std::string_view Menu_Header = "# vorn-boot-set ";
constexpr std::string_view Placeholder = "@PREVIOUS_VERSION@";
constexpr std::string_view Boot_Directory = "/vorn/install/boot";

// A block device as restore's boot-build clients see one.
class Block_Device {
  public:
    // The geometry; a block size of 0 when it could not be asked.
    virtual std::uint32_t Block_Size() = 0;
    virtual std::uint64_t Block_Count() = 0;
    // One block; the buffer is at least a block long.
    virtual bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) = 0;
    virtual bool Write(std::uint64_t block, std::span<const std::uint8_t> buffer) = 0;
    // Whole blocks from First on (the buffer's length a multiple of the block size, at most
    // Copy_Size bytes); the blocks written from First, up to the first that failed. This one
    // writes them one by one; a device that takes several in one transfer does better.
    virtual std::uint64_t Write_Run(std::uint64_t first, std::span<const std::uint8_t> blocks);

  protected:
    ~Block_Device() = default;
};

struct Run {
    std::uint64_t First_Block = 0;
    std::uint64_t Block_Count = 0;
};

// What reading the boot partition learns.
struct Boot_Disk {
    Run Menu{};
    Run Slot_A{};
    Run Slot_B{};
    int Current_Slot = 0; // 0: hd0 boots slot a; 1: slot b
    std::array<char, Max_Version> Version{};
    std::size_t Version_Length = 0;

    std::string_view Version_Text() const { return {Version.data(), Version_Length}; }
    char Slot_Letter(int slot) const { return slot == 0 ? 'a' : 'b'; }
    const Run& Slot(int slot) const { return slot == 0 ? Slot_A : Slot_B; }
};

// The FAT16 boot partition read through 4096-byte blocks, one block cached at a time. A block
// past the partition or a failed read sets the read-error flag and reads as zeros.
class Partition_Reader {
  public:
    explicit Partition_Reader(Block_Device& device) : device_(device) {}

    enum class Outcome : std::uint8_t { USABLE, READ_ERROR, NOT_TWO_SLOTS };
    // Reads the boot sector, the three files' runs and the menu's header.
    Outcome Read(Boot_Disk& disk);

    struct Found {
        bool Present = false;
        std::uint16_t First_Cluster = 0;
        std::uint32_t Size = 0;
    };
    // The entry of the 8.3 name (11 bytes, blank-padded) in the root directory (cluster 0) or in
    // the directory that starts at the cluster. Only valid after the boot sector was read.
    Found Find_Entry(std::uint16_t directory, std::string_view name);
    // Forgets the cached block when it is the one written.
    void Written(std::uint64_t block);
    bool Read_Error() const { return read_error_; }

  private:
    bool Read_Boot_Sector();
    // The bytes at the partition's byte offset; zeros and the read error past the end.
    void Read_Bytes(std::uint64_t offset, std::span<std::uint8_t> bytes);
    std::uint16_t Fat_Entry(std::uint32_t cluster);
    std::uint64_t Cluster_Offset(std::uint32_t cluster) const;
    bool File_Run(const Found& file, Run& run);

    Block_Device& device_;
    std::array<std::uint8_t, Block_Size> cache_{};
    bool cached_ = false;
    std::uint64_t cached_block_ = 0;
    bool read_error_ = false;
    std::uint64_t partition_blocks_ = 0;

    std::uint32_t cluster_size_ = 0;
    std::uint64_t fat_offset_ = 0;
    std::uint64_t root_offset_ = 0;
    std::uint32_t root_entries_ = 0;
    std::uint64_t data_offset_ = 0;
    std::uint32_t cluster_count_ = 0;
};

// Reads hd0's boot partition and reports it; True when hd0 has two usable slots and a menu.
// No device (null) or a block size other than 4096 is a partition without two slots.
bool Read_Boot_Partition(Block_Device* device, Console::Writer& console, Boot_Disk& disk);

// Builds the new menu from a 4096-byte template: each placeholder that begins before position
// 4080 is replaced by the version, the rest filled with line feeds. False when the version
// does not fit or template bytes other than line feeds are left over.
bool Build_Menu(std::span<const std::uint8_t> template_bytes, std::string_view version,
                std::span<std::uint8_t, Block_Size> menu);

// Writes boot-set.tar over the slot hd0 does not boot, then the menu that boots it. On any
// failure before the menu is written, the old slot and menu are left as they were; True only
// when both were written.
bool Write_Boot_Set(Block_Device& device, Boot_Disk& disk, Partition_Reader* reader,
                    Media::Media& media, Console::Writer& console);

// GRUB's boot image over the first 440 bytes of hd0's first block; the rest (disk signature,
// partition table) stays.
void Write_Mbr(Block_Device* hd0, Media::Media& media, Console::Writer& console);

// A loader image (core.img or boot.fat) copied raw onto its partition from block 0.
void Write_Image(std::string_view name, Block_Device* device, Media::Media& media,
                 Console::Writer& console);

// The whole boot loader of a new installation.
void Write_Boot_Loader(Block_Device* hd0, Block_Device* core, Block_Device* boot,
                       Media::Media& media, Console::Writer& console);

} // namespace Restore::Boot_Disk
