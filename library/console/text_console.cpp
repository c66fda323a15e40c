// The failures of the text console grids.
#include "library/console/text_console.hpp"

#include <string>

#include "library/kernel/errors.hpp"

namespace Text_Console {

void Fail_Size(const char* unit) {
    throw Vorn::Program_Error(std::string(unit) +
                              ": precondition failed: 1 <= columns <= max columns and "
                              "1 <= rows <= max rows");
}

void Fail_Negative_Position() {
    throw Vorn::Range_Error("text console: a column or row is negative");
}

void Fail_Operation_Kind(std::uint8_t kind) {
    throw Vorn::Invalid_Data_Error("text console: screen operation kind " +
                                   std::to_string(kind) + " is not one of 0 to 4");
}

} // namespace Text_Console
