// Story loading, address checks, write protection and the checksum.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "programs/murlow/tests/machine_error_text.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_memory.hpp"

namespace {

using Vorn::Murlow_Tests::Message_Of;
using Vorn::Z_Machine::Machine_Error;
using Vorn::Z_Machine::Memory::Story_Memory;

// Builds a zero-filled image and writes a header field only when the length has room for it, so
// empty and cut-off stories can be made too. The static base goes in high byte first: $401 puts
// $04 in byte 14 and $01 in byte 15.
std::vector<std::uint8_t> Story(std::size_t length, std::uint8_t version,
                                std::uint16_t static_base) {
    std::vector<std::uint8_t> story(length, 0);
    if (length > 0)
        story[0] = version;
    if (length > 15) {
        story[14] = static_cast<std::uint8_t>(static_base >> 8);
        story[15] = static_cast<std::uint8_t>(static_base);
    }
    return story;
}

// Loads into a fresh memory, so no case depends on the one before. An empty result means that the
// story loaded, which shows up as a mismatch against an expected message.
std::string Load_Message(const std::vector<std::uint8_t>& story) {
    Story_Memory memory;
    try {
        memory.Load_Story(story);
    } catch (const Machine_Error& error) {
        EXPECT_FALSE(memory.Is_Loaded());
        return error.what();
    }
    return "";
}

TEST(Story_Loading, RefusesBadStoriesWithTheirMessages) {
    struct Case {
        std::vector<std::uint8_t> story;
        std::string message;
    };
    // Several cases sit one step past a limit: 63 bytes against a 64-byte header, a static base of
    // $401 in a story of $400 bytes, a base of 63 just inside the header, and $80000 bytes against
    // the $7FFFF allowed. Versions 0 and 9 are no known version, while 1 and 5 are known but
    // refused, hence the two different messages.
    const std::vector<Case> cases = {
        {{}, "the story is too short for a header"},
        {Story(63, 3, 63), "the story is too short for a header"},
        {Story(1024, 0, 64), "this isn't a Z-machine story"},
        {Story(1024, 9, 64), "this isn't a Z-machine story"},
        {Story(1024, 5, 64), "this is a version 5 story, and only version 3 is supported"},
        {Story(1024, 1, 64), "this is a version 1 story, and only version 3 is supported"},
        {Story(1024, 3, 0x401), "the static base $401 is outside the story"},
        {Story(1024, 3, 63), "the static base $3F is outside the story"},
        {Story(1024, 3, 0), "the static base $0 is outside the story"},
        {Story(0x80000, 3, 64), "the story is longer than $7FFFF bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load_Message(c.story), c.message) << "story of " << c.story.size() << " bytes";
}

TEST(Story_Loading, AcceptsTheSmallestStoryAndAllDynamic) {
    Story_Memory memory;
    memory.Load_Story(Story(64, 3, 64));
    EXPECT_EQ(memory.Story_Length(), 64u);
    EXPECT_EQ(memory.Dynamic_Length(), 64u);

    // A static base equal to the length is still accepted and makes the whole story writable, up
    // to its last byte at 1023. The load also replaces the story already held.
    memory.Load_Story(Story(1024, 3, 1024));
    EXPECT_EQ(memory.Dynamic_Length(), 1024u);
    memory.Write_Byte(1023, 7);
    EXPECT_EQ(memory.Read_Byte(1023), 7);
}

TEST(Story_Loading, AFailedLoadLeavesNoStory) {
    Story_Memory memory;
    memory.Load_Story(Story(1024, 3, 512));
    // The base 2000 lies past the 1024 bytes. The good story loaded before isn't kept when the new
    // one is refused, so even address 0 can't be read afterwards.
    EXPECT_THROW(memory.Load_Story(Story(1024, 3, 2000)), Machine_Error);
    EXPECT_FALSE(memory.Is_Loaded());
    EXPECT_EQ(Message_Of([&] { memory.Read_Byte(0); }), "read beyond the end of the story at $0");
}

TEST(Story_Memory_Access, ReadsStopAtTheEndOfTheStory) {
    Story_Memory memory;
    auto story = Story(1024, 3, 512);
    story[1022] = 0x12;
    story[1023] = 0x34;
    memory.Load_Story(story);
    // Words are read high byte first, so $12 and $34 give $1234. Address 1022 is the last one
    // where a whole word fits.
    EXPECT_EQ(memory.Read_Word(1022), 0x1234);
    EXPECT_EQ(memory.Read_Byte(1023), 0x34);
    // The first byte of this word is inside the story and the second is not. The message names the
    // word's own address, $3FF, and not that of the missing byte.
    EXPECT_EQ(Message_Of([&] { memory.Read_Word(1023); }),
              "read beyond the end of the story at $3FF");
    EXPECT_EQ(Message_Of([&] { memory.Read_Byte(1024); }),
              "read beyond the end of the story at $400");
    // Adding 1 to this address in 32 bits wraps to 0, so a limit check made on the sum would let
    // the read through.
    EXPECT_EQ(Message_Of([&] { memory.Read_Word(0xFFFFFFFF); }),
              "read beyond the end of the story at $FFFFFFFF");
}

TEST(Story_Memory_Access, WritesOnlyBelowTheStaticBase) {
    Story_Memory memory;
    memory.Load_Story(Story(1024, 3, 512));
    // With a static base of 512, address 511 is the last that can be written and $200 the first
    // that can't.
    memory.Write_Byte(511, 0xAA);
    EXPECT_EQ(memory.Read_Byte(511), 0xAA);
    EXPECT_EQ(Message_Of([&] { memory.Write_Byte(512, 1); }),
              "write outside dynamic memory at $200");

    // A word across the static base writes its high byte, then fails on the low one.
    EXPECT_EQ(Message_Of([&] { memory.Write_Word(511, 0x1234); }),
              "write outside dynamic memory at $200");
    // The $AA written earlier has become $12, so the failed word write isn't undone. Its message
    // names the byte that failed, unlike a word read, which names the start of the word.
    EXPECT_EQ(memory.Read_Byte(511), 0x12);
    EXPECT_EQ(memory.Read_Byte(512), 0);
    EXPECT_EQ(Message_Of([&] { memory.Write_Word(0xFFFFFFFF, 1); }),
              "write outside dynamic memory at $FFFFFFFF");
}

TEST(Story_Memory_Access, SavesRestoresAndResetsDynamicMemory) {
    Story_Memory memory;
    auto story = Story(256, 3, 128);
    story[100] = 5;
    memory.Load_Story(story);
    // Three values tell the copies apart: 5 is in the story as loaded, 6 is in the saved copy, and
    // 7 is written after the save. Restoring must give 6 and resetting must give 5.
    memory.Write_Byte(100, 6);
    std::vector<std::uint8_t> saved(memory.Dynamic_Length());
    memory.Save_Dynamic(saved);
    memory.Write_Byte(100, 7);
    memory.Restore_Dynamic(saved);
    EXPECT_EQ(memory.Read_Byte(100), 6);
    memory.Reset_Dynamic();
    EXPECT_EQ(memory.Read_Byte(100), 5);
}

TEST(Story_Checksum, SumsTheFileAsLoaded) {
    auto story = Story(256, 3, 128);
    for (std::size_t i = 64; i < story.size(); ++i)
        story[i] = static_cast<std::uint8_t>(i);
    std::uint32_t whole = 0;
    // The sum starts at 64 because the header isn't counted. That lets the steps below change the
    // length word in bytes 26 and 27 without changing the expected sums.
    for (std::size_t i = 64; i < 256; ++i)
        whole += static_cast<std::uint8_t>(i);
    std::uint32_t first_200 = 0;
    for (std::size_t i = 64; i < 200; ++i)
        first_200 += static_cast<std::uint8_t>(i);

    Story_Memory memory;
    memory.Load_Story(story);
    // A zero length word counts the whole file from byte 64.
    EXPECT_EQ(memory.Checksum(), whole);
    // The game's changes to dynamic memory, its header included, do not count.
    memory.Write_Byte(100, 0);
    // Both writes would show if the checksum read live memory: the first takes 100 off the sum,
    // and this one sets a length word that would stop the count at byte 200.
    memory.Write_Byte(27, 100);
    EXPECT_EQ(memory.Checksum(), whole);

    // A length word counts twice as many bytes.
    story[27] = 100;
    // The length word counts only as part of a loaded file, so the image is changed and loaded
    // again. Here 100 stands for 200 bytes, which leaves bytes 64 to 199 to sum.
    memory.Load_Story(story);
    EXPECT_EQ(memory.Checksum(), first_200);

    // A length below the header counts nothing.
    story[27] = 20;
    // Twice 20 is 40, which ends before the first counted byte at 64.
    memory.Load_Story(story);
    EXPECT_EQ(memory.Checksum(), 0u);

    // A length word beyond the file counts the whole file.
    story[26] = 0x01;
    story[27] = 0x00;
    // The word $0100 is 256 and stands for 512 bytes, twice what the file has, so the count must
    // stop at the file's end.
    memory.Load_Story(story);
    EXPECT_EQ(memory.Checksum(), whole);
}

TEST(Story_Images, AddressesAndNumbers) {
    EXPECT_EQ(Vorn::Z_Machine::Hex_Image(0), "$0");
    EXPECT_EQ(Vorn::Z_Machine::Hex_Image(6699), "$1A2B");
    EXPECT_EQ(Vorn::Z_Machine::Hex_Image(0x7FFFF), "$7FFFF");
    // A number that isn't negative gets a blank where the minus sign would stand. Hex images have
    // no such blank and no leading zeros.
    EXPECT_EQ(Vorn::Z_Machine::Image(5), " 5");
    EXPECT_EQ(Vorn::Z_Machine::Image(-3), "-3");
}

} // namespace
