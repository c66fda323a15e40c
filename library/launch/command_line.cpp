// Handing the launch strings to the run time.
#include "library/launch/command_line.hpp"

#include <span>

#include "library/kernel/errors.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/runtime/command_arguments.hpp"

namespace Vorn::Command_Line {

// Feeds the items of a launch view to the run time as arguments: Start fetches each one through
// Item, which checks the number and leaves the walk over the bytes to Items::Item.
void Start(std::string_view command_name, const Items_View& items) {
    Command_Arguments::Set_Command_Name(command_name);
    // Count decides how many arguments there are: an item the data lacks is still added, as an
    // empty one.
    for (int n = 1; n <= items.Count; ++n)
        Command_Arguments::Add_Argument(Item(items, n));
}

std::string_view Item(const Items_View& items, int n) {
    if (n < 1)
        throw Range_Error("item numbers begin at 1");
    if (items.Buffer == nullptr)
        return {};
    return Items::Item({items.Buffer, items.Length}, items.First, items.Count, n);
}

int Count(const Items_View& items) {
    return items.Count;
}

} // namespace Vorn::Command_Line
