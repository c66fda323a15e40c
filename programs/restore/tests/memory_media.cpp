// In-memory stand-ins for restore's pure units.
#include "programs/restore/tests/memory_media.hpp"

#include <algorithm>
#include <cstring>

namespace Restore_Tests {

namespace Media = Restore::Media;

// Keeps in memory what restore would send to a console, read from a disk or find in a file tree,
// and builds a small FAT16 disk image. The sink stores the bytes it is sent, the device copies
// whole blocks to and from one byte array, and the tree hands out handles that lead to nodes in a
// vector. Tests can make chosen reads or writes fail. Make_Fat_Image fills its bytes from a layout
// and also returns where the menu and slots lie, as the answer to compare against.
void Recording_Sink::Send(std::span<const std::uint8_t> bytes) {
    // The pieces are kept apart as well as joined, so both the division into sends and the whole
    // text can be checked.
    sends_.emplace_back(bytes.begin(), bytes.end());
    text_.append(bytes.begin(), bytes.end());
}

// Splits the joined text, so a line sent in several pieces comes out whole. A final line without a
// feed is kept, while a feed at the very end adds no empty line: "a\nb" and "a\nb\n" both give two
// lines.
std::vector<std::string> Recording_Sink::Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text_.size()) {
        const std::size_t feed = text_.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back(text_.substr(start));
            break;
        }
        lines.push_back(text_.substr(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

// Copies exactly one block, even into a longer buffer. A block marked as failing, one past the end
// or a short buffer gives false and leaves the buffer untouched.
bool Memory_Device::Read(std::uint64_t block, std::span<std::uint8_t> buffer) {
    if (Failing_Reads.count(block) != 0 || block >= Block_Count() || buffer.size() < block_size_)
        return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(block * block_size_), block_size_,
                buffer.begin());
    return true;
}

bool Memory_Device::Write(std::uint64_t block, std::span<const std::uint8_t> buffer) {
    if (Failing_Writes.count(block) != 0 || block >= Block_Count() || buffer.size() < block_size_)
        return false;
    std::copy_n(buffer.begin(), block_size_,
                bytes_.begin() + static_cast<std::ptrdiff_t>(block * block_size_));
    // Reached only after a successful copy, so this lists completed writes in order, with repeats.
    Written.push_back(block);
    return true;
}

// The root is node 0, which is where Node_Of starts and what directory handle 0 means.
Memory_Tree::Memory_Tree() {
    nodes_.push_back(Node{"", true, {}, {}, {}, {}});
}

// Walks the path from the root and returns the node's index. Empty parts are skipped, so "/a//b/"
// is the same as "a/b" and an empty path is the root. With make set, missing parts are added as
// directories; without it a missing part gives -1.
int Memory_Tree::Node_Of(const std::string& path, bool make) {
    int node = 0;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(at, slash - at);
        // May end one past the path's length, which also stops the loop.
        at = slash + 1;
        if (part.empty())
            continue;
        int found = -1;
        for (int child : nodes_[node].Children) {
            if (nodes_[child].Name == part)
                found = child;
        }
        if (found < 0) {
            if (!make)
                return -1;
            // Adding a node can move the vector's storage, so nodes are held by index here and not
            // by reference.
            nodes_.push_back(Node{part, true, {}, {}, {}, {}});
            found = static_cast<int>(nodes_.size()) - 1;
            nodes_[node].Children.push_back(found);
        }
        node = found;
    }
    return node;
}

void Memory_Tree::Add_File(const std::string& path, std::vector<std::uint8_t> bytes) {
    const int node = Node_Of(path, true);
    // Node_Of makes directories only, so the last part is turned into a file here. Adding the same
    // path again replaces its bytes.
    nodes_[node].Is_Directory = false;
    nodes_[node].Bytes = std::move(bytes);
}

void Memory_Tree::Add_File(const std::string& path, const std::string& text) {
    Add_File(path, Bytes_Of(text));
}

void Memory_Tree::Add_Directory(const std::string& path) {
    Node_Of(path, true);
}

// The path must have been added before: Node_Of gives -1 for a missing one, which is no valid
// index. A limit of 0 makes the first read fail.
void Memory_Tree::Fail_Reads_After(const std::string& path, std::uint64_t bytes) {
    nodes_[Node_Of(path, false)].Fail_After = bytes;
}

// Changes only what Size reports. Read still goes by the real bytes, so the two can disagree. The
// path must exist here too.
void Memory_Tree::Announce_Size(const std::string& path, std::uint64_t size) {
    nodes_[Node_Of(path, false)].Announced = size;
}

// Turns a directory handle and an index counted from 1 into a node, or -1 when the index is 0 or
// too large. Handle 0 is the root and needs no opening; any other handle must be open, since at()
// throws for an unknown one.
int Memory_Tree::Child(int handle, std::uint32_t index) const {
    const int node = handle == 0 ? 0 : open_directories_.at(handle);
    const auto& children = nodes_[node].Children;
    if (index == 0 || index > children.size())
        return -1;
    return children[index - 1];
}

// The result counts from 1, as Child expects, which leaves 0 for not found. Names are compared
// exactly, including case.
std::uint32_t Memory_Tree::Find(Media::Directory directory, std::string_view name) {
    const int node = directory == 0 ? 0 : open_directories_.at(directory);
    const auto& children = nodes_[node].Children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (nodes_[children[i]].Name == name)
            return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

Media::Entry_Kind Memory_Tree::Kind(Media::Directory directory, std::uint32_t index) {
    const int child = Child(directory, index);
    if (child < 0)
        return Media::Entry_Kind::OTHER;
    return nodes_[child].Is_Directory ? Media::Entry_Kind::DIRECTORY
                                      : Media::Entry_Kind::ORDINARY_FILE;
}

std::uint64_t Memory_Tree::Size(Media::Directory directory, std::uint32_t index) {
    const int child = Child(directory, index);
    if (child < 0)
        return 0;
    return nodes_[child].Announced.value_or(nodes_[child].Bytes.size());
}

Media::Directory Memory_Tree::Open_Directory(Media::Directory directory, std::uint32_t index) {
    const int child = Child(directory, index);
    if (child < 0 || !nodes_[child].Is_Directory)
        return Media::None;
    // Directories and files draw from the same counter, so a number is not given to both. Opening
    // one directory twice gives two handles that are closed separately.
    const int handle = next_handle_++;
    open_directories_[handle] = child;
    return handle;
}

void Memory_Tree::Close_Directory(Media::Directory directory) {
    if (directory != 0)
        open_directories_.erase(directory);
}

Media::File Memory_Tree::Open_File(Media::Directory directory, std::uint32_t index) {
    const int child = Child(directory, index);
    if (child < 0 || nodes_[child].Is_Directory)
        return Media::None;
    const int handle = next_handle_++;
    // The position belongs to the handle, so two openings of one file read independently from the
    // start.
    open_files_[handle] = {child, 0};
    return handle;
}

std::string Memory_Tree::File_Name(Media::File file) const {
    const auto found = open_files_.find(file);
    return found == open_files_.end() ? std::string() : nodes_[found->second.Node].Name;
}

// Returns the bytes copied, 0 at the end of the file, or -1 for a handle that is not open or a
// read at the failure limit. With 10000 bytes, a limit of 5000 and a large buffer, the calls give
// 4096, 904 and then -1.
std::int64_t Memory_Tree::Read(Media::File file, std::span<std::uint8_t> buffer) {
    auto found = open_files_.find(file);
    if (found == open_files_.end())
        return -1;
    Open_File_State& state = found->second;
    const Node& node = nodes_[state.Node];
    // Checked before the end of the file, so a limit equal to the file's length gives -1 where 0
    // would otherwise come.
    if (node.Fail_After && state.Position >= *node.Fail_After)
        return -1;
    // Pieces of at most 4096 bytes, as a file client gives them.
    std::uint64_t count =
        std::min<std::uint64_t>({buffer.size(), node.Bytes.size() - state.Position, 4096});
    // Stops the piece exactly at the limit. The check above ensures that the subtraction cannot
    // wrap.
    if (node.Fail_After)
        count = std::min(count, *node.Fail_After - state.Position);
    std::copy_n(node.Bytes.begin() + static_cast<std::ptrdiff_t>(state.Position), count,
                buffer.begin());
    state.Position += count;
    return static_cast<std::int64_t>(count);
}

void Memory_Tree::Close_File(Media::File file) {
    open_files_.erase(file);
}

std::vector<std::uint8_t> Bytes_Of(const std::string& text) {
    return {text.begin(), text.end()};
}

namespace {

// Stores the low 16 bits, low byte first; higher bits are dropped.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// Writes one 32-byte FAT directory entry. The name must supply 11 characters, eight for the name
// and three for the extension, padded with spaces and without a dot. Attribute 0x10 marks a
// directory, whose size field stays 0.
void Put_Entry(std::vector<std::uint8_t>& bytes, std::size_t at, const char* name,
               std::uint8_t attribute, std::uint32_t cluster, std::uint32_t size) {
    std::memcpy(bytes.data() + at, name, 11);
    bytes[at + 11] = attribute;
    Put16(bytes, at + 26, cluster);
    Put32(bytes, at + 28, size);
}

} // namespace

Fat_Image Make_Fat_Image(const Fat_Layout& layout) {
    Fat_Image image;
    std::vector<std::uint8_t>& bytes = image.Bytes;
    // Starting from zeros leaves unset FAT entries free and unset directory entries empty.
    bytes.assign(std::size_t{layout.Total_Sectors} * 512, 0);
    const std::uint32_t cluster_size = layout.Sectors_Per_Cluster * 512u;
    const std::uint32_t root_sectors = layout.Root_Entries * 32u / 512u;
    // Leaves out the sectors of the FAT itself, so the guess is a little high and the FAT cannot
    // come out too small. With 20000 sectors, 1 reserved, 32 for the root and 4 per cluster it is
    // 4991, and two more entries of 2 bytes need 20 sectors.
    const std::uint32_t clusters_guess =
        (layout.Total_Sectors - layout.Reserved_Sectors - root_sectors) /
        layout.Sectors_Per_Cluster;
    const std::uint32_t fat_sectors = ((clusters_guess + 2) * 2 + 511) / 512;
    // Reserved sectors grow until the data area starts on a 4096-byte boundary.
    std::uint32_t reserved = layout.Reserved_Sectors;
    // Eight sectors make 4096 bytes. With 1 reserved sector, two FATs of 20 and a root of 32 the
    // sum is 73, so reserved grows to 8 and the sum to 80.
    while ((reserved + layout.Fats * fat_sectors + root_sectors) % 8 != 0)
        ++reserved;

    // Only the header gets this value; the layout itself uses 512-byte sectors throughout.
    Put16(bytes, 11, layout.Bytes_Per_Sector);
    bytes[13] = layout.Sectors_Per_Cluster;
    Put16(bytes, 14, reserved);
    bytes[16] = layout.Fats;
    Put16(bytes, 17, layout.Root_Entries);
    // The field at 19 has 16 bits. A larger count goes to the 32-bit field at 32, and the short
    // one stays 0 to say so.
    if (layout.Total_Sectors < 65536)
        Put16(bytes, 19, layout.Total_Sectors);
    else
        Put32(bytes, 32, layout.Total_Sectors);
    Put16(bytes, 22, fat_sectors);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;

    const std::size_t fat = std::size_t{reserved} * 512;
    const std::size_t root = fat + std::size_t{layout.Fats} * fat_sectors * 512;
    const std::size_t data = root + std::size_t{root_sectors} * 512;
    // Data clusters are numbered from 2, so a smaller number must not be passed: the unsigned
    // subtraction would wrap.
    const auto cluster_at = [&](std::uint32_t cluster) {
        return data + std::size_t{cluster - 2} * cluster_size;
    };
    // Writes the entry into each FAT copy, so the copies stay equal.
    const auto set_fat = [&](std::uint32_t cluster, std::uint32_t value) {
        for (std::size_t copy = 0; copy < layout.Fats; ++copy)
            Put16(bytes, fat + copy * fat_sectors * 512 + cluster * 2, value);
    };
    // Entries 0 and 1 are reserved in FAT and belong to no data cluster.
    set_fat(0, 0xFFF8);
    set_fat(1, 0xFFFF);

    std::uint32_t next = 2;
    // Links clusters for size bytes, at least one, and returns the first. A broken chain skips one
    // cluster after its first: three clusters from 5 become 5, 7, 8, and next moves to 9. The
    // skipped cluster stays free in the FAT.
    const auto chain = [&](std::uint32_t size, bool broken) {
        const std::uint32_t count =
            std::max<std::uint32_t>(1, (size + cluster_size - 1) / cluster_size);
        const std::uint32_t first = next;
        std::uint32_t cluster = first;
        for (std::uint32_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            std::uint32_t following = cluster + 1;
            if (broken && i == 0)
                following = cluster + 2; // one cluster skipped
            set_fat(cluster, last ? 0xFFFF : following);
            cluster = following;
        }
        next = first + count + (broken ? 1 : 0);
        return first;
    };
    // Gives a run in blocks of 4096 bytes from the start of the image. Both divisions round down,
    // so the place is exact only for a cluster that starts on such a boundary.
    const auto to_run = [&](std::uint32_t cluster, std::uint32_t size) {
        return Restore::Boot_Disk::Run{cluster_at(cluster) / 4096, size / 4096};
    };

    // Clusters are handed out in the order of these calls, so the two directories get 2 and 3 and
    // the menu starts at 4.
    const std::uint32_t boot_dir = chain(cluster_size, false);
    const std::uint32_t grub_dir = chain(cluster_size, false);
    const std::uint32_t menu = chain(4096, false);
    const std::uint32_t slot_a = chain(layout.Slot_Bytes, layout.Break_Slot_A_Run);
    // 0 is no data cluster, so later uses of slot_b must stay behind the check of Omit_Slot_B.
    const std::uint32_t slot_b = layout.Omit_Slot_B ? 0 : chain(layout.Slot_Bytes, false);

    Put_Entry(bytes, root, "BOOT       ", 0x10, boot_dir, 0);
    const std::size_t boot = cluster_at(boot_dir);
    Put_Entry(bytes, boot, ".          ", 0x10, boot_dir, 0);
    // A parent that is the root is written as cluster 0, as FAT requires; the entry for GRUB's
    // parent names a real cluster.
    Put_Entry(bytes, boot + 32, "..         ", 0x10, 0, 0);
    Put_Entry(bytes, boot + 64, "A       TAR", 0x20, slot_a, layout.Slot_Bytes);
    if (!layout.Omit_Slot_B)
        Put_Entry(bytes, boot + 96, "B       TAR", 0x20, slot_b, layout.Slot_Bytes);
    Put_Entry(bytes, boot + 128, "GRUB       ", 0x10, grub_dir, 0);
    const std::size_t grub = cluster_at(grub_dir);
    Put_Entry(bytes, grub, ".          ", 0x10, grub_dir, 0);
    Put_Entry(bytes, grub + 32, "..         ", 0x10, boot_dir, 0);
    Put_Entry(bytes, grub + 64, "GRUB    CFG", 0x20, menu, 4096);

    // Newlines pad the menu to its fixed size of 4096 bytes, so the text copied over them must not
    // be longer.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(cluster_at(menu)), 4096, '\n');
    std::copy(layout.Menu.begin(), layout.Menu.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(cluster_at(menu)));
    // The fill is cut at the end of the image, so a slot size larger than the disk does not write
    // past the bytes.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(cluster_at(slot_a)),
                std::min<std::size_t>(layout.Slot_Bytes, bytes.size() - cluster_at(slot_a)), 'A');
    if (!layout.Omit_Slot_B)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(cluster_at(slot_b)),
                    layout.Slot_Bytes, 'B');
    image.Menu = to_run(menu, 4096);
    // Worked out from the first cluster and the size alone, so it names one unbroken stretch even
    // when the chain was broken.
    image.Slot_A = to_run(slot_a, layout.Slot_Bytes);
    if (!layout.Omit_Slot_B)
        image.Slot_B = to_run(slot_b, layout.Slot_Bytes);
    return image;
}

} // namespace Restore_Tests
