// The language-level errors the library raises for faulty calls (as opposed to errors reported
// in an invocation record): a range error, an index error, an invalid-data error and a program
// error. The boot build raises none of them.
#pragma once

#include <stdexcept>
#include <string>

namespace Vorn {

// A value outside the range its argument allows (a ninth received word, a negative offset).
struct Range_Error : std::out_of_range {
    explicit Range_Error(const std::string& message) : std::out_of_range(message) {}
};

// A text or array that does not fit its target.
struct Index_Error : std::out_of_range {
    explicit Index_Error(const std::string& message) : std::out_of_range(message) {}
};

// A value that is not one the operation knows (a flag number above 14).
struct Invalid_Data_Error : std::invalid_argument {
    explicit Invalid_Data_Error(const std::string& message) : std::invalid_argument(message) {}
};

// A broken rule of the program itself (a heap block that is not one, a clock not opened).
struct Program_Error : std::logic_error {
    explicit Program_Error(const std::string& message) : std::logic_error(message) {}
};

} // namespace Vorn
