// The boot loader's readers of hd0's menu and boot set: which entry and slot a menu boots, and
// tar archives refused when a header or a member does not check out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tools/vorn/vorn_boot_loader.hpp"

namespace {

using namespace Vorn::Vorn_Boot;

TEST(BootLoaderMenu, TheDefaultEntryAndItsLoopbackFile) {
    struct Case {
        const char* Text;
        std::uint32_t Default;
        std::vector<std::string> Loopbacks;
    };
    const std::vector<Case> cases{
        // The menus restore writes.
        {"# vorn-boot-set b 0.5.0-dev\nset default=0\nset timeout=5\n"
         "menuentry \"Vorn 0.5.0-dev\" {\n    loopback slot /BOOT/B.TAR\n"
         "    multiboot2 (slot)/00-kernel\n}\n"
         "menuentry \"Previous: Vorn 0.4.1\" {\n    loopback slot /BOOT/A.TAR\n}\n",
         0,
         {"/BOOT/B.TAR", "/BOOT/A.TAR"}},
        // The last default wins; quotes; a brace on the next line; the first loopback counts.
        {"set default=0\nset default=\"1\"\nmenuentry 'One'\n{\n loopback s /A\n}\n"
         "menuentry Two {\n loopback s /B # the slot\n loopback s /C\n}\n",
         1,
         {"/A", "/B"}},
        // Comments, an entry without a loopback, a default that is not a number.
        {"# set default=1\nset default=x\nmenuentry \"Shell\" {\n  echo hi\n}\n", 0, {""}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        const Boot_Menu menu = Parse_Menu(c.Text);
        EXPECT_EQ(menu.Default, c.Default) << c.Text;
        // Gathering one string from each entry checks the number and order of the entries too. An
        // entry without a loopback adds an empty string, so {""} means one such entry and {} means
        // no entries at all.
        std::vector<std::string> loopbacks;
        for (const Menu_Entry& entry : menu.Entries)
            loopbacks.push_back(entry.Loopback);
        EXPECT_EQ(loopbacks, c.Loopbacks) << c.Text;
    }
    // The title comes back without its quotes and with its colon and spaces kept. at(0) throws if
    // no entry was parsed, which fails the test instead of reading past the vector.
    EXPECT_EQ(Parse_Menu("menuentry \"Previous: Vorn 0.4.1\" {\n}\n").Entries.at(0).Title,
              "Previous: Vorn 0.4.1");
}

// A ustar header with its checksum.
std::vector<std::uint8_t> Header(const std::string& name, std::size_t size, char type = '0') {
    std::vector<std::uint8_t> header(512, 0);
    // The name field is 100 bytes wide, so a longer name is cut there; a shorter one is ended by
    // the zeros the header was filled with.
    std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    // Eleven octal digits and the null fill the 12-byte size field: 700 becomes 00000001274.
    std::snprintf(reinterpret_cast<char*>(header.data()) + 124, 12, "%011zo", size);
    header[156] = static_cast<std::uint8_t>(type);
    // Six bytes, so that the literal's null is copied as part of the magic.
    std::memcpy(header.data() + 257, "ustar", 6);
    // The checksum counts its own field as eight spaces, so the spaces have to be in place before
    // the sum and the digits written after it.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const std::uint8_t b : header)
        sum += b;
    // Six digits and a null take seven of the eight bytes; the last keeps its space.
    std::snprintf(reinterpret_cast<char*>(header.data()) + 148, 8, "%06o", sum);
    return header;
}

std::vector<std::uint8_t> Archive(const std::vector<std::pair<std::string, std::size_t>>& files) {
    std::vector<std::uint8_t> archive;
    for (const auto& [name, size] : files) {
        const std::vector<std::uint8_t> header = Header(name, size);
        archive.insert(archive.end(), header.begin(), header.end());
        // Data is rounded up to whole 512-byte blocks: 700 takes 1024 bytes, 10 takes 512 and 0
        // takes none. The padding is 'x' as well, so a reader has to go by the size in the header.
        archive.resize(archive.size() + (size + 511) / 512 * 512, 'x');
    }
    // Two blocks of zeros mark the archive's end.
    archive.resize(archive.size() + 1024, 0);
    return archive;
}

TEST(BootLoaderTar, MembersInOrderAndWhatIsRefused) {
    std::vector<Tar_Member> members;
    std::string error;
    ASSERT_TRUE(Read_Tar(Archive({{"01-init", 700}, {"12-corvash", 0}}), members, error)) << error;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].Name, "01-init");
    EXPECT_EQ(members[0].Bytes.size(), 700u);
    EXPECT_EQ(members[1].Name, "12-corvash");

    // A slot padded with zeros after the archive's end, and a directory member passed over.
    std::vector<std::uint8_t> padded = Header("boot/", 0, '5');
    const std::vector<std::uint8_t> rest = Archive({{"01-init", 10}});
    padded.insert(padded.end(), rest.begin(), rest.end());
    padded.resize(padded.size() + 8192, 0);
    ASSERT_TRUE(Read_Tar(padded, members, error)) << error;
    // The vector still held two members from the first call, so a count of one also shows that a
    // read replaces what was there.
    ASSERT_EQ(members.size(), 1u);

    struct Damage {
        std::vector<std::uint8_t> Bytes;
        std::string Error;
    };
    std::vector<std::uint8_t> bad_sum = Archive({{"01-init", 10}});
    // Turning '0' into 'X' raises the sum of the header's bytes by 40 while the stored checksum
    // stays.
    bad_sum[0] = 'X';
    std::vector<std::uint8_t> cut = Archive({{"01-init", 5000}});
    // The header and 1024 bytes of data are left, where the header promises 5000.
    cut.resize(512 + 1024);
    std::vector<std::uint8_t> bad_size = Archive({{"01-init", 10}});
    // '9' is no octal digit. The stored checksum no longer fits either, so the error expected
    // below shows that the bad size is what gets reported.
    bad_size[124] = '9';
    // The archives with bad names have correct checksums, so the name alone has them refused: a
    // parent folder, a slash, an escape character.
    const std::vector<Damage> damaged{
        {bad_sum, "a member's header has the wrong checksum"},
        {cut, "a member runs past the archive"},
        {bad_size, "a member's header is not a tar header"},
        {Archive({{"../01-init", 10}}), "a member's name is not a plain file name"},
        {Archive({{"boot/01-init", 10}}), "a member's name is not a plain file name"},
        {Archive({{"01-\x1b[2J", 10}}), "a member's name is not a plain file name"},
    };
    for (const Damage& d : damaged) {
        EXPECT_FALSE(Read_Tar(d.Bytes, members, error)) << d.Error;
        EXPECT_EQ(error, d.Error);
    }
}

} // namespace
