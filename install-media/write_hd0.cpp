// Writes GRUB and the boot partition onto an hd0 image the way a new installation does, with
// restore's own boot-loader writer, reading the install media's tree from a host folder; with
// --update, writes the media's boot set over the slot hd0 does not boot and the menu that boots
// it, as an update does. hd0 must be partitioned from the layout table already.
//   vorn_write_hd0 [--update] MEDIA_TREE HD0_IMAGE
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/machine/disk_layout.hpp"
#include "programs/restore/boot_disk.hpp"
#include "programs/restore/media.hpp"

namespace Layout = Vorn::Machine::Disk_Layout;
namespace Media = Restore::Media;

namespace {

// A partition of the image file (or the whole disk) in blocks of the given size.
class Image_Partition : public Restore::Boot_Disk::Block_Device {
  public:
    // Turns sectors into a byte offset and a count of whole blocks, dropping a partial one at the
    // end: with 512-byte sectors, 17 sectors in 4096-byte blocks are 8704 / 4096 = 2. The stream
    // is held by reference and must outlive the device; main's three devices share one.
    Image_Partition(std::fstream& file, std::uint64_t first_sector, std::uint64_t sectors,
                    std::uint32_t block_size)
        : file_(file), offset_(first_sector * Layout::Sector_Size),
          blocks_(sectors * Layout::Sector_Size / block_size), block_size_(block_size) {}
    std::uint32_t Block_Size() override { return block_size_; }
    std::uint64_t Block_Count() override { return blocks_; }
    // Moves exactly one block, so the buffer must hold at least block_size_ bytes. A short read at
    // the end of the image sets the stream's fail state and returns false.
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override {
        if (block >= blocks_)
            return false;
        // Drops the fail state an earlier call may have left; with it still set, the seek and the
        // read would fail too, on this device and on the others that share the stream.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset_ + block * block_size_));
        file_.read(reinterpret_cast<char*>(buffer.data()), block_size_);
        return static_cast<bool>(file_);
    }
    bool Write(std::uint64_t block, std::span<const std::uint8_t> buffer) override {
        // Keeps the write inside the partition: a block past the end would land in whatever
        // follows it in the image.
        if (block >= blocks_)
            return false;
        file_.clear();
        file_.seekp(static_cast<std::streamoff>(offset_ + block * block_size_));
        file_.write(reinterpret_cast<const char*>(buffer.data()), block_size_);
        // True means that the stream took the bytes, which may still be in its buffer; main
        // flushes it before judging the run.
        return static_cast<bool>(file_);
    }

  private:
    std::fstream& file_;
    std::uint64_t offset_;
    std::uint64_t blocks_;
    std::uint32_t block_size_;
};

// The install media's tree as a host folder: entries in name order, numbered from 1.
class Folder_Tree : public Media::Tree {
  public:
    // Handle 0 is the root from the start, and Close_Directory leaves it open.
    explicit Folder_Tree(std::string root) { directories_[0] = root; }
    Media::Directory Root() override { return 0; }
    // Returns the entry's number, or 0 when no name matches exactly, letter case included.
    std::uint32_t Find(Media::Directory directory, std::string_view name) override {
        const std::vector<std::string> names = Names(directory);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return static_cast<std::uint32_t>(i + 1);
        }
        return 0;
    }
    Media::Entry_Kind Kind(Media::Directory directory, std::uint32_t index) override {
        // stat follows symbolic links, so a link to a file counts as an ordinary file. An index
        // out of range gives an empty path, on which stat fails, and the entry is OTHER.
        struct stat st {};
        if (stat(Path(directory, index).c_str(), &st) != 0)
            return Media::Entry_Kind::OTHER;
        if (S_ISDIR(st.st_mode))
            return Media::Entry_Kind::DIRECTORY;
        return S_ISREG(st.st_mode) ? Media::Entry_Kind::ORDINARY_FILE : Media::Entry_Kind::OTHER;
    }
    // An entry that cannot be examined has size 0, the same as an empty file.
    std::uint64_t Size(Media::Directory directory, std::uint32_t index) override {
        struct stat st {};
        return stat(Path(directory, index).c_str(), &st) == 0
                   ? static_cast<std::uint64_t>(st.st_size)
                   : 0;
    }
    Media::Directory Open_Directory(Media::Directory directory, std::uint32_t index) override {
        // Directories and files draw on one counter and numbers are not reused, so a closed handle
        // does not come to mean something else.
        const int handle = next_++;
        directories_[handle] = Path(directory, index);
        return handle;
    }
    void Close_Directory(Media::Directory directory) override {
        if (directory != 0)
            directories_.erase(directory);
    }
    Media::File Open_File(Media::Directory directory, std::uint32_t index) override {
        const int handle = next_++;
        files_[handle].open(Path(directory, index), std::ios::binary);
        return files_[handle] ? handle : Media::None;
    }
    // Returns at most 4096 bytes however large the buffer is, so a caller must repeat until 0, the
    // end of the file. An unknown or closed handle gives -1.
    std::int64_t Read(Media::File file, std::span<std::uint8_t> buffer) override {
        auto found = files_.find(file);
        if (found == files_.end())
            return -1;
        found->second.read(
            reinterpret_cast<char*>(buffer.data()),
            static_cast<std::streamsize>(std::min<std::size_t>(buffer.size(), 4096)));
        return found->second.gcount();
    }
    void Close_File(Media::File file) override { files_.erase(file); }

  private:
    // Reads the folder anew on each call, so an entry's number holds only while the folder does
    // not change. A folder that cannot be opened has no names; a handle that is not open makes
    // at() throw.
    std::vector<std::string> Names(Media::Directory directory) {
        std::vector<std::string> names;
        if (DIR* d = opendir(directories_.at(directory).c_str())) {
            while (const dirent* entry = readdir(d)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(d);
        }
        // readdir gives no fixed order; sorting is what makes the numbers of Find and Path agree
        // from call to call.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Path(Media::Directory directory, std::uint32_t index) {
        const std::vector<std::string> names = Names(directory);
        // Numbers start at 1, so entry 1 is names[0]; 0, which Find returns for no match, gives an
        // empty path.
        if (index == 0 || index > names.size())
            return {};
        return directories_.at(directory) + "/" + names[index - 1];
    }

    std::map<int, std::string> directories_;
    std::map<int, std::ifstream> files_;
    int next_ = 1;
};

struct Standard_Output : Restore::Console::Sink {
    void Send(std::span<const std::uint8_t> bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool update = argc == 4 && std::string(argv[1]) == "--update";
    // Steps over the option, so that argv[1] is the tree and argv[2] the image in both modes.
    if (update) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fputs("usage: vorn_write_hd0 [--update] MEDIA_TREE HD0_IMAGE\n", stderr);
        return 2;
    }
    // Opening for both reading and writing keeps the image's contents and fails if it does not
    // exist.
    std::fstream hd0(argv[2], std::ios::binary | std::ios::in | std::ios::out);
    if (!hd0) {
        std::fprintf(stderr, "vorn_write_hd0: cannot open %s\n", argv[2]);
        return 1;
    }
    const Layout::Partition& bios_boot = Layout::Of(Layout::Role::BIOS_BOOT);
    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    // As init gives them to restore: the first two sectors, the BIOS boot partition in
    // 512-byte blocks, the boot partition in 4096-byte blocks.
    Image_Partition mbr(hd0, 0, 2, 512);
    Image_Partition core(hd0, bios_boot.First_Sector, bios_boot.Sector_Count, 512);
    Image_Partition fat(hd0, boot.First_Sector, boot.Sector_Count, 4096);
    Folder_Tree tree(argv[1]);
    Restore::Console::Writer console;
    Standard_Output out;
    console.Open(out);
    Media::Media media(tree, console);
    bool written = true;
    if (update) {
        Restore::Boot_Disk::Boot_Disk disk;
        // The boot set is written only if the boot partition could be read, as the write works
        // from what the read put into disk. The MBR and the BIOS boot partition are not passed on
        // and stay as they are.
        written = Restore::Boot_Disk::Read_Boot_Partition(&fat, console, disk) &&
                  Restore::Boot_Disk::Write_Boot_Set(fat, disk, nullptr, media, console);
    } else {
        Restore::Boot_Disk::Write_Boot_Loader(&mbr, &core, &fat, media, console);
    }
    console.Flush();
    // Pushes out buffered blocks before the stream's state is tested, so that a write failing only
    // now still gives exit status 1.
    hd0.flush();
    return hd0 && written ? 0 : 1;
}
