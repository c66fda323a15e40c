// Pelmar.Events: the records of a surface's event stream as the surface console and the window
// terminal take them: 16 bytes each, four little-endian words (the kind, then three by kind),
// only records that lie wholly inside what a read returned. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "library/console/keys.hpp"
#include "library/surfaces/surface_events.hpp"

namespace Vorn::Pelmar::Events {

using Surface_Events::Word;

constexpr std::size_t Record_Size = Surface_Events::Event_Size;
// One read takes at most this many records.
constexpr std::size_t Batch_Records = 16;
constexpr std::size_t Batch_Size = Batch_Records * Record_Size;

struct Record {
    Word Kind = 0;
    Word Word_1 = 0;
    Word Word_2 = 0;
    Word Word_3 = 0;
};

// The count of whole records in the first count bytes of the buffer (count beyond the buffer
// counts as its size).
std::size_t Whole_Records(std::span<const std::uint8_t> buffer, std::size_t count);
// Record i of the buffer; precondition: i < Whole_Records (the bytes are there).
Record Record_At(std::span<const std::uint8_t> buffer, std::size_t i);

// The key of a key record, when it is one the key type holds: the code is bits 0 to 23 of word
// 1 and the modifiers word 2. A code above 16#1100FF# or a modifiers word above 7 gives none:
// such a record comes from no keyboard, and the line discipline would refuse it.
std::optional<Keys::Key> Key_Of(const Record& record);

// Ctrl+Alt+D (modifiers exactly Control and Alt, the code 4, 'D' or 'd'): the surface
// console's switch to and from the display server.
bool Is_Display_Toggle(Keys::Key key);

// The trace lines of pointer and wheel records: "pointer: X Y BUTTONS" in unsigned decimal,
// "wheel: N" with N the signed count of word 1.
std::string Pointer_Line(const Record& record);
std::string Wheel_Line(const Record& record);

} // namespace Vorn::Pelmar::Events
