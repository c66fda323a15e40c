// Vorn.Surface_Events: the 16-byte events a screen surface reports (keys, pointer motion,
// resizes, wheel turns, close requests), the ring of 256 in which a surface server keeps those
// its client has not read, and the reading of events out of the buffer they travel in. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Vorn::Surface_Events {

using Word = std::uint32_t;

constexpr Word Key_Event = 1;     // word 1 the key code, word 2 the modifiers
constexpr Word Pointer_Event = 2; // words 1 and 2 the position, word 3 the buttons
constexpr Word Resize_Event = 4;  // words 1 and 2 the new width and height in pixels
constexpr Word Wheel_Event = 5;   // word 1 the signed amount
constexpr Word Close_Event = 6;

constexpr std::size_t Event_Size = 16;
constexpr std::size_t Queue_Size = 256;

// Four little-endian words on the wire: the kind, then three by kind.
using Event = std::array<Word, 4>;

// A ring of the newest 256 events; a new queue is empty and all zero.
struct Event_Queue {
    std::array<Event, Queue_Size> Events{};
    std::size_t First = 0; // the oldest event
    std::size_t Count = 0;
};

// Appends the event; a full queue loses its oldest.
void Add(Event_Queue& queue, Word kind, Word word_1, Word word_2, Word word_3);
// Appends a pointer event, or only moves the newest event when that is a pointer event with
// the same buttons.
void Add_Pointer(Event_Queue& queue, Word x, Word y, Word buttons);
void Clear(Event_Queue& queue);
bool Is_Empty(const Event_Queue& queue);
std::size_t Length(const Event_Queue& queue);
// Zeroes the buffer, moves into it as many of the oldest events as fit whole and returns the
// index of the last byte written (-1 when none).
std::int64_t Take(Event_Queue& queue, std::span<std::uint8_t> buffer);
// The little-endian word at position .. position + 3; precondition: those bytes lie in the
// buffer (Program_Error otherwise).
Word Word_At(std::span<const std::uint8_t> buffer, std::uint64_t position);

} // namespace Vorn::Surface_Events
