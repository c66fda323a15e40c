// Pelmar.Events: the records of a surface's event stream as the surface console and the window
// terminal take them: 16 bytes each, four little-endian words (the kind, then three by kind),
// only records that lie wholly inside what a read returned, and the reading of one signal's
// run of them. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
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
// Reads of one signal's run: the surface's ring holds 256 events, so a surface that keeps
// answering past this many reads is not draining, and the rest waits for the next signal.
constexpr int Most_Event_Reads = 64;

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

// One signal's run of the surface's events: batches read (read fills the span and answers the
// bytes it put there) until one is empty or fails, or Most_Event_Reads were made, each whole
// record handed to take. A record whose handling fails loses no other record.
template <typename Read, typename Take> void Take_Events(Read&& read, Take&& take) {
    std::array<std::uint8_t, Batch_Size> buffer{};
    for (int reads = 0; reads < Most_Event_Reads; ++reads) {
        std::size_t count = 0;
        try {
            count = read(std::span<std::uint8_t>(buffer));
        } catch (const std::exception&) {
            break;
        }
        if (count == 0)
            break;
        const std::size_t records = Whole_Records(buffer, count);
        for (std::size_t i = 0; i < records; ++i) {
            try {
                take(Record_At(buffer, i));
            } catch (const std::exception&) {
            }
        }
    }
}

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
