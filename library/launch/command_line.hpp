// The command line of a launched program: views of the string items its launch call carried,
// and the hand-over of the command name and those items to the run time's command arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vorn::Command_Line {

// A view of count items of an item list, beginning with item number First.
struct Items_View {
    const std::uint8_t* Buffer = nullptr;
    std::size_t Length = 0;
    int First = 1;
    int Count = 0;
};

// The empty view.
inline constexpr Items_View No_Items{};

// Sets the run time's command name, then adds items 1 .. Count of the view as its arguments.
void Start(std::string_view command_name, const Items_View& items);
// Item n (from 1) of the view; empty when n > Count or the data ends before it.
std::string_view Item(const Items_View& items, int n);
int Count(const Items_View& items);

} // namespace Vorn::Command_Line
