// The boot build of the system-call layer and the port input unit: no exceptions, counts kept
// modulo the record's fields, every failure left in the record or the result.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library/devices/port_io.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/entry/fake_entry.hpp"

#ifndef VORN_BOOT_BUILD
#error "this test is compiled as the boot build"
#endif

namespace {

namespace SC = Vorn::System_Calls;
namespace Fake = Vorn::Fake_Entry;
namespace Port = Vorn::Devices::Port_IO;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr std::uint32_t Code(Error_Kind e) {
    return static_cast<std::uint32_t>(e);
}

// Runs each test on a freshly reset fake kernel, with a 4096-byte invoke buffer placed 16 bytes
// into a larger array so that a write past either end can be seen.
class Boot_Build : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake::Reset();
        memory.fill(0xEE);
        // The invoke buffer sits between guard bytes.
        SC::Use_Buffer(memory.data() + 16, 4096);
    }
    void TearDown() override {
        // The buffer is a member of the fixture, so its registration has to end before the fixture
        // does.
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }
    bool Guards_Intact() const {
        // One index walks both guards: bytes 0 to 15 in front of the buffer and bytes 4112 to 4127
        // behind it.
        for (std::size_t i = 0; i < 16; ++i)
            if (memory[i] != 0xEE || memory[16 + 4096 + i] != 0xEE)
                return false;
        return true;
    }
    std::array<std::uint8_t, 4096 + 32> memory{};
};

// The full build raises Range_Error for these same three arguments; here the value is cut to fit
// and the record stays free of errors.
TEST_F(Boot_Build, CountsAreKeptModuloTheirFields) {
    Invocation_Record r;
    SC::Initialize_Send(r, 1);
    SC::Receive_Words(r, 9);
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(r, Invocation_Flag::RECV_WORDS));
    // The field holds the index of the last word in 3 bits: 9 words give index 8, and 8 modulo 8
    // is 0, which asks for one word.
    EXPECT_EQ(Vorn::Invocation::Last_Recv_Word(r), 0);
    SC::Receive_Caps(r, 5);
    // The cap index has 2 bits: 5 caps give index 4, which is kept as 0.
    EXPECT_EQ(Vorn::Invocation::Last_Recv_Cap(r), 0);
    SC::Send_Storage_Offset(r, -1);
    EXPECT_EQ(r.Data[0], 0xFFFFFFFFu);
    EXPECT_FALSE(Vorn::Invocation::Failed(r));
}

// A local error has to show in the record itself, since nothing is thrown; the empty entry list at
// the end covers all three attempts.
TEST_F(Boot_Build, LocalErrorsStillSkipTheKernel) {
    Invocation_Record r;
    SC::Initialize_Send(r, 1);
    for (Word w = 0; w < 9; ++w)
        SC::Send_Word(r, w);
    SC::Invoke_Capability(r);
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), Code(Error_Kind::TOO_MANY_WORDS));

    std::array<Word, 9> nine{};
    // With no record of the caller's to mark, the error comes back in the returned one.
    auto reply = SC::Invoke_Blocking_Send(3, nine);
    EXPECT_EQ(Vorn::Invocation::Error_Code(reply), Code(Error_Kind::TOO_MANY_WORDS));
    std::array<Cap, 5> five{};
    reply = SC::Invoke_Blocking_Send(3, {}, five);
    EXPECT_EQ(Vorn::Invocation::Error_Code(reply), Code(Error_Kind::TOO_MANY_CAPABILITIES));
    EXPECT_TRUE(Fake::Entries().empty());
}

// Tries one byte too many, then a far larger array, then an exact fit. Initialize_Send between the
// attempts clears the error left by the one before.
TEST_F(Boot_Build, OversizedTextOrArrayIsRefusedInPlace) {
    Invocation_Record r;
    SC::Initialize_Send(r, 1);
    SC::Send_Text(r, std::string(4097, 'x'));
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), Code(Error_Kind::BUFFER_TOO_SMALL));
    SC::Initialize_Send(r, 1);
    std::vector<std::uint8_t> big(5000, 1);
    SC::Send_Storage_Array(r, big, false);
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), Code(Error_Kind::BUFFER_TOO_SMALL));
    EXPECT_TRUE(Guards_Intact());
    SC::Initialize_Send(r, 1);
    // 4096 bytes fill the buffer up to the byte before the upper guard, so an off-by-one in the
    // limit or the copy would show here.
    SC::Send_Text(r, std::string(4096, 'y'));
    EXPECT_FALSE(Vorn::Invocation::Failed(r));
    EXPECT_EQ(r.Buffer_Length, 4096u);
    EXPECT_TRUE(Guards_Intact());
}

TEST_F(Boot_Build, CapsStillTravelInContinuedParts) {
    std::array<Cap, 8> caps{1, 2, 3, 4, 5, 6, 7, 8};
    Invocation_Record r;
    SC::Initialize_Send(r, 2);
    SC::Send_Caps(r, caps);
    ASSERT_EQ(Fake::Entries().size(), 1u);
    // 0x190 is the plain send; bit 11 says caps are sent, bit 13 marks the part as continued, and
    // 3 at bit 23 is the last cap index, so four caps.
    EXPECT_EQ(Fake::Entries()[0].Record.Control, 0x1802990u);
    EXPECT_EQ(Vorn::Invocation::Sent_Cap_Count(r), 4);
    // Caps 1 to 4 have gone out; 5 to 8 wait in the caller's record, which is not invoked here.
    EXPECT_EQ(r.Caps[0], 5u);
}

// Replies wider than the port are cut without an error: 0x1234 becomes the byte 0x34 and 0x12345
// the word 0x2345.
TEST_F(Boot_Build, ByteAndWordReadsAreCutToTheirWidth) {
    Fake::Queue({.Words = {0x1234}});
    Fake::Queue({.Words = {0x12345}});
    Fake::Queue({.Words = {0xBEEF}});
    auto byte = Port::Read_Byte(6, 4);
    EXPECT_TRUE(byte.Ok());
    EXPECT_EQ(byte.Value_Read, 0x34u);
    EXPECT_EQ(Port::Read_Word_16(6).Value_Read, 0x2345u);
    EXPECT_EQ(Port::Read_Word_16(6, 2).Value_Read, 0xBEEFu);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Record.Control, 0x690u);
    EXPECT_EQ(entries[0].Record.Data[0], 4u);
    EXPECT_EQ(entries[0].Record.Capability, 6u);
    // Without a second argument no word is sent, so bit 9 is clear; 0x694 below is the same
    // request with that bit set and the argument in data word 0.
    EXPECT_EQ(entries[1].Record.Control, 0x494u);
    EXPECT_EQ(entries[2].Record.Control, 0x694u);
    EXPECT_EQ(entries[2].Record.Data[0], 2u);

    Fake::Queue({.Error = Code(Error_Kind::NO_ACCESS)});
    EXPECT_EQ(Port::Read_Byte(6, 0).Error, Code(Error_Kind::NO_ACCESS));
}

// Each reply word has bits above the low 16, so the stored values also show the cut: 0x20001 ends
// up as 1.
TEST_F(Boot_Build, ArrayReadsTakeEightValuesAtATime) {
    for (Word base : {0x10000u, 0x20000u, 0x30000u}) {
        Fake::Reply reply;
        for (Word i = 0; i < 8; ++i)
            reply.Words.push_back(base + i);
        Fake::Queue(reply);
    }
    std::array<std::uint16_t, 20> values{};
    auto result = Port::Read_Words_16(7, values);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.Value_Read, 20u);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    // 20 values are asked for as 8, 8 and 4, and the field holds the last index, not the count.
    // The third reply still brings eight words, of which four are wanted.
    const int lasts[] = {7, 7, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].Record.Control & 0xFFFFu, 0x494u);
        EXPECT_EQ(Vorn::Invocation::Last_Recv_Word(entries[i].Record), lasts[i]);
    }
    EXPECT_EQ(values[0], 0u);
    // Element 9 is word 1 of the second reply, and element 19 is word 3 of the third.
    EXPECT_EQ(values[9], 1u);
    EXPECT_EQ(values[19], 3u);
}

TEST_F(Boot_Build, BlockReadsGoInPiecesOf4096) {
    std::vector<std::uint8_t> area(10000, 0);
    for (std::uint8_t fill : {0xA1, 0xA2, 0xA3})
        Fake::Queue({.Buffer = std::vector<std::uint8_t>(4096, fill)});
    auto result = Port::Read_Block(8, area);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.Value_Read, 10000u);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    // 10000 is 4096 + 4096 + 1808; the last request must name the shorter length to stay inside
    // the area.
    const Word lengths[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        const auto& record = entries[i].Record;
        EXPECT_EQ(record.Capability, 8u);
        EXPECT_EQ(record.Control & 0x7FFFu, 0x97u); // SEND, BLOCK, NO_TRACE, writable buffer
        EXPECT_EQ(record.Buffer_Length, lengths[i]);
        // Each piece is received straight into the caller's area at its own offset, not through
        // the invoke buffer.
        EXPECT_EQ(record.Buffer_Address,
                  static_cast<Word>(reinterpret_cast<std::uintptr_t>(area.data() + 4096 * i)));
    }
    EXPECT_EQ(area[0], 0xA1u);
    EXPECT_EQ(area[4096], 0xA2u);
    // Byte 9999 is offset 1807 of the third piece, the last one it covers.
    EXPECT_EQ(area[9999], 0xA3u);

    // An empty area reads nothing.
    Fake::Reset();
    EXPECT_TRUE(Port::Read_Block(8, {}).Ok());
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Boot_Build, BlockReadStopsAtTheFirstFailedPiece) {
    std::vector<std::uint8_t> area(10000, 0);
    // An empty reply is a success, and its piece counts in full.
    Fake::Queue({});
    Fake::Queue({.Error = Code(Error_Kind::CLOSED)});
    auto result = Port::Read_Block(8, area);
    EXPECT_EQ(result.Error, Code(Error_Kind::CLOSED));
    // Only the piece before the failure is counted, and the third piece is not asked for.
    EXPECT_EQ(result.Value_Read, 4096u);
    EXPECT_EQ(Fake::Entries().size(), 2u);

    Fake::Reset();
    std::array<std::uint16_t, 20> values{};
    Fake::Queue({.Words = {1, 2, 3, 4, 5, 6, 7, 8}});
    Fake::Queue({.Error = 99}); // wider than the field: kept as the 5 bits that came
    auto words = Port::Read_Words_16(7, values);
    // 99 is 64 + 32 + 3, so 3 is left in the 5 bits.
    EXPECT_EQ(words.Error, 99u & 31u);
    EXPECT_EQ(words.Value_Read, 8u);
    EXPECT_EQ(Fake::Entries().size(), 2u);
}

} // namespace
