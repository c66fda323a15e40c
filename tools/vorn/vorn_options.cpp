// Options with values.
#include "tools/vorn/vorn_options.hpp"

namespace Vorn::Vorn_Options {

// Walks the arguments in pairs, matching each name exactly and storing the next argument as its
// value whatever it looks like, so "--keys --size" sets the keys to "--size". Values stored before
// an error stay stored.
bool Parse_Values(std::span<const std::string> arguments,
                  std::initializer_list<Value_Option> options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        std::string* into = nullptr;
        for (const Value_Option& known : options)
            if (known.Name == option)
                into = known.Into;
        if (into == nullptr) {
            error = "no option " + option;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return false;
        }
        *into = arguments[++i];
    }
    return true;
}

} // namespace Vorn::Vorn_Options
