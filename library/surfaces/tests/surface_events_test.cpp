// The surface-event ring: overwriting the oldest, taking whole events, merging pointer motion.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/surfaces/surface_events.hpp"

namespace {

using namespace Vorn::Surface_Events;

TEST(Surface_Events, AFullRingKeepsTheNewest256) {
    Event_Queue queue;
    // One event more than the ring holds: event 1 is overwritten, so the events read back below
    // start at 2.
    for (Word n = 1; n <= 257; ++n)
        Add(queue, Key_Event, n, 0, 0);
    EXPECT_EQ(Length(queue), 256u);
    // Five bytes too few for another event, filled with 0xEE so that zeroing shows.
    std::vector<std::uint8_t> buffer(256 * Event_Size + 5, 0xEE);
    EXPECT_EQ(Take(queue, buffer), std::int64_t(256 * Event_Size) - 1);
    for (Word n = 0; n < 256; ++n) {
        EXPECT_EQ(Word_At(buffer, 16 * n), Key_Event);
        EXPECT_EQ(Word_At(buffer, 16 * n + 4), n + 2);
    }
    EXPECT_EQ(Word_At(buffer, buffer.size() - 5), 0u); // the tail is zeroed too
    EXPECT_TRUE(Is_Empty(queue));
}

TEST(Surface_Events, TakeMovesOnlyWholeEvents) {
    Event_Queue queue;
    Add(queue, Resize_Event, 640, 480, 0);
    // The amount is -3 as a signed 32-bit word.
    Add(queue, Wheel_Event, 0xFFFF'FFFD, 0, 0);
    Add(queue, Close_Event, 0, 0, 0);
    std::array<std::uint8_t, 40> buffer;
    buffer.fill(0xEE);
    // 40 / 16 leaves room for two whole events, whose last byte is at index 31; the close event
    // stays queued.
    EXPECT_EQ(Take(queue, buffer), 31);
    EXPECT_EQ(Word_At(buffer, 0), Resize_Event);
    EXPECT_EQ(Word_At(buffer, 4), 640u);
    EXPECT_EQ(Word_At(buffer, 8), 480u);
    EXPECT_EQ(Word_At(buffer, 20), 0xFFFF'FFFDu);
    for (std::size_t i = 32; i < 40; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(Length(queue), 1u);

    // One byte short of an event: the buffer is still zeroed, but the queue keeps its event.
    std::array<std::uint8_t, 15> small;
    small.fill(0xEE);
    EXPECT_EQ(Take(queue, small), -1);
    for (auto byte : small)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(Take(queue, std::span<std::uint8_t>{}), -1);
    EXPECT_EQ(Length(queue), 1u);
}

TEST(Surface_Events, PointerMotionMergesWhileTheButtonsStay) {
    Event_Queue queue;
    Add_Pointer(queue, 1, 2, 0);
    Add_Pointer(queue, 3, 4, 0);
    EXPECT_EQ(Length(queue), 1u);
    Add_Pointer(queue, 5, 6, 1); // a button went down: a new event
    EXPECT_EQ(Length(queue), 2u);
    Add(queue, Key_Event, 'a', 0, 0);
    // The buttons match those of the pointer event before the key, but merging looks at the newest
    // event alone, so the motion stays in order after the key.
    Add_Pointer(queue, 7, 8, 1); // the newest is a key event: appended
    EXPECT_EQ(Length(queue), 4u);

    std::array<std::uint8_t, 64> buffer{};
    // An assertion that ends the test, since the comparisons below mean nothing unless all four
    // events came out.
    ASSERT_EQ(Take(queue, buffer), 63);
    const Word expected[4][4] = {{Pointer_Event, 3, 4, 0},
                                 {Pointer_Event, 5, 6, 1},
                                 {Key_Event, 'a', 0, 0},
                                 {Pointer_Event, 7, 8, 1}};
    for (int e = 0; e < 4; ++e)
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(Word_At(buffer, 16 * e + 4 * w), expected[e][w]) << e << ' ' << w;
}

TEST(Surface_Events, APointerEventOnAFullRingDropsTheOldest) {
    Event_Queue queue;
    for (Word n = 1; n <= 256; ++n)
        Add(queue, Key_Event, n, 0, 0);
    // Key event 1 makes way for the pointer event, so the first event taken carries 2.
    Add_Pointer(queue, 9, 9, 0);
    EXPECT_EQ(Length(queue), 256u);
    std::array<std::uint8_t, 16> first{};
    Take(queue, first);
    EXPECT_EQ(Word_At(first, 4), 2u);
    // 255 events are still queued here, so Clear has something to drop.
    Clear(queue);
    EXPECT_TRUE(Is_Empty(queue));
}

TEST(Surface_Events, WordAtReadsLittleEndianInsideTheBufferOnly) {
    const std::array<std::uint8_t, 6> bytes = {0x01, 0x00, 0x00, 0x00, 0x78, 0x56};
    EXPECT_EQ(Word_At(bytes, 0), 1u);
    // Bytes 2 to 5 are 00 00 78 56, lowest first. The position need not be a multiple of four.
    EXPECT_EQ(Word_At(bytes, 2), 0x5678'0000u);
    // The last position that leaves four bytes in a buffer of six is 2.
    EXPECT_THROW(Word_At(bytes, 3), Vorn::Program_Error);
    EXPECT_THROW(Word_At(std::span<const std::uint8_t>(bytes.data(), 3), 0), Vorn::Program_Error);
    // Adding 4 to this position would wrap round to 3, so a check written as a sum would let it
    // through.
    EXPECT_THROW(Word_At(bytes, UINT64_MAX), Vorn::Program_Error);
}

} // namespace
