// Vorn.Surface_Events: the event ring.
#include "library/surfaces/surface_events.hpp"

#include <algorithm>

#include "library/runtime/contracts.hpp"

namespace Vorn::Surface_Events {

namespace {

// Needs a queue that isn't empty, which the caller checks first. With First 250 and Count 10 the
// newest event is in slot 259 % 256 = 3.
std::size_t Newest(const Event_Queue& queue) {
    return (queue.First + queue.Count - 1) % Queue_Size;
}

void Put_Word(std::span<std::uint8_t> bytes, std::size_t at, Word word) {
    for (std::size_t index = 0; index < 4; ++index)
        bytes[at + index] = static_cast<std::uint8_t>(word >> (8 * index));
}

} // namespace

void Add(Event_Queue& queue, Word kind, Word word_1, Word word_2, Word word_3) {
    const Event event = {kind, word_1, word_2, word_3};
    // In a full ring the oldest event's slot is also the one after the newest. Overwriting it and
    // moving First on makes it the newest, and Count stays at 256.
    if (queue.Count == Queue_Size) {
        queue.Events[queue.First] = event;
        queue.First = (queue.First + 1) % Queue_Size;
        return;
    }
    queue.Events[(queue.First + queue.Count) % Queue_Size] = event;
    ++queue.Count;
}

void Add_Pointer(Event_Queue& queue, Word x, Word y, Word buttons) {
    if (queue.Count != 0) {
        Event& newest = queue.Events[Newest(queue)];
        if (newest[0] == Pointer_Event && newest[3] == buttons) {
            newest[1] = x;
            newest[2] = y;
            return;
        }
    }
    // The oldest event is dropped here, so Add takes its path for a ring with room: First 0 and
    // Count 256 become 1 and 255, and the event lands in slot (1 + 255) % 256 = 0.
    if (queue.Count == Queue_Size) {
        queue.First = (queue.First + 1) % Queue_Size;
        queue.Count = Queue_Size - 1;
    }
    Add(queue, Pointer_Event, x, y, buttons);
}

void Clear(Event_Queue& queue) {
    queue.First = 0;
    queue.Count = 0;
}

bool Is_Empty(const Event_Queue& queue) {
    return queue.Count == 0;
}

std::size_t Length(const Event_Queue& queue) {
    return queue.Count;
}

std::int64_t Take(Event_Queue& queue, std::span<std::uint8_t> buffer) {
    if (buffer.empty())
        return -1;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    // The division rounds down, so a 40-byte buffer takes two events and the rest stay queued.
    const std::size_t count = std::min(buffer.size() / Event_Size, queue.Count);
    for (std::size_t taken = 0; taken < count; ++taken) {
        const Event& event = queue.Events[queue.First];
        for (std::size_t word = 0; word < event.size(); ++word)
            Put_Word(buffer, taken * Event_Size + 4 * word, event[word]);
        queue.First = (queue.First + 1) % Queue_Size;
        --queue.Count;
    }
    // The cast comes before the subtraction, so no events give -1 instead of a huge unsigned
    // number; two give 31.
    return static_cast<std::int64_t>(Event_Size * count) - 1;
}

Word Word_At(std::span<const std::uint8_t> buffer, std::uint64_t position) {
    // The size is tested first because size() - 4 would wrap on a shorter buffer. The position is
    // compared at its full 64 bits, before the cast to size_t could cut it.
    VORN_REQUIRE(buffer.size() >= 4 && position <= buffer.size() - 4, "Vorn.Surface_Events");
    const auto at = static_cast<std::size_t>(position);
    return static_cast<Word>(buffer[at]) | static_cast<Word>(buffer[at + 1]) << 8 |
           static_cast<Word>(buffer[at + 2]) << 16 | static_cast<Word>(buffer[at + 3]) << 24;
}

} // namespace Vorn::Surface_Events
