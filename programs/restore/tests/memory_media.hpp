// In-memory stand-ins for what restore's pure units read and write: a console that keeps its
// lines, block devices over byte vectors, an install-media tree, and a small FAT16 image
// maker whose layout a test can damage.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "programs/restore/boot_disk.hpp"
#include "programs/restore/console.hpp"
#include "programs/restore/media.hpp"

namespace Restore_Tests {

class Recording_Sink : public Restore::Console::Sink {
  public:
    void Send(std::span<const std::uint8_t> bytes) override;
    // The text sent, split at line feeds (a last piece without one is a line too).
    std::vector<std::string> Lines() const;
    const std::string& Text() const { return text_; }
    const std::vector<std::string>& Sends() const { return sends_; }

  private:
    std::string text_;
    std::vector<std::string> sends_;
};

class Memory_Device : public Restore::Boot_Disk::Block_Device {
  public:
    Memory_Device(std::uint32_t block_size, std::uint64_t blocks)
        : block_size_(block_size), bytes_(block_size * blocks) {}
    explicit Memory_Device(std::uint32_t block_size, std::vector<std::uint8_t> bytes)
        : block_size_(block_size), bytes_(std::move(bytes)) {}

    std::uint32_t Block_Size() override { return block_size_; }
    std::uint64_t Block_Count() override { return block_size_ ? bytes_.size() / block_size_ : 0; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override;
    bool Write(std::uint64_t block, std::span<const std::uint8_t> buffer) override;

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::set<std::uint64_t> Failing_Reads;
    std::set<std::uint64_t> Failing_Writes;
    std::vector<std::uint64_t> Written;

  private:
    std::uint32_t block_size_;
    std::vector<std::uint8_t> bytes_;
};

// A tree of directories and files by path ("/vorn/install/list"); directories are made for
// every file's parents.
class Memory_Tree : public Restore::Media::Tree {
  public:
    Memory_Tree();
    void Add_File(const std::string& path, std::vector<std::uint8_t> bytes);
    void Add_File(const std::string& path, const std::string& text);
    void Add_Directory(const std::string& path);
    // Reads of the file fail once this many bytes were given.
    void Fail_Reads_After(const std::string& path, std::uint64_t bytes);
    // The size the directory answers, when it is to differ from the contents.
    void Announce_Size(const std::string& path, std::uint64_t size);
    // The name of an open file, empty for none.
    std::string File_Name(Restore::Media::File file) const;
    int Open_Count() const {
        return static_cast<int>(open_directories_.size() + open_files_.size());
    }

    Restore::Media::Directory Root() override { return 0; }
    std::uint32_t Find(Restore::Media::Directory directory, std::string_view name) override;
    Restore::Media::Entry_Kind Kind(Restore::Media::Directory directory,
                                    std::uint32_t index) override;
    std::uint64_t Size(Restore::Media::Directory directory, std::uint32_t index) override;
    Restore::Media::Directory Open_Directory(Restore::Media::Directory directory,
                                             std::uint32_t index) override;
    void Close_Directory(Restore::Media::Directory directory) override;
    Restore::Media::File Open_File(Restore::Media::Directory directory,
                                   std::uint32_t index) override;
    std::int64_t Read(Restore::Media::File file, std::span<std::uint8_t> buffer) override;
    void Close_File(Restore::Media::File file) override;

  private:
    struct Node {
        std::string Name;
        bool Is_Directory = false;
        std::vector<int> Children;
        std::vector<std::uint8_t> Bytes;
        std::optional<std::uint64_t> Fail_After;
        std::optional<std::uint64_t> Announced;
    };
    int Node_Of(const std::string& path, bool make);
    int Child(int node, std::uint32_t index) const;

    std::vector<Node> nodes_;
    std::map<int, int> open_directories_; // handle -> node
    struct Open_File_State {
        int Node = 0;
        std::uint64_t Position = 0;
    };
    std::map<int, Open_File_State> open_files_;
    int next_handle_ = 1;
};

// A FAT16 image of 512-byte sectors as mkfs.fat and mcopy would make the boot partition:
// BOOT/A.TAR, BOOT/B.TAR, BOOT/GRUB/GRUB.CFG, each a contiguous run of whole clusters.
struct Fat_Layout {
    std::uint32_t Total_Sectors = 40960; // 20 MiB
    std::uint8_t Sectors_Per_Cluster = 8;
    std::uint16_t Reserved_Sectors = 8;
    std::uint8_t Fats = 2;
    std::uint16_t Root_Entries = 512;
    std::uint16_t Bytes_Per_Sector = 512;
    std::uint32_t Slot_Bytes = 4 * 1024 * 1024;
    std::string Menu = "# vorn-boot-set a 0.4.1\n";
    // Damage: the clusters of A.TAR after the first are placed one cluster further on.
    bool Break_Slot_A_Run = false;
    bool Omit_Slot_B = false;
};

struct Fat_Image {
    std::vector<std::uint8_t> Bytes;
    Restore::Boot_Disk::Run Menu, Slot_A, Slot_B; // where the maker put them, in 4096-byte blocks
};

Fat_Image Make_Fat_Image(const Fat_Layout& layout);

std::vector<std::uint8_t> Bytes_Of(const std::string& text);

} // namespace Restore_Tests
