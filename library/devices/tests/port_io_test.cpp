// Port input and output against the fake kernel entry: the records each operation sends, how
// batches and blocks are cut into invocations, failed invocations, and the range checks that
// only the normal build makes. Built twice, once as each build.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "library/devices/port_io.hpp"
#include "library/kernel/invocation.hpp"
#include "platform/entry/fake_entry.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/kernel/errors.hpp"
#define PORT_SUITE Port_IO
#else
#define PORT_SUITE Port_IO_Boot
#endif

namespace {

namespace Port = Vorn::Devices::Port_IO;
namespace Fake = Vorn::Fake_Entry;
namespace Inv = Vorn::Invocation;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

constexpr Port::Cap Port_Cap = 4;
constexpr std::uint32_t Request_Error = 5;

std::vector<Word> Words_Of(const Invocation_Record& record) {
    std::vector<Word> words;
    Inv::For_Each_Sent_Word(record, [&](Word word) { words.push_back(word); });
    return words;
}

class PORT_SUITE : public testing::Test {
  protected:
    void SetUp() override { Fake::Reset(); }
    void TearDown() override { Fake::Reset(); }

    const std::vector<Fake::Entry>& Entries() const { return Fake::Entries(); }
};

TEST_F(PORT_SUITE, EachSingleTransferSendsOneFreshRecord) {
    struct Case {
        const char* What;
        std::function<std::uint64_t()> Run; // the value read, or the error of a write
        Word Reply;                         // reply word 0
        Word Control;
        std::vector<Word> Words;
        std::uint64_t Value;
    };
    const std::vector<Case> cases{
        {"In_8 at 0", [] { return Port::In_8(Port_Cap, 0).Value_Read; }, 0xEF, 0x690, {0}, 0xEF},
        {"In_16", [] { return Port::In_16(Port_Cap).Value_Read; }, 0xBEEF, 0x494, {}, 0xBEEF},
        {"In_16 at 3",
         [] { return Port::In_16(Port_Cap, 3).Value_Read; },
         0xBEEF,
         0x694,
         {3},
         0xBEEF},
        {"In_32",
         [] { return Port::In_32(Port_Cap).Value_Read; },
         0xDEADBEEF,
         0x494,
         {},
         0xDEADBEEF},
        {"In_32 at 2",
         [] { return Port::In_32(Port_Cap, 2).Value_Read; },
         0xDEADBEEF,
         0x694,
         {2},
         0xDEADBEEF},
        {"Out_8", [] { return Port::Out_8(Port_Cap, 0x5A).Error; }, 0, 0x390, {0x5A}, 0},
        {"Out_8 at 1", [] { return Port::Out_8(Port_Cap, 1, 0x5A).Error; }, 0, 0x290, {0x5A01}, 0},
        {"Out_16", [] { return Port::Out_16(Port_Cap, 0xABCD).Error; }, 0, 0x294, {0xABCD}, 0},
        {"Out_16 at 2",
         [] { return Port::Out_16(Port_Cap, 2, 0xABCD).Error; },
         0,
         0x294,
         {0x00ABCD02},
         0},
        {"Out_32",
         [] { return Port::Out_32(Port_Cap, 0x12345678).Error; },
         0,
         0x290,
         {0x12345678},
         0},
        {"Out_32 at 4",
         [] { return Port::Out_32(Port_Cap, 4, 0x12345678).Error; },
         0,
         0x80294,
         {0xFFFFFF04, 0x12345678, 0, 0, 0},
         0},
    };
    for (const Case& c : cases) {
        Fake::Reset();
        Fake::Queue({.Words = {c.Reply}});
        EXPECT_EQ(c.Run(), c.Value) << c.What;
        ASSERT_EQ(Entries().size(), 1u) << c.What;
        const Invocation_Record& sent = Entries()[0].Record;
        EXPECT_EQ(sent.Control, c.Control) << c.What;
        EXPECT_EQ(Words_Of(sent), c.Words) << c.What;
        EXPECT_EQ(sent.Capability, Port_Cap) << c.What;
        EXPECT_EQ(sent.Reply_Cap, 0u) << c.What;
        EXPECT_EQ(sent.Endpoint(), 0u) << c.What;
        EXPECT_EQ(sent.Identifier, 0u) << c.What;
    }
}

TEST_F(PORT_SUITE, BatchesGoEightTransfersToAnInvocation) {
    std::array<Port::Port_Write, 9> writes{};
    for (std::size_t i = 0; i < writes.size(); ++i)
        writes[i] = {static_cast<Port::Port_Offset>(i % 2), static_cast<std::uint8_t>(0x10 + i)};
    EXPECT_TRUE(Port::Out_8(Port_Cap, writes).Ok());
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Entries()[0].Record.Control, 0x290u | (7u << 17));
    EXPECT_EQ(Words_Of(Entries()[0].Record),
              (std::vector<Word>{0x1000, 0x1101, 0x1200, 0x1301, 0x1400, 0x1501, 0x1600, 0x1701}));
    EXPECT_EQ(Entries()[1].Record.Control, 0x290u);
    EXPECT_EQ(Words_Of(Entries()[1].Record), (std::vector<Word>{0x1800}));

    // The cursor update of the VGA screen: four writes, one kernel entry.
    Fake::Reset();
    const std::array<Port::Port_Write, 4> cursor{{{0, 14}, {1, 0x07}, {0, 15}, {1, 0xD0}}};
    Port::Out_8(Port_Cap, cursor);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Words_Of(Entries()[0].Record), (std::vector<Word>{0x0E00, 0x0701, 0x0F00, 0xD001}));

    Fake::Reset();
    const std::array<std::uint16_t, 3> values{0x1111, 0x2222, 0xFFFF};
    Port::Out_16(Port_Cap, values);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].Record.Control, 0x294u | (2u << 17));
    EXPECT_EQ(Words_Of(Entries()[0].Record), (std::vector<Word>{0x1111, 0x2222, 0xFFFF}));

    // Reads ask for the piece's count and send nothing.
    Fake::Reset();
    Fake::Queue({.Words = {1, 2, 3, 4, 5, 6, 7, 8}});
    Fake::Queue({.Words = {9, 10, 11}});
    std::array<std::uint16_t, 11> read{};
    const auto got = Port::In_16(Port_Cap, read);
    EXPECT_TRUE(got.Ok());
    EXPECT_EQ(got.Value_Read, 11u);
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Entries()[0].Record.Control, 0x494u | (7u << 20));
    EXPECT_EQ(Entries()[1].Record.Control, 0x494u | (2u << 20));
    EXPECT_EQ(read, (std::array<std::uint16_t, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // Empty batches make no invocation.
    Fake::Reset();
    Port::Out_8(Port_Cap, std::span<const Port::Port_Write>{});
    Port::Out_16(Port_Cap, std::span<const std::uint16_t>{});
    EXPECT_EQ(Port::In_16(Port_Cap, std::span<std::uint16_t>{}).Value_Read, 0u);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PORT_SUITE, BlocksMoveInPiecesOf4096Bytes) {
    std::vector<std::uint8_t> area(10000);
    for (std::size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<std::uint8_t>(i * 7);
    const auto sent = Port::Out_Buffer(Port_Cap, area.data(), 10000);
    EXPECT_TRUE(sent.Ok());
    ASSERT_EQ(Entries().size(), 3u);
    const std::array<Word, 3> pieces{4096, 4096, 1808};
    for (std::size_t i = 0; i < 3; ++i) {
        const Invocation_Record& record = Entries()[i].Record;
        EXPECT_EQ(record.Control, 0x94u | Inv::Flag_Bit(Invocation_Flag::SEND_BUFFER)) << i;
        EXPECT_EQ(record.Buffer_Length, pieces[i]) << i;
        EXPECT_EQ(record.Buffer_Address,
                  static_cast<Word>(reinterpret_cast<std::uintptr_t>(area.data()) + 4096 * i));
        EXPECT_EQ(Entries()[i].Buffer,
                  std::vector<std::uint8_t>(area.begin() + 4096 * i,
                                            area.begin() + 4096 * i + pieces[i]));
    }

    Fake::Reset();
    std::vector<std::uint8_t> target(10000);
    Fake::Queue({.Buffer = std::vector<std::uint8_t>(4096, 0xA1)});
    Fake::Queue({.Buffer = std::vector<std::uint8_t>(4096, 0xA2)});
    Fake::Queue({.Buffer = std::vector<std::uint8_t>(1808, 0xA3)});
    const auto read = Port::In_Buffer(Port_Cap, target.data(), 10000);
    EXPECT_TRUE(read.Ok());
    EXPECT_EQ(read.Value_Read, 10000u);
    ASSERT_EQ(Entries().size(), 3u);
    EXPECT_EQ(Entries()[2].Record.Control, 0x94u | Inv::Flag_Bit(Invocation_Flag::SEND_BUFFER) |
                                               Inv::Flag_Bit(Invocation_Flag::WRITABLE_BUFFER));
    EXPECT_EQ(Entries()[2].Record.Buffer_Length, 1808u);
    EXPECT_EQ(target[0], 0xA1);
    EXPECT_EQ(target[4096], 0xA2);
    EXPECT_EQ(target[9999], 0xA3);

    Fake::Reset();
    EXPECT_TRUE(Port::In_Buffer(Port_Cap, target.data(), 0).Ok());
    EXPECT_TRUE(Port::Out_Buffer(Port_Cap, area.data(), 0).Ok());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PORT_SUITE, AFailedInvocationIsReportedAndEndsTheTransfer) {
    // A failed read gives 0, not the word left in the record.
    Fake::Queue({.Words = {0x99}, .Error = Request_Error});
    const auto byte = Port::In_8(Port_Cap, 7);
    EXPECT_EQ(byte.Error, Request_Error);
    EXPECT_EQ(byte.Value_Read, 0);
    Fake::Queue({.Words = {0x1FFFF}, .Error = Request_Error}); // not a range error either
    EXPECT_EQ(Port::In_16(Port_Cap).Value_Read, 0);

    Fake::Reset();
    Fake::Queue({.Error = Request_Error});
    EXPECT_EQ(Port::Out_16(Port_Cap, 2, 1).Error, Request_Error);
    Fake::Queue({.Error = Request_Error});
    EXPECT_EQ(Port::Out_8(Port_Cap, 1).Error, Request_Error);

    Fake::Reset();
    Fake::Queue_Empty();
    Fake::Queue({.Error = Request_Error});
    std::array<Port::Port_Write, 20> writes{};
    EXPECT_EQ(Port::Out_8(Port_Cap, writes).Error, Request_Error);
    EXPECT_EQ(Entries().size(), 2u);

    Fake::Reset();
    Fake::Queue({.Words = {1, 2, 3, 4, 5, 6, 7, 8}});
    Fake::Queue({.Error = Request_Error});
    std::array<std::uint16_t, 12> values{};
    const auto read = Port::In_16(Port_Cap, values);
    EXPECT_EQ(read.Error, Request_Error);
    EXPECT_EQ(read.Value_Read, 8u);

    Fake::Reset();
    Fake::Queue_Empty();
    Fake::Queue({.Error = Request_Error});
    std::vector<std::uint8_t> area(10000);
    const auto block = Port::In_Buffer(Port_Cap, area.data(), 10000);
    EXPECT_EQ(block.Error, Request_Error);
    EXPECT_EQ(block.Value_Read, 4096u);
    EXPECT_EQ(Entries().size(), 2u);
}

#ifndef VORN_BOOT_BUILD
TEST_F(PORT_SUITE, ValuesWiderThanTheOperationAndBadLengthsAreRangeErrors) {
    Fake::Queue({.Words = {300}});
    EXPECT_THROW(Port::In_8(Port_Cap, 0), Vorn::Range_Error);
    Fake::Queue({.Words = {0x10000}});
    EXPECT_THROW(Port::In_16(Port_Cap, 1), Vorn::Range_Error);
    Fake::Queue({.Words = {1, 0x10000}});
    std::array<std::uint16_t, 2> values{};
    EXPECT_THROW(Port::In_16(Port_Cap, values), Vorn::Range_Error);

    Fake::Reset();
    std::array<std::uint8_t, 16> area{};
    EXPECT_THROW(Port::In_Buffer(Port_Cap, area.data(), -1), Vorn::Range_Error);
    EXPECT_THROW(Port::Out_Buffer(Port_Cap, area.data(), -1), Vorn::Range_Error);
    const auto top = reinterpret_cast<void*>(std::uintptr_t{UINTPTR_MAX - 15});
    EXPECT_THROW(Port::In_Buffer(Port_Cap, top, 17), Vorn::Range_Error);
    EXPECT_TRUE(Entries().empty());
}
#else
TEST_F(PORT_SUITE, ValuesAreCutToTheOperationAndBadLengthsMoveNothing) {
    Fake::Queue({.Words = {300}});
    EXPECT_EQ(Port::In_8(Port_Cap, 0).Value_Read, 44);
    Fake::Queue({.Words = {0x1ABCD}});
    EXPECT_EQ(Port::In_16(Port_Cap, 1).Value_Read, 0xABCD);
    Fake::Queue({.Words = {1, 0x10002}});
    std::array<std::uint16_t, 2> values{};
    Port::In_16(Port_Cap, values);
    EXPECT_EQ(values, (std::array<std::uint16_t, 2>{1, 2}));

    Fake::Reset();
    std::array<std::uint8_t, 16> area{};
    EXPECT_EQ(Port::In_Buffer(Port_Cap, area.data(), -1).Value_Read, 0u);
    EXPECT_TRUE(Port::Out_Buffer(Port_Cap, area.data(), -1).Ok());
    EXPECT_TRUE(Entries().empty());
}
#endif

} // namespace
