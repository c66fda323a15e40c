// The rules of device grants: the allowance table as sequences of requests and answers, the
// PCI claims, and the ranges of the framebuffer tag and of PCI BARs.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "programs/init/init_allowances.hpp"

namespace {

using namespace Vorn::Init::Allowances;

// One request in a sequence and the answer it must get. First and Last both belong to the range,
// so a single port has them equal.
struct Grant_Case {
    Grant_Kind Kind;
    std::int32_t Owner;
    std::uint32_t First;
    std::uint32_t Last;
    bool Allowed;
};

TEST(Init_Allowance_Table, GrantsStayWithTheirOwnerAcrossDirectionsAndRanges) {
    Allowance_Table table;
    // One table answers every row, so the order matters: swapping the first two rows would make
    // 1002 the owner of port 16#60#. Ranges that share one end are refused to another owner
    // (16#3F0#..16#3F8# shares only 16#3F8#), while 16#3F0#..16#3F7# merely adjoins and passes.
    const std::vector<Grant_Case> sequence{
        // Reading port 16#60#: the first program has it, the second is refused.
        {Grant_Kind::PORTS, 1001, 0x60, 0x60, true},
        {Grant_Kind::PORTS, 1002, 0x60, 0x60, false},
        // The first asks again: granted, and no entry is added.
        {Grant_Kind::PORTS, 1001, 0x60, 0x60, true},
        // Writing 16#3F8#..16#3FF# for one program refuses a read of 16#3FC# for another.
        {Grant_Kind::PORTS, 1003, 0x3F8, 0x3FF, true},
        {Grant_Kind::PORTS, 1004, 0x3FC, 0x3FC, false},
        {Grant_Kind::PORTS, 1004, 0x3F0, 0x3F8, false},
        {Grant_Kind::PORTS, 1004, 0x3FF, 0x400, false},
        {Grant_Kind::PORTS, 1004, 0x3F0, 0x3F7, true},
        // The kinds are apart: vector 16#60# and page 16#60# are not ports.
        {Grant_Kind::INTERRUPTS, 1002, 0x60, 0x60, true},
        {Grant_Kind::PAGES, 1005, 0x60, 0x60, true},
        {Grant_Kind::PAGES, 1002, 0x50, 0x70, false},
        // The owner may hold overlapping ranges of its own.
        {Grant_Kind::PORTS, 1003, 0x3F9, 0x3FA, true},
    };
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const Grant_Case& c = sequence[i];
        // EXPECT lets the later rows run after a wrong answer, but a grant that went wrong can
        // change their answers too, so the first failing index is the one to look at.
        EXPECT_EQ(table.Request_Allowed(c.Kind, c.Owner, c.First, c.Last), c.Allowed)
            << "request " << i;
    }
    // Seven rows are allowed and the repeat of port 16#60# adds nothing, which leaves six. So
    // refused requests leave no entry, and 16#3F9#..16#3FA# gets its own although its owner
    // already holds the range around it.
    EXPECT_EQ(table.Entries().size(), 6u);
}

TEST(Init_Allowance_Table, SixtyFourEntriesFillItAndRepeatsStillPass) {
    Allowance_Table table;
    // ASSERT stops here at the first refusal, as the checks below mean nothing unless the table is
    // full.
    for (std::uint32_t page = 0; page < Max_Allowances; ++page)
        ASSERT_TRUE(table.Request_Allowed(Grant_Kind::PAGES, 1001, page, page)) << page;
    // Page 100 lies outside the pages taken above, so only the full table can refuse it.
    EXPECT_FALSE(table.Request_Allowed(Grant_Kind::PAGES, 1001, 100, 100));
    EXPECT_TRUE(table.Request_Allowed(Grant_Kind::PAGES, 1001, 5, 5));
    EXPECT_FALSE(table.Request_Allowed(Grant_Kind::PAGES, 1002, 5, 5));
    EXPECT_EQ(table.Entries().size(), Max_Allowances);
}

TEST(Init_Pci_Claims, ADeviceIsOneOwnersAndSixteenClaimsFillTheTable) {
    Pci_Claims claims;
    EXPECT_TRUE(claims.May_Claim(0x8086, 0x7010, 0, 1001));
    // The claim is entered by Record; the answers below depend on this call coming after the first
    // question and before them.
    claims.Record(0x8086, 0x7010, 0, 1001);
    EXPECT_FALSE(claims.May_Claim(0x8086, 0x7010, 0, 1002));
    // The index is part of what is claimed: equal first and second numbers with another index make
    // another device.
    EXPECT_TRUE(claims.May_Claim(0x8086, 0x7010, 1, 1002));
    EXPECT_TRUE(claims.May_Claim(0x8086, 0x7010, 0, 1001));
    // Starts at 1 because the claim recorded above already takes one place.
    for (std::uint32_t index = 1; index < Max_Pci_Claims; ++index)
        claims.Record(0x1234, 0x5678, index, 1003);
    EXPECT_FALSE(claims.May_Claim(0x1111, 0x2222, 0, 1004));
    EXPECT_EQ(claims.Entries().size(), Max_Pci_Claims);
}

// Builds a tag's bytes, with size both the length written at offset 4 and the number of bytes
// returned. A size of 29 ends after bits and leaves no type byte.
std::vector<std::uint8_t> Tag(std::uint64_t address, std::uint32_t pitch, std::uint32_t height,
                              std::uint8_t bits, std::uint8_t type, std::size_t size = 32) {
    std::vector<std::uint8_t> tag(size, 0);
    // Writes the lowest byte first and drops whatever would fall past the end of the tag.
    auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes && at + i < tag.size(); ++i)
            tag[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 8, 4);
    put(4, size, 4);
    put(8, address, 8);
    put(16, pitch, 4);
    // The width follows from four bytes per pixel, whatever bits says: a pitch of 4096 gives 1024.
    put(20, pitch / 4, 4);
    put(24, height, 4);
    if (size > 28)
        tag[28] = bits;
    if (size > 29)
        tag[29] = type;
    return tag;
}

// Present and Pages_Valid are separate answers: the 16 bit case has valid pages but is not
// present, and the case with pitch 0 is the reverse. First and Count stay 0 where no pages are
// expected.
struct Framebuffer_Case {
    const char* What;
    bool Has_Words;
    std::uint32_t Length;
    std::vector<std::uint8_t> Bytes;
    bool Present;
    bool Pages_Valid;
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
};

TEST(Init_Framebuffer, TheTagGivesItsPagesCountedIn64Bits) {
    // Pages are 4096 bytes. An address of 16#FD000010# with 4096 bytes ends at 16#FD001010#, so it
    // touches two pages. 16#10000# times 16#10001# is 16#100010000#; cut to 32 bits it would be
    // 16#10000#, a plausible 16 pages, which is why the product needs 64 bits.
    const std::vector<Framebuffer_Case> cases{
        {"1024x768 at 16#FD000000#", true, 32, Tag(0xFD000000, 4096, 768, 32, 1), true, true,
         0xFD000, 768},
        {"an address inside its page adds its offset", true, 32, Tag(0xFD000010, 4096, 1, 32, 1),
         true, true, 0xFD000, 2},
        {"16 bits per pixel is no framebuffer for launches", true, 32,
         Tag(0xFD000000, 2048, 768, 16, 1), false, true, 0xFD000, 384},
        {"no words in the reply", false, 32, Tag(0xFD000000, 4096, 768, 32, 1), false, false},
        {"a length of 29 bytes", true, 29, Tag(0xFD000000, 4096, 768, 32, 1), false, false},
        {"fewer bytes than the length says", true, 32, Tag(0xFD000000, 4096, 768, 32, 1, 29), false,
         false},
        {"an indexed-colour framebuffer", true, 32, Tag(0xFD000000, 4096, 768, 32, 0), false,
         false},
        {"an address above 4 GiB", true, 32, Tag(0x1'0000'0000, 4096, 768, 32, 1), false, false},
        {"no bytes at all", true, 32, Tag(0xFD000000, 0, 768, 32, 1), true, false},
        // Pitch times height passes 32 bits: the pages would pass 4 GiB, refused.
        {"pitch times height past 32 bits", true, 32, Tag(0x1000, 0x10000, 0x10001, 32, 1), true,
         false},
        {"pages that end exactly at 4 GiB", true, 32, Tag(0xFFFFF000, 4096, 1, 32, 1), true, true,
         0xFFFFF, 1},
        {"pages that pass 4 GiB", true, 32, Tag(0xFFFFF000, 4096, 2, 32, 1), true, false},
    };
    for (const Framebuffer_Case& c : cases) {
        const Framebuffer framebuffer = Read_Framebuffer_Tag(c.Has_Words, c.Length, c.Bytes);
        EXPECT_EQ(Framebuffer_Present(framebuffer), c.Present) << c.What;
        // Asked for even when the framebuffer is not present, so a rejected tag must also give a
        // run that is not valid.
        const Vorn::Init::Allowances::Run pages = Framebuffer_Pages(framebuffer);
        EXPECT_EQ(pages.Valid, c.Pages_Valid) << c.What;
        if (c.Pages_Valid) {
            EXPECT_EQ(pages.First, c.First) << c.What;
            EXPECT_EQ(pages.Count, c.Count) << c.What;
        }
    }
}

TEST(Init_Pci_Bars, AnIoBarGivesItsPortsWithinTheIoSpace) {
    struct Case {
        bool Is_Io;
        std::uint32_t Base, Size;
        bool Valid;
    };
    // The end may reach 16#10000# but not pass it: 16#FFF0# plus 16 just fits, 16#FFF1# plus 16
    // does not. In the last row base plus size wraps to 0 in 32 bits, so a check on the wrapped
    // sum would let it through.
    const std::vector<Case> cases{
        {true, 0xC000, 16, true},  {true, 0xFFF0, 16, true},     {true, 0xFFF1, 16, false},
        {true, 0x10000, 1, false}, {true, 0xC000, 0, false},     {false, 0xC000, 16, false},
        {true, 0, 0x10000, true},  {true, 1, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        const Vorn::Init::Allowances::Run ports = Bar_Ports(c.Is_Io, c.Base, c.Size);
        EXPECT_EQ(ports.Valid, c.Valid) << std::hex << c.Base << " " << c.Size;
        if (c.Valid) {
            // Last is inclusive: 16 ports from 16#C000# end at 16#C00F#. It is compared only for
            // valid runs, where this sum cannot wrap.
            EXPECT_EQ(ports.Last(), c.Base + c.Size - 1);
        }
    }
}

} // namespace
