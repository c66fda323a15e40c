// Reading hd0's FAT16 boot partition and writing its boot sets, menu and loader images.
#include "programs/restore/boot_disk.hpp"

#include <algorithm>

namespace Restore::Boot_Disk {

namespace {

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

constexpr std::uint16_t End_Of_Chain = 0xFFF8;
constexpr std::uint8_t Long_Name_Piece = 0x0F;
constexpr std::uint8_t Deleted = 0xE5;

} // namespace

void Partition_Reader::Read_Bytes(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = offset + done;
        const std::uint64_t block = at / Block_Size;
        const std::size_t within = static_cast<std::size_t>(at % Block_Size);
        const std::size_t take = std::min(bytes.size() - done, Block_Size - within);
        if (!cached_ || cached_block_ != block) {
            cached_ = false;
            if (block >= partition_blocks_ || !device_.Read(block, cache_)) {
                read_error_ = true;
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end(), 0);
                return;
            }
            cached_ = true;
            cached_block_ = block;
        }
        std::copy_n(cache_.begin() + static_cast<std::ptrdiff_t>(within), take,
                    bytes.begin() + static_cast<std::ptrdiff_t>(done));
        done += take;
    }
}

void Partition_Reader::Written(std::uint64_t block) {
    if (cached_ && cached_block_ == block)
        cached_ = false;
}

bool Partition_Reader::Read_Boot_Sector() {
    partition_blocks_ = device_.Block_Count();
    std::array<std::uint8_t, Sector_Size> sector{};
    Read_Bytes(0, sector);
    if (read_error_)
        return false;
    const std::uint16_t bytes_per_sector = Le16(sector, 11);
    const std::uint8_t sectors_per_cluster = sector[13];
    const std::uint16_t reserved = Le16(sector, 14);
    const std::uint8_t fats = sector[16];
    const std::uint16_t root_entries = Le16(sector, 17);
    const std::uint16_t total_16 = Le16(sector, 19);
    const std::uint16_t sectors_per_fat = Le16(sector, 22);
    const std::uint32_t total = total_16 != 0 ? total_16 : Le32(sector, 32);
    if (bytes_per_sector != Sector_Size || sectors_per_cluster == 0 || fats == 0)
        return false;
    if (total > 0x7FFFFF || (std::uint64_t{total} + 7) / 8 > partition_blocks_)
        return false;
    cluster_size_ = std::uint32_t{sectors_per_cluster} * Sector_Size;
    fat_offset_ = std::uint64_t{reserved} * Sector_Size;
    root_offset_ = fat_offset_ + std::uint64_t{sectors_per_fat} * fats * Sector_Size;
    root_entries_ = root_entries;
    data_offset_ = (root_offset_ + std::uint64_t{root_entries} * 32 + Sector_Size - 1) /
                   Sector_Size * Sector_Size;
    const std::uint64_t total_bytes = std::uint64_t{total} * Sector_Size;
    if (data_offset_ >= total_bytes)
        return false;
    const std::uint64_t clusters = (total_bytes - data_offset_) / cluster_size_;
    if (clusters < 4085 || clusters > 65524)
        return false;
    cluster_count_ = static_cast<std::uint32_t>(clusters);
    return true;
}

std::uint16_t Partition_Reader::Fat_Entry(std::uint32_t cluster) {
    std::array<std::uint8_t, 2> entry{};
    Read_Bytes(fat_offset_ + std::uint64_t{cluster} * 2, entry);
    return Le16(entry, 0);
}

std::uint64_t Partition_Reader::Cluster_Offset(std::uint32_t cluster) const {
    return data_offset_ + std::uint64_t{cluster - 2} * cluster_size_;
}

Partition_Reader::Found Partition_Reader::Find_Entry(std::uint16_t directory,
                                                     std::string_view name) {
    const auto matches = [&](std::span<const std::uint8_t> entry, Found& found) {
        if (entry[0] == Deleted || entry[11] == Long_Name_Piece)
            return false;
        if (!std::equal(name.begin(), name.end(), entry.begin(),
                        [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return false;
        found = {true, Le16(entry, 26), Le32(entry, 28)};
        return true;
    };
    std::array<std::uint8_t, 32> entry{};
    Found found;
    if (name.size() != 11)
        return found;
    if (directory == 0) {
        for (std::uint32_t i = 0; i < root_entries_; ++i) {
            Read_Bytes(root_offset_ + std::uint64_t{i} * 32, entry);
            if (read_error_ || entry[0] == 0)
                return {};
            if (matches(entry, found))
                return found;
        }
        return {};
    }
    // A directory's clusters, followed through the FAT; a chain longer than the partition has
    // clusters loops and is given up.
    std::uint32_t cluster = directory;
    for (std::uint32_t step = 0; step < cluster_count_; ++step) {
        if (cluster < 2 || cluster > cluster_count_ + 1)
            return {};
        for (std::uint32_t i = 0; i < cluster_size_ / 32; ++i) {
            Read_Bytes(Cluster_Offset(cluster) + std::uint64_t{i} * 32, entry);
            if (read_error_ || entry[0] == 0)
                return {};
            if (matches(entry, found))
                return found;
        }
        const std::uint16_t next = Fat_Entry(cluster);
        if (read_error_ || next >= End_Of_Chain)
            return {};
        cluster = next;
    }
    return {};
}

bool Partition_Reader::File_Run(const Found& file, Run& run) {
    if (!file.Present || file.Size == 0 || file.Size % Block_Size != 0 ||
        file.Size % cluster_size_ != 0)
        return false;
    if (file.First_Cluster < 2 || file.First_Cluster > cluster_count_ + 1)
        return false;
    const std::uint64_t offset = Cluster_Offset(file.First_Cluster);
    if (offset % Block_Size != 0)
        return false;
    const std::uint32_t clusters = file.Size / cluster_size_;
    if (clusters > cluster_count_ + 2u - file.First_Cluster)
        return false;
    for (std::uint32_t i = 0; i < clusters; ++i) {
        const std::uint32_t cluster = file.First_Cluster + i;
        const std::uint16_t next = Fat_Entry(cluster);
        if (read_error_)
            return false;
        const bool last = i + 1 == clusters;
        if (last ? next < End_Of_Chain : next != cluster + 1)
            return false;
    }
    run.First_Block = offset / Block_Size;
    run.Block_Count = file.Size / Block_Size;
    return run.First_Block + run.Block_Count <= partition_blocks_;
}

Partition_Reader::Outcome Partition_Reader::Read(Boot_Disk& disk) {
    const auto outcome = [&](bool good) {
        if (read_error_)
            return Outcome::READ_ERROR;
        return good ? Outcome::USABLE : Outcome::NOT_TWO_SLOTS;
    };
    if (!Read_Boot_Sector())
        return outcome(false);
    const Found boot = Find_Entry(0, "BOOT       ");
    if (!boot.Present || boot.First_Cluster < 2)
        return outcome(false);
    const Found slot_a = Find_Entry(boot.First_Cluster, "A       TAR");
    const Found slot_b = Find_Entry(boot.First_Cluster, "B       TAR");
    const Found grub = Find_Entry(boot.First_Cluster, "GRUB       ");
    if (!grub.Present || grub.First_Cluster < 2)
        return outcome(false);
    const Found menu = Find_Entry(grub.First_Cluster, "GRUB    CFG");
    Boot_Disk found{};
    if (!File_Run(slot_a, found.Slot_A) || !File_Run(slot_b, found.Slot_B) ||
        !File_Run(menu, found.Menu) || found.Menu.Block_Count != 1)
        return outcome(false);

    std::array<std::uint8_t, Block_Size> block{};
    Read_Bytes(found.Menu.First_Block * Block_Size, block);
    if (read_error_)
        return outcome(false);
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    if (!text.starts_with(Menu_Header))
        return outcome(false);
    std::size_t at = Menu_Header.size();
    if (text[at] != 'a' && text[at] != 'b')
        return outcome(false);
    found.Current_Slot = text[at] == 'a' ? 0 : 1;
    if (text[++at] != ' ')
        return outcome(false);
    ++at;
    std::size_t length = 0;
    while (at + length < text.size() && text[at + length] != '\n') {
        const char c = text[at + length];
        if (c < 32 || c > 126 || length == Max_Version)
            return outcome(false);
        found.Version[length++] = c;
    }
    if (length == 0)
        return outcome(false);
    found.Version_Length = length;
    disk = found;
    return outcome(true);
}

bool Read_Boot_Partition(Block_Device* device, Console::Writer& console, Boot_Disk& disk) {
    Partition_Reader::Outcome outcome = Partition_Reader::Outcome::NOT_TWO_SLOTS;
    if (device != nullptr && device->Block_Size() == Block_Size) {
        Partition_Reader reader(*device);
        outcome = reader.Read(disk);
    }
    if (outcome == Partition_Reader::Outcome::USABLE) {
        console.Put("restore: hd0 boots Vorn ");
        console.Put(disk.Version_Text());
        console.Put(" from slot ");
        console.Put(disk.Slot_Letter(disk.Current_Slot));
        console.New_Line();
        return true;
    }
    if (outcome == Partition_Reader::Outcome::READ_ERROR) {
        console.Put_Line("restore: cannot read hd0's boot partition");
        return false;
    }
    console.Put_Line("restore: hd0's boot partition has one boot set, not two, as");
    console.Put_Line("restore: on a disk installed before Vorn could be updated.");
    console.Put_Line("restore: It can only be installed again");
    return false;
}

bool Build_Menu(std::span<const std::uint8_t> template_bytes, std::string_view version,
                std::span<std::uint8_t, Block_Size> menu) {
    std::fill(menu.begin(), menu.end(), '\n');
    std::size_t out = 0;
    std::size_t at = 0;
    const auto placeholder_at = [&](std::size_t i) {
        // Placeholders count only where they begin before position 4080, counted from 1.
        if (i + 1 >= 4080 || template_bytes.size() - i < Placeholder.size())
            return false;
        return std::equal(Placeholder.begin(), Placeholder.end(), template_bytes.begin() + i,
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    while (at < template_bytes.size()) {
        if (placeholder_at(at)) {
            if (version.size() > Block_Size - out)
                return false;
            std::copy(version.begin(), version.end(),
                      menu.begin() + static_cast<std::ptrdiff_t>(out));
            out += version.size();
            at += Placeholder.size();
            continue;
        }
        if (out == Block_Size) {
            if (template_bytes[at] != '\n')
                return false;
            ++at;
            continue;
        }
        menu[out++] = template_bytes[at++];
    }
    return true;
}

namespace {

// The shared tail of a boot set that was not written.
bool Not_Written(Console::Writer& console, const Boot_Disk& disk) {
    console.Put("restore: the boot set was not written; hd0 still boots Vorn ");
    console.Put(disk.Version_Text());
    console.New_Line();
    return false;
}

bool Unchanged(Console::Writer& console) {
    console.Put_Line("restore: hd0 is unchanged");
    return false;
}

} // namespace

bool Write_Boot_Set(Block_Device& device, Boot_Disk& disk, Partition_Reader* reader,
                    Media::Media& media, Console::Writer& console) {
    const int new_slot = 1 - disk.Current_Slot;
    const char letter = disk.Slot_Letter(new_slot);
    const Media::Path template_path =
        Media::Path(Boot_Directory).Add("/grub-").Add(letter).Add(".cfg");

    if (!media.Exists(template_path.View()) || media.Size(template_path.View()) != Block_Size) {
        console.Put("restore: ");
        console.Put(template_path.View());
        console.Put_Line(" is missing, or isn't one block");
        return Unchanged(console);
    }
    std::array<std::uint8_t, Block_Size> buffer{};
    const Media::File menu_file = media.Open(template_path.View());
    const std::int64_t got =
        menu_file == Media::None ? -1 : Media::Read_Fully(media.Files(), menu_file, buffer);
    if (menu_file != Media::None)
        media.Close(menu_file);
    if (got != static_cast<std::int64_t>(Block_Size)) {
        console.Put("restore: cannot read ");
        console.Put_Line(template_path.View());
        return Unchanged(console);
    }
    std::array<std::uint8_t, Block_Size> menu{};
    if (!Build_Menu(buffer, disk.Version_Text(), menu)) {
        console.Put("restore: ");
        console.Put(template_path.View());
        console.Put_Line(" has no room for the version");
        return Unchanged(console);
    }

    console.Put("restore: writing Vorn ");
    console.Put(New_Version);
    console.Put(" to slot ");
    console.Put(letter);
    console.New_Line();

    const Run& slot = disk.Slot(new_slot);
    const Media::Path set_path = Media::Path(Boot_Directory).Add("/boot-set.tar");
    if (!media.Exists(set_path.View())) {
        console.Put("restore: cannot find ");
        console.Put_Line(set_path.View());
        return Not_Written(console, disk);
    }
    const std::uint64_t size = media.Size(set_path.View());
    if (size > slot.Block_Count * Block_Size) {
        console.Put("restore: ");
        console.Put(set_path.View());
        console.Put_Line(" is bigger than a slot");
        return Not_Written(console, disk);
    }
    const Media::File set = media.Open(set_path.View());
    if (set == Media::None)
        return Not_Written(console, disk);

    // Every block of the file must be read and written before the menu may name the slot: a
    // read that fails part-way, or a file that ends early, leaves the old menu.
    const std::uint64_t needed = (size + Block_Size - 1) / Block_Size;
    std::uint64_t written = 0;
    bool failed = false;
    while (written < needed) {
        const std::int64_t placed = Media::Read_Fully(media.Files(), set, buffer);
        if (placed <= 0) {
            failed = true;
            break;
        }
        std::fill(buffer.begin() + placed, buffer.end(), 0);
        const std::uint64_t block = slot.First_Block + written;
        const bool ok = device.Write(block, buffer);
        if (reader != nullptr)
            reader->Written(block);
        if (!ok) {
            failed = true;
            break;
        }
        ++written;
    }
    media.Close(set);
    if (failed || written == 0 || written != needed)
        return Not_Written(console, disk);

    console.Put("restore: wrote the boot set: ");
    console.Put_Image(written);
    console.Put_Line(" blocks");
    const bool menu_written = device.Write(disk.Menu.First_Block, menu);
    if (reader != nullptr)
        reader->Written(disk.Menu.First_Block);
    if (!menu_written) {
        console.Put_Line("restore: the menu was not written; hd0 may not boot");
        return false;
    }
    console.Put("restore: hd0 boots Vorn ");
    console.Put(New_Version);
    console.Put(", and its menu has Previous: Vorn ");
    console.Put(disk.Version_Text());
    console.New_Line();
    disk.Current_Slot = new_slot;
    disk.Version_Length = New_Version.size();
    std::copy(New_Version.begin(), New_Version.end(), disk.Version.begin());
    return true;
}

void Write_Mbr(Block_Device* hd0, Media::Media& media, Console::Writer& console) {
    const Media::Path path = Media::Path(Boot_Directory).Add("/boot.img");
    if (hd0 == nullptr || !media.Exists(path.View())) {
        console.Put_Line("restore: cannot write the MBR");
        return;
    }
    // The first block is read whole and written back whole; a block size outside 512 .. 4096
    // cannot hold the boot record in this buffer.
    std::array<std::uint8_t, Block_Size> block{};
    const std::uint32_t block_size = hd0->Block_Size();
    if (block_size < Sector_Size || block_size > Block_Size ||
        !hd0->Read(0, std::span(block).first(block_size))) {
        console.Put_Line("restore: cannot write the MBR");
        return;
    }
    std::array<std::uint8_t, Sector_Size> image{};
    const Media::File file = media.Open(path.View());
    const std::int64_t got =
        file == Media::None ? -1 : Media::Read_Fully(media.Files(), file, image);
    if (file != Media::None)
        media.Close(file);
    if (got < static_cast<std::int64_t>(Mbr_Code_Size)) {
        console.Put_Line("restore: boot.img is too short");
        return;
    }
    std::copy_n(image.begin(), Mbr_Code_Size, block.begin());
    if (!hd0->Write(0, std::span(block).first(block_size))) {
        console.Put_Line("restore: cannot write the MBR");
        return;
    }
    console.Put_Line("restore: wrote the MBR");
}

std::uint64_t Block_Device::Write_Run(std::uint64_t first, std::span<const std::uint8_t> blocks) {
    const std::uint32_t size = Block_Size();
    if (size == 0)
        return 0;
    std::uint64_t written = 0;
    for (std::size_t at = 0; at + size <= blocks.size(); at += size) {
        if (!Write(first + written, blocks.subspan(at, size)))
            break;
        ++written;
    }
    return written;
}

void Write_Image(std::string_view name, Block_Device* device, Media::Media& media,
                 Console::Writer& console) {
    if (device == nullptr) {
        console.Put("restore: no partition for ");
        console.Put(name);
        console.Put_Line("; not written");
        return;
    }
    const Media::Path path = Media::Path(Boot_Directory).Add("/").Add(name);
    if (!media.Exists(path.View())) {
        console.Put("restore: cannot find ");
        console.Put_Line(path.View());
        return;
    }
    const std::uint64_t size = media.Size(path.View());
    const std::uint32_t block_size = device->Block_Size();
    const std::uint64_t blocks = device->Block_Count();
    // Blocks above 4096 bytes do not fit the copy buffer: refused like a partition too small.
    if (block_size == 0 || block_size > Block_Size || blocks > UINT64_MAX / block_size ||
        size > std::uint64_t{block_size} * blocks) {
        console.Put("restore: ");
        console.Put(name);
        console.Put_Line(" does not fit its partition; not written");
        return;
    }
    const std::uint64_t needed = (size + block_size - 1) / block_size;
    std::uint64_t written = 0;
    const Media::File file = media.Open(path.View());
    if (file != Media::None) {
        // As many whole blocks as the buffer holds go in one write (the buffer is not on the
        // stack, which is small in the boot build).
        static std::array<std::uint8_t, Copy_Size> buffer{};
        const std::uint64_t run_blocks = Copy_Size / block_size;
        while (written < needed) {
            const std::uint64_t run = std::min(run_blocks, needed - written);
            const std::span<std::uint8_t> piece = std::span(buffer).first(run * block_size);
            const std::int64_t placed = Media::Read_Fully(media.Files(), file, piece);
            if (placed <= 0)
                break;
            const std::uint64_t blocks =
                (static_cast<std::uint64_t>(placed) + block_size - 1) / block_size;
            const std::span<std::uint8_t> whole = piece.first(blocks * block_size);
            std::fill(whole.begin() + placed, whole.end(), 0);
            const std::uint64_t done = device->Write_Run(written, whole);
            written += std::min(done, blocks);
            if (done != blocks || blocks < run)
                break;
        }
        media.Close(file);
    }
    if (written < needed) {
        console.Put("restore: FAIL: wrote ");
        console.Put(name);
        console.Put(": ");
        console.Put_Image(written);
        console.Put(" of ");
        console.Put_Image(needed);
        console.Put_Line(" blocks; the disk will not boot");
        return;
    }
    console.Put("restore: wrote ");
    console.Put(name);
    console.Put(": ");
    console.Put_Image(written);
    console.Put_Line(" blocks");
}

void Write_Boot_Loader(Block_Device* hd0, Block_Device* core, Block_Device* boot,
                       Media::Media& media, Console::Writer& console) {
    console.Put_Line("restore: writing boot loader");
    Write_Mbr(hd0, media, console);
    Write_Image("core.img", core, media, console);
    Write_Image("boot.fat", boot, media, console);
}

} // namespace Restore::Boot_Disk
