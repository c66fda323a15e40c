// The records of a surface's event stream as the consoles take them: whole records only, keys
// inside the key type, the display toggle, and the pointer and wheel trace lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "programs/pelmar/pelmar_events.hpp"

namespace {

namespace Events = Vorn::Pelmar::Events;
using Vorn::Keys::Key;

// Lays each word out lowest byte first, 16 bytes to a record: {2, 12, 7, 1} begins 02 00 00 00 0C
// 00 00 00.
std::vector<std::uint8_t> Bytes_Of(const std::vector<std::array<std::uint32_t, 4>>& records) {
    std::vector<std::uint8_t> bytes;
    for (const auto& record : records)
        for (const std::uint32_t word : record)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    return bytes;
}

TEST(Surface_Event_Records, OnlyWholeRecordsAreTaken) {
    const std::vector<std::uint8_t> bytes = Bytes_Of({{1, 'a', 0, 0}, {2, 12, 7, 1}, {4, 0, 0, 0}});
    // The buffer holds 48 bytes. A count of 40 covers two records and drops the 8 bytes left over;
    // 15 is one byte short of a record.
    EXPECT_EQ(Events::Whole_Records(bytes, 40), 2u);
    EXPECT_EQ(Events::Whole_Records(bytes, 15), 0u);
    EXPECT_EQ(Events::Whole_Records(bytes, 1000), 3u) << "a count past the buffer is cut";
    // Indexes count from 0, so this reads bytes 16 to 31.
    const Events::Record second = Events::Record_At(bytes, 1);
    EXPECT_EQ(second.Kind, 2u);
    EXPECT_EQ(second.Word_1, 12u);
    EXPECT_EQ(second.Word_2, 7u);
    EXPECT_EQ(second.Word_3, 1u);
}

TEST(Surface_Event_Records, KeysOutsideTheKeyTypeAreNone) {
    struct Case {
        std::uint32_t Code, Modifiers;
        std::optional<Key> Expected;
    };
    // The pairs sit on the limits: code 0x1100FF passes and 0x110100 doesn't; modifiers 7 pass and
    // 8 doesn't. Modifiers too large are refused, not masked, unlike the code's top byte.
    const std::vector<Case> cases = {
        {'a', 0, Key{'a', 0}},
        {0x1100FF, 7, Key{0x1100FF, 7}},
        {0x110100, 0, std::nullopt},
        {0xFFFFFF, 0, std::nullopt},
        // Bits 24 to 31 of the code word are not the code's.
        {0x7F000041, 1, Key{0x41, 1}},
        {'a', 8, std::nullopt},
        {'a', 0xFFFFFFFF, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(Events::Key_Of({1, c.Code, c.Modifiers, 0}), c.Expected);
    }
}

TEST(Surface_Event_Records, CtrlAltDIsTheDisplayToggle) {
    // 0x04 is the control character for Ctrl+D, so the toggle must be known by it as well as by
    // either letter.
    for (const std::uint32_t code : {0x04u, std::uint32_t{'D'}, std::uint32_t{'d'}})
        EXPECT_TRUE(Events::Is_Display_Toggle({code, 6})) << code;
    // 7 contains both bits of 6, so the modifiers have to match exactly; testing only that those
    // bits are set would fail here.
    EXPECT_FALSE(Events::Is_Display_Toggle({'d', 7})) << "Shift too";
    EXPECT_FALSE(Events::Is_Display_Toggle({'d', 2}));
    EXPECT_FALSE(Events::Is_Display_Toggle({'e', 6}));
}

TEST(Surface_Event_Records, PointerAndWheelTraceLines) {
    const std::string pointer = Events::Pointer_Line({2, 12, 7, 1});
    EXPECT_EQ(pointer, "pointer: 12 7 1");
    // Nine characters for "pointer: " and six for "12 7 1".
    EXPECT_EQ(pointer.size(), 15u);
    // Pointer words print unsigned, while the wheel's word is read as signed: 0xFFFFFFFE comes out
    // as -2.
    EXPECT_EQ(Events::Pointer_Line({2, 0xFFFFFFFF, 0, 0}), "pointer: 4294967295 0 0");
    EXPECT_EQ(Events::Wheel_Line({5, static_cast<std::uint32_t>(-2), 0, 0}), "wheel: -2");
    EXPECT_EQ(Events::Wheel_Line({5, 3, 0, 0}), "wheel: 3");
}

} // namespace
