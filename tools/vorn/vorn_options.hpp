// The vorn command's options of the form "--name VALUE", read into the strings they name.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace Vorn::Vorn_Options {

struct Value_Option {
    std::string_view Name;
    std::string* Into;
};

// Each argument an option of the list followed by its value, the last of an option's values
// kept; false with "no option X" or "X needs a value".
bool Parse_Values(std::span<const std::string> arguments,
                  std::initializer_list<Value_Option> options, std::string& error);

} // namespace Vorn::Vorn_Options
