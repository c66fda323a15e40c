// The failures of the text console grids and the line discipline.
#include "library/console/text_console.hpp"

#include <string>

#include "library/console/text_console_line_discipline.hpp"
#include "library/kernel/errors.hpp"

namespace Vorn::Text_Console {

// Throws the errors of the cell grid and the line discipline from ordinary functions, so that the
// templates that detect them hold just a call. Broken preconditions raise Program_Error,
// out-of-range values Range_Error, and an unknown operation kind Invalid_Data_Error.
void Fail_Size(const char* unit) {
    throw Vorn::Program_Error(std::string(unit) +
                              ": precondition failed: 1 <= columns <= max columns and "
                              "1 <= rows <= max rows");
}

void Fail_Negative_Position() {
    throw Vorn::Range_Error("text console: a column or row is negative");
}

void Fail_Operation_Kind(std::uint8_t kind) {
    // to_string has no 8-bit overload, so the kind is promoted to int and shown as a number, such
    // as "7".
    throw Vorn::Invalid_Data_Error("text console: screen operation kind " + std::to_string(kind) +
                                   " is not one of 0 to 4");
}

void Fail_Key_Range() {
    throw Vorn::Range_Error("line discipline: key code or modifiers outside the key type");
}

void Fail_No_Input() {
    throw Vorn::Program_Error("line discipline: precondition failed: Has_Input");
}

void Fail_No_Key() {
    throw Vorn::Program_Error("line discipline: precondition failed: Has_Key");
}

} // namespace Vorn::Text_Console
