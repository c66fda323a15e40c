// Reading and writing item lists.
#include "library/launch/command_line_items.hpp"

#include <algorithm>
#include <cassert>

namespace Vorn::Command_Line::Items {

namespace {

// Reads and writes item lists in place, without allocating. Count_Items and Item both go through
// Walk, which hands each whole item to a callback and stops at the first one that does not fit, so
// they agree on where a list ends. Append_Item writes the same layout at a position the caller
// carries from call to call. The texts Item returns are views into the caller's buffer.
std::uint32_t Read_Length(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

constexpr std::uint32_t Top_Bit = 0x8000'0000;

// Walks the list: calls visit (number, text) for each whole item until it returns false.
// Returns whether a length word with the top bit set stopped the walk.
template <typename Visit> bool Walk(std::span<const std::uint8_t> buffer, Visit&& visit) {
    std::size_t offset = 0;
    int number = 1;
    while (buffer.size() - offset >= 4) {
        const std::uint32_t length = Read_Length(buffer.data() + offset);
        if ((length & Top_Bit) != 0)
            return true;
        // Cannot wrap, as the loop condition left at least 4 bytes from the offset on.
        const std::size_t rest = buffer.size() - offset - 4;
        if (length > rest)
            return false;
        const auto* text = reinterpret_cast<const char*>(buffer.data() + offset + 4);
        if (!visit(number, std::string_view(text, length)))
            return false;
        const std::size_t size = Item_Size(length);
        // Ends the walk after a last item with or without its padding, and keeps offset below the
        // buffer size, so the subtraction in the loop condition cannot wrap.
        if (size >= buffer.size() - offset)
            return false;
        offset += size;
        ++number;
    }
    return false;
}

} // namespace

Item_Count Count_Items(std::span<const std::uint8_t> buffer) {
    Item_Count result;
    result.Malformed = Walk(buffer, [&](int, std::string_view) {
        ++result.Count;
        return true;
    });
    return result;
}

std::string_view Item(std::span<const std::uint8_t> buffer, int first, int count, int n) {
    assert(first >= 1 && n >= 1 && count >= 0);
    if (n > count)
        return {};
    // first + n - 1 without overflow: n <= count, and both are ints.
    const long long wanted = static_cast<long long>(first) + n - 1;
    std::string_view found;
    Walk(buffer, [&](int number, std::string_view text) {
        // With first 3 and n 2, wanted is 4: items 1 to 3 are passed over and the walk stops at
        // the fourth.
        if (number < wanted)
            return true;
        found = text;
        return false;
    });
    return found;
}

bool Append_Item(std::span<std::uint8_t> buffer, std::size_t& position, std::string_view text) {
    // Bounding the text size first keeps the rounding in Item_Size from overflowing.
    if (position > buffer.size() || text.size() > buffer.size())
        return false;
    // A text of 5 bytes takes 4 + 8 = 12 bytes, the last 3 of them zero.
    const std::size_t size = Item_Size(text.size());
    if (size > buffer.size() - position)
        return false;
    std::uint8_t* out = buffer.data() + position;
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(text.begin(), text.end(), out + 4);
    std::fill(out + 4 + text.size(), out + size, std::uint8_t{0});
    position += size;
    return true;
}

} // namespace Vorn::Command_Line::Items
