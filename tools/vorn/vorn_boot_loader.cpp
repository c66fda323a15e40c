// hd0's boot loader: GPT, FAT, the menu's default entry and the slot's tar.
#include "tools/vorn/vorn_boot_loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/machine/disk_layout.hpp"
#include "platform/servers/disk_formats/fat.hpp"
#include "platform/servers/disk_formats/gpt.hpp"

namespace Vorn::Vorn_Boot {

namespace {

namespace Layout = Machine::Disk_Layout;
using Platform::Sector_Source::Sector_Size;

// The boot sets restore writes are at most a slot of the boot partition.
constexpr std::uint64_t Max_Slot_Bytes = 64ull << 20;
// Read_File checks this cap against the directory entry's size before it allocates the buffer, so
// a wrong size in the menu's entry cannot ask for more than 64 KiB.
constexpr std::uint64_t Max_Menu_Bytes = 64 * 1024;
constexpr std::size_t Tar_Block = 512;

// Sectors of an image file from a first sector on: the whole disk, or one partition of it.
class Image_Disk final : public Platform::Sector_Source::Disk {
  public:
    // first and count are in sectors of the image file. The descriptor is only borrowed, so
    // whoever opened it must keep it open as long as this disk is read.
    Image_Disk(int fd, std::uint64_t first, std::uint64_t count)
        : fd_(fd), first_(first), count_(count) {}
    std::uint64_t Sector_Count() override { return count_; }
    // Sector numbers are relative to the view: in a partition starting at sector 2048, sector 3 is
    // read from sector 2051 of the image. A request that is not whole sectors, or that leaves the
    // view, fails before anything is read.
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override {
        const std::uint64_t sectors = bytes.size() / Sector_Size;
        // The test of first comes before the subtraction, which is unsigned and would wrap for a
        // first sector past the end; first + sectors is never formed, so it cannot overflow
        // either.
        if (bytes.size() % Sector_Size != 0 || first > count_ || sectors > count_ - first)
            return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pread may return fewer bytes than asked, so the loop goes on from done until the
            // span is full.
            const ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>((first_ + first) * Sector_Size + done));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the image file ends before the requested sectors do. It has to count as a
            // failure, as the loop would otherwise never finish.
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    std::uint64_t first_;
    std::uint64_t count_;
};

// Owns one descriptor and closes it on every way out of a scope. Copying is deleted because two
// owners would close the same number twice. A negative value, from a failed open, is held but
// never closed.
class File_Descriptor {
  public:
    explicit File_Descriptor(int fd) : fd_(fd) {}
    ~File_Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    File_Descriptor(const File_Descriptor&) = delete;
    File_Descriptor& operator=(const File_Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The words of a menu line: blanks separate them; double quotes keep blanks inside one.
std::vector<std::string> Words(std::string_view line) {
    // For example, the line menuentry "System A" { gives three words: menuentry, System A and {.
    // An empty or blank line gives none, and callers must test for that before they look at the
    // first word.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        // A # starts a comment only where a word would begin; inside a word it is an ordinary
        // character.
        if (at == line.size() || line[at] == '#')
            break;
        std::string word;
        bool quoted = false;
        while (at < line.size() &&
               (quoted || (line[at] != ' ' && line[at] != '\t' && line[at] != '\r'))) {
            // The quote itself is dropped and does not end the word, so default="1" becomes the
            // single word default=1, which is the form Parse_Menu looks for.
            if (line[at] == '"' || line[at] == '\'')
                quoted = !quoted;
            else
                word.push_back(line[at]);
            ++at;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// A number of at most 9 digits.
bool Number(std::string_view text, std::uint32_t& value) {
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below needs no overflow
    // check. On failure value may hold a partial result, so callers use it only after true.
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// An octal field of a tar header: digits, then blanks or NULs.
bool Octal(const std::uint8_t* field, std::size_t length, std::uint64_t& value) {
    value = 0;
    std::size_t at = 0;
    while (at < length && field[at] == ' ')
        ++at;
    bool digits = false;
    for (; at < length && field[at] >= '0' && field[at] <= '7'; ++at) {
        // Refuses before the next digit could push bits out of the top of the 64-bit value.
        if (value >> 60 != 0)
            return false;
        value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
        digits = true;
    }
    for (; at < length; ++at)
        if (field[at] != ' ' && field[at] != '\0')
            return false;
    // A field of nothing but blanks or NULs is no number, not zero.
    return digits;
}

// The entry of that name in a directory's list, case aside (as the boot loader's FAT reader
// compares names).
const Platform::Fat::Entry* Find(const std::vector<Platform::Fat::Entry>& entries,
                                 std::string_view name) {
    // An entry matches by its long or its short name, so a menu may use either. The pointer
    // returned points into the caller's list and is valid only until that list changes.
    const std::string wanted = Lower(name);
    for (const Platform::Fat::Entry& entry : entries)
        if (Lower(entry.Name) == wanted || Lower(entry.Short_Name) == wanted)
            return &entry;
    return nullptr;
}

// A file of the volume by its absolute path; False with the reason.
bool Read_File(Platform::Fat::Volume& volume, std::string_view path, std::uint64_t limit,
               std::vector<std::uint8_t>& bytes, std::string& why) {
    // Holds the directory being searched: the root at first, then replaced by each directory on
    // the path. For /a/b the first round finds a and lists it, and the second finds b and reads
    // it.
    std::vector<Platform::Fat::Entry> entries;
    if (!volume.List_Root(entries)) {
        why = volume.Problem();
        return false;
    }
    std::size_t at = 0;
    for (;;) {
        while (at < path.size() && path[at] == '/')
            ++at;
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        const Platform::Fat::Entry* entry = Find(entries, part);
        // An empty part comes from a path that is empty or only slashes, which names no file.
        if (part.empty() || entry == nullptr) {
            why = std::string(path) + " is not on the boot partition";
            return false;
        }
        at = slash;
        // Slashes after the part are skipped before the test for the end, so doubled or trailing
        // slashes do not count as further parts.
        while (at < path.size() && path[at] == '/')
            ++at;
        if (at == path.size()) {
            if (entry->Is_Directory) {
                why = std::string(path) + " is a directory";
                return false;
            }
            if (entry->Size > limit) {
                why = std::string(path) + " is bigger than a boot set can be";
                return false;
            }
            Platform::Fat::File file;
            if (!volume.Open_File(*entry, file)) {
                why = volume.Problem();
                return false;
            }
            bytes.assign(file.Size, 0);
            if (volume.Read(file, 0, bytes) != static_cast<std::int64_t>(file.Size)) {
                why = std::string(path) + " cannot be read";
                return false;
            }
            return true;
        }
        if (!entry->Is_Directory) {
            why = std::string(path) + " is not on the boot partition";
            return false;
        }
        // A copy, because entry points into entries, and List refills that same vector.
        const Platform::Fat::Entry directory = *entry;
        if (!volume.List(directory, entries)) {
            why = volume.Problem();
            return false;
        }
    }
}

bool Write_Executable(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so a write that fails only then, as on a full disk, still shows
    // in good(). A failed open ends up there too.
    out.close();
    // A newly created file has no execute permission, so it is added once the content is complete.
    return out.good() && chmod(path.c_str(), 0755) == 0;
}

} // namespace

// Goes line by line and understands only menuentry, loopback and set default; other lines are
// passed over. Entries keep the menu's order, since Default is an index into them that counts from
// 0. That index is not checked here but by Read_Hd0.
Boot_Menu Parse_Menu(std::string_view text) {
    Boot_Menu menu;
    bool in_entry = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::vector<std::string> words = Words(text.substr(start, end - start));
        // For a last line without a newline, end is the text's size, so start moves past it and
        // the loop stops.
        start = end + 1;
        if (words.empty())
            continue;
        if (!in_entry && words[0] == "menuentry") {
            menu.Entries.push_back({words.size() > 1 ? words[1] : "", ""});
            in_entry = std::find(words.begin(), words.end(), "{") != words.end();
            continue;
        }
        // The opening brace may stand on the line after menuentry.
        if (!in_entry && words[0] == "{" && !menu.Entries.empty()) {
            in_entry = true;
            continue;
        }
        if (in_entry) {
            if (words[0] == "}")
                in_entry = false;
            else if (words[0] == "loopback" && words.size() >= 3 &&
                     menu.Entries.back().Loopback.empty())
                menu.Entries.back().Loopback = words[2];
            continue;
        }
        std::uint32_t value = 0;
        if (words[0] == "set" && words.size() == 2 && words[1].rfind("default=", 0) == 0 &&
            Number(std::string_view(words[1]).substr(8), value))
            menu.Default = value;
    }
    return menu;
}

// Collects the regular files of the archive in their order. A block of zeros ends it, and so does
// running out of whole blocks, so an empty archive succeeds with no members. After a failure,
// members may hold those read so far.
bool Read_Tar(const std::vector<std::uint8_t>& archive, std::vector<Tar_Member>& members,
              std::string& error) {
    members.clear();
    std::size_t at = 0;
    // at never exceeds the archive's size, which keeps this unsigned subtraction from wrapping.
    while (archive.size() - at >= Tar_Block) {
        const std::uint8_t* header = archive.data() + at;
        if (std::all_of(header, header + Tar_Block, [](std::uint8_t b) { return b == 0; }))
            return true;
        std::uint64_t checksum = 0;
        std::uint64_t size = 0;
        if (!Octal(header + 148, 8, checksum) || !Octal(header + 124, 12, size)) {
            error = "a member's header is not a tar header";
            return false;
        }
        std::uint64_t sum = 0;
        // The tar format computes the checksum with its own eight bytes, 148 to 155, taken as
        // blanks.
        for (std::size_t i = 0; i < Tar_Block; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : header[i];
        if (sum != checksum) {
            error = "a member's header has the wrong checksum";
            return false;
        }
        at += Tar_Block;
        if (size > archive.size() - at) {
            error = "a member runs past the archive";
            return false;
        }
        // A name that fills all 100 bytes has no NUL after it; the search then stops at the end of
        // the field.
        const std::size_t name_length = std::find(header, header + 100, std::uint8_t{0}) - header;
        std::string name(reinterpret_cast<const char*>(header), name_length);
        const char type = static_cast<char>(header[156]);
        if (type == '0' || type == '\0') {
            // Read_Hd0 appends the name to its folder's path, so a slash or a dot name would put
            // the file somewhere else. Members of other types skip this test, and their data is
            // stepped over.
            if (name.empty() || name.find('/') != std::string::npos || name == "." ||
                name == ".." ||
                std::any_of(name.begin(), name.end(), [](char c) { return c < 32 || c > 126; })) {
                error = "a member's name is not a plain file name";
                return false;
            }
            members.push_back(
                {std::move(name),
                 std::vector<std::uint8_t>(archive.begin() + static_cast<long>(at),
                                           archive.begin() + static_cast<long>(at + size))});
        }
        // Data is padded to whole blocks: a size of 700 moves on by 1024, a size of 0 by nothing.
        at += (size + Tar_Block - 1) / Tar_Block * Tar_Block;
        // The last member's padding may be cut off, which would carry at past the end.
        at = std::min(at, archive.size());
    }
    return true;
}

// The result depends on how far the disk gets: without a readable image, partition table, boot
// partition or menu it is NO_SYSTEM, and any failure after the menu was read is BROKEN.
// Choose_Boot_Set reports only the second kind. boot is filled in only for BOOTS.
Hd0_State Read_Hd0(const std::string& hd0, const std::string& folder, Hd0_Boot& boot,
                   std::string& why) {
    const File_Descriptor image(open(hd0.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (image.Get() < 0 || fstat(image.Get(), &status) != 0) {
        why = hd0 + ": " + std::strerror(errno);
        return Hd0_State::NO_SYSTEM;
    }
    Image_Disk disk(image.Get(), 0, static_cast<std::uint64_t>(status.st_size) / Sector_Size);
    const Platform::Gpt::Result table = Platform::Gpt::Read(disk);
    if (!table.Ok) {
        why = "hd0 has no partition table the boot loader reads: " + table.Problem;
        return Hd0_State::NO_SYSTEM;
    }
    // The partition GRUB's core image looks in for its menu.
    const std::uint32_t number = static_cast<std::uint32_t>(Layout::Number(Layout::Role::BOOT));
    const auto partition =
        std::find_if(table.Value.Entries.begin(), table.Value.Entries.end(),
                     [&](const Platform::Gpt::Entry& e) { return e.Number == number; });
    if (partition == table.Value.Entries.end()) {
        why = "hd0 has no boot partition";
        return Hd0_State::NO_SYSTEM;
    }
    // A second view of the same descriptor, in which sector 0 is the partition's first, as the FAT
    // volume expects.
    Image_Disk boot_partition(image.Get(), partition->First, partition->Count());
    Platform::Fat::Volume volume(boot_partition);
    std::vector<std::uint8_t> menu_bytes;
    if (!volume.Open() ||
        !Read_File(volume, "/BOOT/GRUB/GRUB.CFG", Max_Menu_Bytes, menu_bytes, why)) {
        why = "hd0's boot partition holds no boot menu";
        return Hd0_State::NO_SYSTEM;
    }
    const Boot_Menu menu = Parse_Menu(
        std::string_view(reinterpret_cast<const char*>(menu_bytes.data()), menu_bytes.size()));
    // Also catches a menu without entries, where even entry 0 does not exist.
    if (menu.Default >= menu.Entries.size()) {
        why = "hd0's boot menu has no entry " + std::to_string(menu.Default);
        return Hd0_State::BROKEN;
    }
    const Menu_Entry& entry = menu.Entries[menu.Default];
    if (entry.Loopback.empty()) {
        why = "hd0's boot menu entry \"" + entry.Title + "\" names no boot set";
        return Hd0_State::BROKEN;
    }
    std::vector<std::uint8_t> archive;
    if (!Read_File(volume, entry.Loopback, Max_Slot_Bytes, archive, why))
        return Hd0_State::BROKEN;
    std::vector<Tar_Member> members;
    if (!Read_Tar(archive, members, why)) {
        why = entry.Loopback + ": " + why;
        return Hd0_State::BROKEN;
    }

    std::error_code failed;
    // Emptied first so that files of a slot unpacked earlier do not mix with this one's. This
    // comes after the archive has been parsed, so a damaged archive leaves the folder as it was.
    std::filesystem::remove_all(folder, failed);
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        why = folder + ": " + failed.message();
        return Hd0_State::BROKEN;
    }
    for (const Tar_Member& member : members) {
        if (!Write_Executable(folder + "/" + member.Name, member.Bytes)) {
            why = folder + "/" + member.Name + ": cannot be written";
            return Hd0_State::BROKEN;
        }
    }
    Boot_Set set;
    if (!Read_Boot_Set(folder, set, why)) {
        why = entry.Loopback + ": " + why;
        return Hd0_State::BROKEN;
    }
    boot.Slot_File = entry.Loopback;
    boot.Title = entry.Title;
    boot.Set = std::move(set);
    return Hd0_State::BOOTS;
}

// Tries hd0 first and falls back to the set at set_path. Only a set given by hand on the first
// boot skips hd0; on later boots hd0 comes first again. choice changes only on success.
bool Choose_Boot_Set(const std::string& machine_folder, const std::string& set_path,
                     bool set_by_hand, bool first_boot, Boot_Choice& choice, std::string& error) {
    std::string note;
    if (!(set_by_hand && first_boot)) {
        Hd0_Boot boot;
        const Hd0_State state =
            Read_Hd0(machine_folder + "/hd0.img", machine_folder + "/hd0-boot-set", boot, note);
        if (state == Hd0_State::BOOTS) {
            choice.Set = std::move(boot.Set);
            choice.Source = "hd0: \"" + boot.Title + "\" from " + boot.Slot_File;
            choice.From_Hd0 = true;
            return true;
        }
        // A disk with no system on it is an ordinary case, so its reason is dropped. A broken one
        // keeps its note, which goes into the error or the choice's Source below.
        if (state == Hd0_State::NO_SYSTEM)
            note.clear();
    }
    Boot_Set set;
    if (!Read_Boot_Set(set_path, set, error)) {
        if (!note.empty())
            error = "hd0 does not boot: " + note + "; " + error;
        return false;
    }
    choice.Set = std::move(set);
    choice.Source = note.empty() ? "" : "hd0 does not boot: " + note;
    choice.From_Hd0 = false;
    return true;
}

} // namespace Vorn::Vorn_Boot
