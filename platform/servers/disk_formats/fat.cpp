// Reading a FAT volume. Offsets are 64-bit byte offsets on the disk, each checked against the
// disk's size before it is read; chains are walked with a bound and checked for repeats.
#include "platform/servers/disk_formats/fat.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Vorn::Platform::Fat {

namespace {

using Sector_Source::Sector_Size;

// Has to stay a multiple of Sector_Size, because Read_Bytes turns a window's start into a sector
// number by division. One load covers 1024 FAT32 entries or 2048 FAT16 entries, so following a
// chain seldom goes back to the disk.
constexpr std::uint32_t Window_Bytes = 4096;
// This value includes the Volume_Label bit, so Parse_Directory must test for a long-name piece
// before it skips labels.
constexpr std::uint8_t Long_Name_Attributes = 0x0F;
constexpr std::uint8_t Volume_Label = 0x08;
constexpr std::uint8_t Directory_Attribute = 0x10;
// A directory may not be longer than its entries allow.
constexpr std::uint64_t Max_Directory_Bytes = std::uint64_t{Max_Directory_Entries} * 32;

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Le32(const std::uint8_t* p) {
    // Each byte is widened to unsigned first: a byte of 0x80 or more shifted left by 24 as an int
    // would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Clearing the lowest set bit leaves 0 only for a power of two. Zero is excluded by hand, since it
// would pass the bit test and Open later divides by these values.
bool Power_Of_Two(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The short name's checksum that each of its long-name pieces carries.
std::uint8_t Short_Name_Checksum(const std::uint8_t* name) {
    // Each step rotates the sum right by one bit inside its byte, then adds the next character,
    // dropping the carry: 0x01 turns into 0x80 before the addition. All 11 bytes count, padding
    // blanks included.
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// Code must be a whole code point, not half a surrogate pair; Parse_Directory joins pairs before
// it calls this. 0x20AC takes the three-byte branch and gives E2 82 AC.
void Append_Utf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Where the 13 UCS-2 characters of a long-name piece stand in its entry.
constexpr std::array<int, 13> Long_Name_Offsets{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// A long name being gathered from its pieces, last piece first.
struct Long_Name {
    bool Active = false;
    // Counts down as pieces arrive; 0 while Active means the piece numbered 1 has been taken and
    // the name is complete.
    int Expected = 0; // the piece number that must come next
    std::uint8_t Checksum = 0;
    // Room for 20 pieces of 13 characters, 260 in all. It fills from the back, because the last
    // piece comes first on the disk.
    std::array<std::uint16_t, 20 * 13> Units{};
    int Pieces = 0;

    // Clearing the flag is enough: the other fields are read only while Active is set, and a new
    // first piece replaces them all.
    void Reset() { Active = false; }
};

} // namespace

// Counts days in years that start in March, so that a leap day falls at the end of a year and
// needs no special case. Date 0x0021 is 1980-01-01: y is 1979, era 4, day_of_year 306 and
// day_of_era 138732, which gives 3652 days.
std::uint64_t Time_Of(std::uint16_t date, std::uint16_t time) {
    const int year = 1980 + (date >> 9);
    const unsigned month = date >> 5 & 15;
    const unsigned day = date & 31;
    if (date == 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    // Days from 1970-01-01 of the civil date (the proleptic Gregorian calendar).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const unsigned year_of_era = static_cast<unsigned>(y - era * 400);
    // From March on, each five months have 153 days, and the rounding spreads them over the
    // months. Adding -3 to an unsigned month wraps around to the right value, as month is above 2
    // there.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01. The years start at 1980, so the result is positive and can be made unsigned
    // below.
    const std::int64_t days = std::int64_t{era} * 146097 + day_of_era - 719468;
    const std::uint64_t seconds = static_cast<std::uint64_t>(days) * 86400 + (time >> 11) * 3600u +
                                  (time >> 5 & 63) * 60u + (time & 31) * 2u;
    return seconds * 1'000'000'000ull;
}

// Returns false so that a check can record its reason and leave in one statement. A later success
// does not clear the text, so it means something only after a failed call.
bool Volume::Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
}

// Fills all of Bytes or fails. Whole aligned sectors go straight to the caller, and the uneven
// start or end goes through the cached window, which a large read therefore leaves in place for
// the next FAT lookup.
bool Volume::Read_Bytes(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const std::uint64_t disk_bytes = disk_.Sector_Count() * Sector_Size;
    // Offset is compared first so that the subtraction cannot wrap, and no sum of offset and size
    // is formed that could overflow.
    if (offset > disk_bytes || bytes.size() > disk_bytes - offset)
        return Fail("the file system names bytes past the end of its disk");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = offset + done;
        const std::size_t left = bytes.size() - done;
        // Whole sectors straight into the bytes when the place allows it.
        if (at % Sector_Size == 0 && left >= Sector_Size) {
            const std::size_t whole = left - left % Sector_Size;
            if (!disk_.Read_Sectors(at / Sector_Size, bytes.subspan(done, whole)))
                return Fail("the disk cannot be read");
            done += whole;
            continue;
        }
        // A read that crosses a window's edge takes two rounds: 4 bytes at 4094 copy 2 from the
        // window at 0, then 2 from the window at 4096.
        const std::uint64_t start = at - at % Window_Bytes;
        if (!window_valid_ || window_start_ != start) {
            const std::uint64_t room = std::min<std::uint64_t>(Window_Bytes, disk_bytes - start);
            window_.assign(room - room % Sector_Size, 0);
            // Marked invalid before the read, since a failed read may leave the buffer half filled
            // while window_start_ still names the old place.
            window_valid_ = false;
            if (window_.empty() || !disk_.Read_Sectors(start / Sector_Size, window_))
                return Fail("the disk cannot be read");
            window_start_ = start;
            window_valid_ = true;
        }
        const std::size_t inside = static_cast<std::size_t>(at - start);
        if (inside >= window_.size())
            return Fail("the disk cannot be read");
        const std::size_t n = std::min(left, window_.size() - inside);
        std::memcpy(bytes.data() + done, window_.data() + inside, n);
        done += n;
    }
    return true;
}

// Derives the whole geometry from the boot sector, in an order where each check guards the
// arithmetic after it. open_ is set only at the end, so after a failure the listing calls and
// Open_File refuse to work with half-set fields.
bool Volume::Open() {
    open_ = false;
    // The disk may hold something else than at the last Open, so a window kept from then must not
    // answer.
    window_valid_ = false;
    std::array<std::uint8_t, Sector_Size> boot{};
    if (disk_.Sector_Count() == 0 || !disk_.Read_Sectors(0, boot))
        return Fail("the disk has no boot sector");
    if (boot[510] != 0x55 || boot[511] != 0xAA)
        return Fail("the boot sector has no signature: not a FAT file system");
    bytes_per_sector_ = Le16(&boot[11]);
    const std::uint32_t sectors_per_cluster = boot[13];
    const std::uint32_t reserved = Le16(&boot[14]);
    const std::uint32_t fats = boot[16];
    const std::uint32_t root_entries = Le16(&boot[17]);
    // The 16-bit count is 0 when the volume is described by the 32-bit field instead; the FAT's
    // size below follows the same pattern.
    std::uint64_t total = Le16(&boot[19]);
    if (total == 0)
        total = Le32(&boot[32]);
    std::uint64_t fat_sectors = Le16(&boot[22]);
    if (fat_sectors == 0)
        fat_sectors = Le32(&boot[36]);

    // Checked before the divisions below, which would otherwise meet a zero divisor.
    if (bytes_per_sector_ < 512 || bytes_per_sector_ > 4096 || !Power_Of_Two(bytes_per_sector_))
        return Fail("the boot sector's bytes per sector are wrong");
    if (!Power_Of_Two(sectors_per_cluster) || sectors_per_cluster * bytes_per_sector_ > 65536)
        return Fail("the boot sector's sectors per cluster are wrong");
    if (reserved == 0 || fats == 0 || fat_sectors == 0 || total == 0)
        return Fail("the boot sector's layout is wrong (reserved sectors, FATs or sizes of 0)");
    const std::uint64_t volume_bytes = total * bytes_per_sector_;
    if (volume_bytes > disk_.Sector_Count() * Sector_Size)
        return Fail("the file system is larger than its disk");

    cluster_size_ = sectors_per_cluster * bytes_per_sector_;
    // Rounded up to whole sectors: 224 root entries of 32 bytes are 7168 bytes, 14 sectors of 512.
    // It comes to 0 on FAT32, which has no fixed root area.
    const std::uint64_t root_sectors =
        (std::uint64_t{root_entries} * 32 + bytes_per_sector_ - 1) / bytes_per_sector_;
    // A floppy with 1 reserved sector, 2 FATs of 9 and 14 root sectors has its data at sector 33.
    // With 2880 sectors in total and one per cluster, that leaves 2847 clusters, hence FAT12.
    const std::uint64_t data_sector = reserved + fats * fat_sectors + root_sectors;
    if (data_sector >= total)
        return Fail("the file system's tables leave no room for data");
    const std::uint64_t clusters = (total - data_sector) / sectors_per_cluster;
    // The upper limit keeps the highest cluster number, count + 1, below the bad-cluster and end
    // marks that Chain tests for.
    if (clusters == 0 || clusters > 0x0FFFFFF4)
        return Fail("the file system's cluster count is wrong");
    cluster_count_ = static_cast<std::uint32_t>(clusters);
    // The cluster count alone decides the type; the type text in the boot sector is not looked at.
    // The limits are exact: 4084 clusters are FAT12, 4085 are FAT16.
    type_ = clusters < 4085    ? Fat_Type::FAT12
            : clusters < 65525 ? Fat_Type::FAT16
                               : Fat_Type::FAT32;

    fat_offset_ = std::uint64_t{reserved} * bytes_per_sector_;
    fat_bytes_ = fat_sectors * bytes_per_sector_;
    const std::uint64_t bits = type_ == Fat_Type::FAT12 ? 12 : type_ == Fat_Type::FAT16 ? 16 : 32;
    // Two entries more than there are clusters, because numbering starts at 2. A FAT of 4608 bytes
    // holds 3072 entries of 12 bits, enough for 2847 clusters. After this check, the entry of a
    // cluster in range lies inside the FAT.
    if (fat_bytes_ * 8 / bits < clusters + 2)
        return Fail("the FAT is too small for the file system's clusters");
    root_offset_ = fat_offset_ + fats * fat_bytes_;
    data_offset_ = data_sector * bytes_per_sector_;
    // A FAT32 root is an ordinary cluster chain, so only its first cluster is kept, and List_Root
    // reads it through List.
    if (type_ == Fat_Type::FAT32) {
        root_cluster_ = Le32(&boot[44]);
        root_bytes_ = 0;
        if (root_entries != 0 || root_cluster_ < 2 || root_cluster_ > cluster_count_ + 1)
            return Fail("the FAT32 root directory is wrong");
    } else {
        if (root_entries == 0)
            return Fail("the root directory has no room");
        root_bytes_ = static_cast<std::uint32_t>(root_sectors * bytes_per_sector_);
    }
    open_ = true;
    return true;
}

// Brings the three entry widths to one form, with the bad and end marks widened to their FAT32
// values, so that Chain needs just one set of tests. The caller must have checked that the cluster
// is in range.
bool Volume::Next_Cluster(std::uint32_t cluster, std::uint32_t& next) {
    std::array<std::uint8_t, 4> bytes{};
    switch (type_) {
    case Fat_Type::FAT12: {
        // Two entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits of
        // the pair; cluster 5 starts at byte 7 and takes the high 12.
        const std::uint64_t at = fat_offset_ + std::uint64_t{cluster} * 3 / 2;
        if (!Read_Bytes(at, std::span(bytes.data(), 2)))
            return false;
        const std::uint16_t pair = Le16(bytes.data());
        next = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
        // 0xFF7 becomes 0x0FFFFFF7, the bad-cluster mark, and 0xFF8 to 0xFFF become the end marks.
        if (next >= 0xFF7)
            next |= 0x0FFFF000;
        return true;
    }
    case Fat_Type::FAT16:
        if (!Read_Bytes(fat_offset_ + std::uint64_t{cluster} * 2, std::span(bytes.data(), 2)))
            return false;
        next = Le16(bytes.data());
        if (next >= 0xFFF7)
            next |= 0x0FFF0000;
        return true;
    case Fat_Type::FAT32:
        if (!Read_Bytes(fat_offset_ + std::uint64_t{cluster} * 4, bytes))
            return false;
        // A FAT32 entry uses 28 bits; the upper four are not part of the cluster number and may be
        // set.
        next = Le32(bytes.data()) & 0x0FFFFFFF;
        return true;
    }
    return false;
}

bool Volume::Chain(std::uint32_t first, std::uint64_t limit, const std::string& what,
                   std::vector<std::uint32_t>& clusters) {
    clusters.clear();
    const std::uint32_t last_cluster = cluster_count_ + 1;
    std::uint32_t cluster = first;
    while (true) {
        // Comes before the cluster is stored or looked up: Cluster_Offset subtracts 2 from it, and
        // numbers past the last cluster have no data.
        if (cluster < 2 || cluster > last_cluster)
            return Fail("the cluster chain of " + what + " leaves the disk");
        // Loops are looked for only here, which keeps the normal walk cheap; a looping chain has
        // no end mark and must arrive here. With a limit of 3, the chain 5, 6, 7 and back to 5 is
        // caught by the search for the current cluster.
        if (clusters.size() >= limit) {
            // A chain that ran past its bound either loops (it met a cluster twice) or is
            // simply longer than what it holds.
            std::vector<std::uint32_t> sorted = clusters;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
                std::binary_search(sorted.begin(), sorted.end(), cluster))
                return Fail("the cluster chain of " + what + " loops");
            return Fail("the cluster chain of " + what + " runs past its size");
        }
        clusters.push_back(cluster);
        std::uint32_t next = 0;
        if (!Next_Cluster(cluster, next))
            return false;
        // The marks have to be sorted out before the next round, where the range check would
        // report them as leaving the disk.
        if (next >= 0x0FFFFFF8)
            break;
        if (next == 0x0FFFFFF7)
            return Fail("the cluster chain of " + what + " reaches a bad cluster");
        if (next == 0 || next == 1)
            return Fail("the cluster chain of " + what + " reaches a free cluster");
        cluster = next;
    }
    return true;
}

// Appends to Entries as it goes, so a failure can leave part of a directory there; List_Root and
// List clear it then. Long-name pieces stand before the short entry they belong to, and long_name
// carries them from round to round.
bool Volume::Parse_Directory(std::span<const std::uint8_t> bytes, const std::string& where,
                             std::vector<Entry>& entries) {
    Long_Name long_name;
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const std::uint8_t* e = &bytes[at];
        // A first byte of 0 ends the directory; what follows is leftover and is not parsed.
        if (e[0] == 0)
            break;
        if (e[0] == 0xE5) {
            long_name.Reset();
            continue;
        }
        const std::uint8_t attributes = e[11];
        if ((attributes & 0x3F) == Long_Name_Attributes) {
            const int order = e[0] & 0x1F;
            // This bit marks the piece that comes first on the disk and holds the end of the name.
            // Whatever was being gathered is dropped, since its short entry never came.
            if ((e[0] & 0x40) != 0) {
                long_name = Long_Name{};
                if (order < 1 || order > 20)
                    continue;
                long_name.Active = true;
                long_name.Expected = order;
                long_name.Checksum = e[13];
                long_name.Pieces = order;
            } else if (!long_name.Active || order != long_name.Expected ||
                       e[13] != long_name.Checksum) {
                long_name.Reset();
                continue;
            }
            for (std::size_t i = 0; i < Long_Name_Offsets.size(); ++i)
                long_name.Units[static_cast<std::size_t>(order - 1) * 13 + i] =
                    Le16(e + Long_Name_Offsets[i]);
            --long_name.Expected;
            continue;
        }
        if ((attributes & Volume_Label) != 0) {
            long_name.Reset();
            continue;
        }

        // The short name: blanks cut, 0x05 standing for a first byte of 0xE5, the case bits of
        // byte 12 applied. Bytes past ASCII stand in an OEM code page this reader does not
        // know; they read as '_', so that every name is valid UTF-8.
        std::array<std::uint8_t, 11> raw{};
        std::memcpy(raw.data(), e, raw.size());
        // Has to happen before the control-byte check, which would refuse 0x05. The checksum is
        // later taken from the entry's own bytes, where 0x05 still stands.
        if (raw[0] == 0x05)
            raw[0] = 0xE5;
        for (const std::uint8_t b : raw) {
            if (b < 0x20)
                return Fail("a name in " + where + " has control bytes");
        }
        const bool lower_base = (e[12] & 0x08) != 0;
        const bool lower_extension = (e[12] & 0x10) != 0;
        std::string base, extension;
        const auto shown = [](std::uint8_t b) { return b < 0x80 ? static_cast<char>(b) : '_'; };
        for (int i = 0; i < 8; ++i)
            base += shown(raw[static_cast<std::size_t>(i)]);
        for (int i = 8; i < 11; ++i)
            extension += shown(raw[static_cast<std::size_t>(i)]);
        // For a base of blanks only, the search gives npos, and npos + 1 wraps to 0, so everything
        // is erased and the check for an empty name catches it.
        base.erase(base.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') == std::string::npos
                            ? 0
                            : extension.find_last_not_of(' ') + 1);
        // The links to the directory itself and its parent are left out, so a caller walking down
        // the tree does not go round in circles through them.
        if (base == "." || base == "..") {
            long_name.Reset();
            continue;
        }
        if (base.empty())
            return Fail("a name in " + where + " is empty");
        Entry entry;
        entry.Short_Name = extension.empty() ? base : base + "." + extension;
        auto lowered = [](std::string text, bool lower) {
            if (lower)
                for (char& c : text)
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
            return text;
        };
        entry.Name = extension.empty()
                         ? lowered(base, lower_base)
                         : lowered(base, lower_base) + "." + lowered(extension, lower_extension);

        // The long name counts only when complete and when its checksum fits this short name.
        // Otherwise, as after a rename by a system that knows short names only, the short name
        // stays and nothing is refused.
        if (long_name.Active && long_name.Expected == 0 &&
            long_name.Checksum == Short_Name_Checksum(e)) {
            std::string text;
            const std::size_t units = static_cast<std::size_t>(long_name.Pieces) * 13;
            // A name that fills its last piece exactly has no closing 0, so the number of units
            // ends the loop as well.
            for (std::size_t i = 0; i < units; ++i) {
                std::uint32_t code = long_name.Units[i];
                if (code == 0)
                    break;
                if (code < 0x20)
                    return Fail("a name in " + where + " has control bytes");
                // A pair may straddle two pieces, which is why decoding waits until all are
                // gathered. 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const std::uint32_t low = i + 1 < units ? long_name.Units[i + 1] : 0;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return Fail("a name in " + where + " is not valid UTF-16");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return Fail("a name in " + where + " is not valid UTF-16");
                }
                Append_Utf8(text, code);
            }
            // A separator inside a name would make it read as a path, and a dot name would point
            // at another directory.
            if (text.empty() || text == "." || text == ".." ||
                text.find_first_of("/\\") != std::string::npos)
                return Fail("a long name in " + where + " is not a name");
            entry.Name = text;
        }
        long_name.Reset();

        entry.Attributes = attributes;
        entry.Is_Directory = (attributes & Directory_Attribute) != 0;
        entry.First_Cluster = std::uint32_t{Le16(e + 26)};
        // The upper half of the cluster number is taken on FAT32 only; on the smaller types these
        // two bytes are not part of it.
        if (type_ == Fat_Type::FAT32)
            entry.First_Cluster |= std::uint32_t{Le16(e + 20)} << 16;
        // A directory's length comes from its chain, so its size field is not passed on.
        entry.Size = entry.Is_Directory ? 0 : Le32(e + 28);
        entry.Created_Time = Le16(e + 14);
        entry.Created_Date = Le16(e + 16);
        entry.Modified_Time = Le16(e + 22);
        entry.Modified_Date = Le16(e + 24);
        if (entries.size() >= Max_Directory_Entries)
            return Fail(where + " has too many entries");
        entries.push_back(std::move(entry));
    }
    return true;
}

bool Volume::List_Root(std::vector<Entry>& entries) {
    entries.clear();
    if (!open_)
        return Fail("the file system is not open");
    if (type_ == Fat_Type::FAT32) {
        Entry root;
        root.Name = "/";
        root.Is_Directory = true;
        root.First_Cluster = root_cluster_;
        return List(root, entries);
    }
    // On FAT12 and FAT16 the root is a fixed area before the data, with no chain to follow.
    std::vector<std::uint8_t> bytes(root_bytes_);
    if (!Read_Bytes(root_offset_, bytes))
        return false;
    if (!Parse_Directory(bytes, "the root directory", entries)) {
        entries.clear();
        return false;
    }
    return true;
}

// Directory must not be an element of Entries: the list is cleared first, which would destroy it
// before it is read.
bool Volume::List(const Entry& directory, std::vector<Entry>& entries) {
    entries.clear();
    if (!open_)
        return Fail("the file system is not open");
    if (!directory.Is_Directory)
        return Fail(directory.Name + " is not a directory");
    const std::string where = "directory " + directory.Name;
    std::vector<std::uint32_t> clusters;
    // With clusters of 4096 bytes the limit is 2097152 / 4096 + 1 = 513. It also bounds the memory
    // taken below, whatever the chain claims.
    if (!Chain(directory.First_Cluster, Max_Directory_Bytes / cluster_size_ + 1, where, clusters))
        return false;
    std::vector<std::uint8_t> bytes(clusters.size() * std::size_t{cluster_size_});
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (!Read_Bytes(Cluster_Offset(clusters[i]),
                        std::span(bytes).subspan(i * cluster_size_, cluster_size_)))
            return false;
    }
    if (!Parse_Directory(bytes, where, entries)) {
        entries.clear();
        return false;
    }
    return true;
}

// Walks the chain once and keeps it, so that Read can find any offset by index without going back
// to the FAT. After a failure File may be partly filled and must not be used.
bool Volume::Open_File(const Entry& entry, File& file) {
    file = File{};
    if (!open_)
        return Fail("the file system is not open");
    if (entry.Is_Directory)
        return Fail(entry.Name + " is a directory");
    file.Size = entry.Size;
    // Rounded up, in 64 bits because a size near 4 GiB would overflow 32. With clusters of 4096
    // bytes, 4096 bytes need 1 cluster and 4097 need 2.
    const std::uint64_t needed = (std::uint64_t{entry.Size} + cluster_size_ - 1) / cluster_size_;
    if (needed == 0) {
        if (entry.First_Cluster != 0)
            return Fail("the empty file " + entry.Name + " has clusters");
        return true;
    }
    if (needed > cluster_count_)
        return Fail("the file " + entry.Name + " is larger than the disk");
    if (!Chain(entry.First_Cluster, needed, "file " + entry.Name, file.Clusters))
        return false;
    // Chain refuses only chains that are too long, so one that ends early has to be caught here.
    if (file.Clusters.size() != needed)
        return Fail("the cluster chain of file " + entry.Name + " ends before its size");
    return true;
}

// File must come from Open_File on this volume as it is now open, since its cluster numbers are
// used without another range check. A failure part way gives -1, even if some bytes were already
// placed.
std::int64_t Volume::Read(const File& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    if (offset >= file.Size)
        return 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(bytes.size(), file.Size - offset);
    std::uint64_t done = 0;
    while (done < wanted) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / cluster_size_;
        if (index >= file.Clusters.size())
            return -1;
        const std::uint64_t inside = at % cluster_size_;
        // Clusters that follow one another on the disk are read in one piece.
        std::uint64_t last = index;
        // Stops as soon as the run covers what is wanted. With clusters 10, 11, 12, 20 of 4096
        // bytes, offset 1000 and 10000 bytes wanted, the run grows from 3096 to 7192 to 11288
        // bytes, and one read does it all.
        while (last + 1 < file.Clusters.size() &&
               file.Clusters[last + 1] == file.Clusters[last] + 1 &&
               (last + 1 - index) * cluster_size_ - inside < wanted - done)
            ++last;
        // Inside is above 0 only in the first round; later rounds start at a cluster's beginning.
        const std::uint64_t n =
            std::min<std::uint64_t>(wanted - done, (last + 1 - index) * cluster_size_ - inside);
        if (!Read_Bytes(Cluster_Offset(file.Clusters[index]) + inside,
                        bytes.subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(n))))
            return -1;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

} // namespace Vorn::Platform::Fat
