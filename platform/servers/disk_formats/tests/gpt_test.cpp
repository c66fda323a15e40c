// The GPT reader against tables sfdisk wrote: hd0 as vorn boot partitions it, read back and
// compared with what `sfdisk --json` lists; and damaged tables, each refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/servers/disk_formats/gpt.hpp"

namespace {

using Install_Media_Tests::Run_Command;
using Install_Media_Tests::Scratch_Directory;
using Vorn::Platform::Sector_Source::Memory_Disk;
using Vorn::Platform::Sector_Source::Sector_Size;
namespace Gpt = Vorn::Platform::Gpt;
namespace Layout = Vorn::Machine::Disk_Layout;

// A disk image file read a sector at a time (hd0 is 1 GiB and sparse).
class File_Disk final : public Vorn::Platform::Sector_Source::Disk {
  public:
    // Opens the file and takes its size once from the position of its end, so the file must not
    // change its size afterwards.
    explicit File_Disk(const std::string& path) : in_(path, std::ios::binary) {
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }
    // Rounds down: an incomplete sector at the end is not counted.
    std::uint64_t Sector_Count() override { return size_ / Sector_Size; }
    bool Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) override {
        // Compares by subtraction, because first plus the count could wrap around for a huge
        // first. The first test keeps the subtraction from going below zero. With 100 sectors, 3
        // from sector 98 are refused, as 3 > 2.
        if (first > Sector_Count() || bytes.size() / Sector_Size > Sector_Count() - first)
            return false;
        in_.seekg(static_cast<std::streamoff>(first * Sector_Size));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A read that comes up short sets the stream's fail bit and so returns false.
        return static_cast<bool>(in_);
    }

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

TEST(Gpt, Hd0AsVornBootMakesItReadsBackAsSfdiskListsIt) {
    const std::string image = Scratch_Directory("gpt_hd0") + "/hd0.img";
    Install_Media_Tests::Make_Blank_Hd0(image);
    std::string label;
    // Fills label as well as returning the partitions, so the label is checked only after this
    // call.
    const auto listed = Install_Media_Tests::Sfdisk_Partitions(image, label);
    ASSERT_EQ(label, "gpt");

    File_Disk disk(image);
    const Gpt::Result read = Gpt::Read(disk);
    ASSERT_TRUE(read.Ok) << read.Problem;
    // Must stop the test on a difference, since the loop indexes both lists with the same i.
    ASSERT_EQ(read.Value.Entries.size(), listed.size());
    EXPECT_EQ(read.Value.Disk.Text(), Layout::Disk_Guid);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].Name);
        const Gpt::Entry& entry = read.Value.Entries[i];
        EXPECT_EQ(entry.Type.Text(), listed[i].Type);
        EXPECT_EQ(entry.First, listed[i].Start);
        EXPECT_EQ(entry.Count(), listed[i].Size);
        EXPECT_EQ(entry.Unique.Text(), Layout::Partitions[i].Unique_Guid);
        // Entry numbers start at 1, the index at 0.
        EXPECT_EQ(entry.Number, i + 1);
    }
    // The store type as init compares it: the GUID's bytes as four little-endian words.
    const auto store = Gpt::Guid::Parse(Layout::Store_Type);
    ASSERT_TRUE(store.has_value());
    // The first three groups of a GUID are stored little-endian and the rest in the order of its
    // text. So the first word shows the first group as written, the second holds group two, FE8C,
    // in its low half and group three, 9A63, in its high half, and 0xD82D11E8 stands for the bytes
    // E8 11 2D D8.
    EXPECT_EQ(store->Words(),
              (std::array<std::uint32_t, 4>{0xC82C3C47, 0x9A63FE8C, 0xD82D11E8, 0xDD8FC8B6}));
}

// A small disk with two partitions, made by sfdisk, kept in memory and damaged by each case.
struct Small_Disk {
    std::vector<std::uint8_t> Bytes;

    // The header is in sector 1, behind the protective MBR. The pointer leads into Bytes, so
    // writing through it damages the disk directly.
    std::uint8_t* Header() { return &Bytes[Sector_Size]; }
    // Read from the header each time, so a case that changes this field also moves where Entry and
    // Seal_Array look.
    std::uint64_t Array_Sector() {
        std::uint64_t v = 0;
        std::memcpy(&v, Header() + 72, 8);
        return v;
    }
    // Numbers start at 1, as in the reader's messages; entry 2 begins 128 bytes into the array.
    std::uint8_t* Entry(int number) {
        return &Bytes[Array_Sector() * Sector_Size + (number - 1) * 128];
    }
    void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
    void Put64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, 8); }
    // The CRCs made right again, so that only the damage of a case is wrong.
    void Seal_Array() {
        std::uint32_t count = 0, size = 0;
        std::memcpy(&count, Header() + 80, 4);
        std::memcpy(&size, Header() + 84, 4);
        // Covers 128 entries of 128 bytes, 16384 bytes or 32 sectors, and stores the CRC in the
        // header. That changes the header, so Seal_Header must come after Seal_Array.
        Put32(Header() + 88, Gpt::Crc32(&Bytes[Array_Sector() * Sector_Size], 128u * 128u));
    }
    void Seal_Header() {
        // The header's CRC is defined with its own field as zero, so the field is cleared before
        // the 92 bytes are summed.
        Put32(Header() + 16, 0);
        Put32(Header() + 16, Gpt::Crc32(Header(), 92));
    }
};

// Each test makes its own, in a scratch directory of its own (tests run side by side).
Small_Disk Make_Small_Disk(const std::string& name) {
    const std::string directory = Scratch_Directory("gpt_" + name);
    const std::string image = directory + "/small.img";
    // 4 MiB are 8192 sectors, numbered 0 to 8191; the damage cases below rely on this size.
    Run_Command("truncate -s 4M '" + image + "'");
    const auto made = Run_Command(
        "printf 'label: gpt\\nstart=2048, size=2048, type=" + std::string(Layout::Store_Type) +
        "\\nstart=4096, size=2048, type=" + std::string(Layout::Log_Type) +
        "\\n' | sfdisk --quiet --no-reread --no-tell-kernel '" + image + "'");
    // The status of a pipe is that of its last command, so this is sfdisk's.
    EXPECT_EQ(made.Status, 0) << made.Output;
    Small_Disk disk;
    disk.Bytes = Install_Media_Tests::Read_File(image);
    return disk;
}

TEST(Gpt, ASmallDiskSfdiskMadeIsReadWithItsTwoEntries) {
    Small_Disk disk = Make_Small_Disk("two_entries");
    Memory_Disk memory(disk.Bytes);
    const Gpt::Result read = Gpt::Read(memory);
    ASSERT_TRUE(read.Ok) << read.Problem;
    // The unused slots of the array are left out of the result.
    ASSERT_EQ(read.Value.Entries.size(), 2u);
    EXPECT_EQ(read.Value.Entries[0].Type.Text(), Layout::Store_Type);
    EXPECT_EQ(read.Value.Entries[0].First, 2048u);
    EXPECT_EQ(read.Value.Entries[0].Count(), 2048u);
    EXPECT_EQ(read.Value.Entries[1].Type.Text(), Layout::Log_Type);
    // The last sector is inclusive: 4096 + 2048 - 1 = 6143.
    EXPECT_EQ(read.Value.Entries[1].Last, 6143u);
}

// Apply changes a copy of the good disk, and Problem is the exact text expected from the reader.
struct Damage {
    const char* What;
    std::function<void(Small_Disk&)> Apply;
    const char* Problem;
};

TEST(Gpt, DamagedTablesAreRefusedWithTheirReason) {
    const std::vector<Damage> cases{
        {"no signature", [](Small_Disk& d) { d.Header()[0] = 'X'; },
         "the disk has no GPT (no header signature at block 1)"},
        {"header CRC", [](Small_Disk& d) { d.Header()[40] ^= 1; }, "the GPT header's CRC is wrong"},
        {"header size",
         [](Small_Disk& d) {
             // 600 bytes are more than the one sector the header has.
             d.Put32(d.Header() + 12, 600);
             // Without the new CRC the reader would have a second reason to refuse the header, and
             // the case would not show which check caught it.
             d.Seal_Header();
         },
         "the GPT header's size is wrong"},
        {"entry size",
         [](Small_Disk& d) {
             d.Put32(d.Header() + 84, 100);
             d.Seal_Header();
         },
         "the GPT's entry size is wrong"},
        {"entry count of 0",
         [](Small_Disk& d) {
             d.Put32(d.Header() + 80, 0);
             d.Seal_Header();
         },
         "the GPT's entry count is wrong"},
        {"entry count too large",
         [](Small_Disk& d) {
             // 20000 entries take 5000 sectors, which the disk has room for, so it is the count
             // itself that must be refused.
             d.Put32(d.Header() + 80, 20000);
             d.Seal_Header();
         },
         "the GPT's entry count is wrong"},
        {"entry array reaching the usable blocks",
         [](Small_Disk& d) {
             // 32 sectors hold exactly 128 entries; one more needs a 33rd sector, which already
             // counts as usable.
             d.Put32(d.Header() + 80, 129);
             d.Seal_Header();
         },
         "the GPT's entry array lies among its usable blocks"},
        {"entry count past the array's CRC",
         [](Small_Disk& d) {
             // 124 entries still fit, but the stored CRC was taken over 128. Seal_Array is left
             // out on purpose, to keep that difference.
             d.Put32(d.Header() + 80, 124);
             d.Seal_Header();
         },
         "the GPT's entry CRC is wrong"},
        {"entry CRC", [](Small_Disk& d) { d.Entry(1)[33] ^= 1; }, "the GPT's entry CRC is wrong"},
        {"array past the disk",
         [](Small_Disk& d) {
             // Only sectors 8190 and 8191 remain from there, and the array needs 32. Seal_Array
             // must not be called here, as it would read past the end of Bytes.
             d.Put64(d.Header() + 72, 8190);
             d.Seal_Header();
         },
         "the GPT's entry array does not lie on the disk"},
        {"usable blocks past the disk",
         [](Small_Disk& d) {
             // The last usable block; 8192 is just one past the disk's last sector, 8191.
             d.Put64(d.Header() + 48, 8192);
             d.Seal_Header();
         },
         "the GPT's usable blocks do not lie on the disk"},
        {"entry ending before it begins",
         [](Small_Disk& d) {
             // Offset 40 is the entry's last sector, and entry 1 starts at 2048.
             d.Put64(d.Entry(1) + 40, 2000);
             d.Seal_Array();
             d.Seal_Header();
         },
         "GPT entry 1 ends before it begins"},
        {"entry whose count would overflow",
         [](Small_Disk& d) {
             // The last sector is the largest 64-bit value, so adding one to it gives 0, and a
             // bounds check written that way would let the entry through.
             d.Put64(d.Entry(2) + 32, ~std::uint64_t{0} - 1);
             d.Put64(d.Entry(2) + 40, ~std::uint64_t{0});
             d.Seal_Array();
             d.Seal_Header();
         },
         "GPT entry 2 lies outside the disk's usable blocks"},
        {"entry past the usable blocks",
         [](Small_Disk& d) {
             // Sector 8191 is on the disk but holds the backup header, so it is not usable.
             d.Put64(d.Entry(2) + 40, 8191);
             d.Seal_Array();
             d.Seal_Header();
         },
         "GPT entry 2 lies outside the disk's usable blocks"},
        {"overlapping entries",
         [](Small_Disk& d) {
             // Entry 1 ends at 4095, so the two share sectors 4000 to 4095.
             d.Put64(d.Entry(2) + 32, 4000);
             d.Seal_Array();
             d.Seal_Header();
         },
         "GPT entries 1 and 2 overlap"},
    };
    // sfdisk runs once, and each case damages its own copy.
    const Small_Disk good = Make_Small_Disk("damaged");
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.What);
        Small_Disk disk = good;
        damage.Apply(disk);
        Memory_Disk memory(disk.Bytes);
        const Gpt::Result read = Gpt::Read(memory);
        EXPECT_FALSE(read.Ok);
        EXPECT_EQ(read.Problem, damage.Problem);
        // A refused table gives no entries at all, not even those read before the bad one.
        EXPECT_TRUE(read.Value.Entries.empty());
    }
}

TEST(Gpt, AShortDiskIsRefusedWithoutReadingPastIt) {
    const Small_Disk disk = Make_Small_Disk("short");
    // Only the first 40 sectors: the header names usable blocks far beyond.
    const std::vector<std::uint8_t> cut(disk.Bytes.begin(), disk.Bytes.begin() + 40 * Sector_Size);
    Memory_Disk memory(cut);
    const Gpt::Result read = Gpt::Read(memory);
    EXPECT_FALSE(read.Ok);
    EXPECT_EQ(read.Problem, "the GPT's usable blocks do not lie on the disk");
}

} // namespace
