// Item lists as the launch protocol uses them: each item a 32-bit little-endian byte count, the
// bytes, and zero bytes up to a multiple of 4. Launch data, a program's string slots and the
// reply data of a launched program are such lists. Nothing here trusts the bytes it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Command_Line::Items {

// The bytes an item of this many text bytes takes: 4 + the length rounded up to 4.
constexpr std::size_t Item_Size(std::size_t length) {
    return 4 + (length + 3) / 4 * 4;
}

struct Item_Count {
    int Count = 0;
    // A length word with its top bit set was met where an item should begin; no honest writer
    // makes one, so the whole list is to be refused.
    bool Malformed = false;
};

// Counts the items from the start of the buffer. Counting stops at the first item whose length
// word does not fit in what remains (fewer than 4 bytes) or whose text would run past the end;
// the padding of the last item may be missing.
Item_Count Count_Items(std::span<const std::uint8_t> buffer);

// Item number first + n - 1 of the buffer, items counted from 1 at its start; the empty text
// when n > count or the data ends before that item. first >= 1, n >= 1 and count >= 0 are
// the caller's to keep (asserted).
std::string_view Item(std::span<const std::uint8_t> buffer, int first, int count, int n);

// Appends one item at the position; false (nothing written, the position unchanged) when it
// does not fit in the buffer.
bool Append_Item(std::span<std::uint8_t> buffer, std::size_t& position, std::string_view text);

} // namespace Vorn::Command_Line::Items
