// A defect for Vetrum's stage test, linked into a test-only copy of stage (build/tests/defects,
// never installed): every cap it declares is optional, so a stage launched without a command
// (and without the cap to release) is not refused.
#include <string_view>

#include "library/launch/command_line_launch.hpp"

// The names are the ones the linker's --wrap gives the wrapped function and the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__real__ZN4Vorn12Command_Line6Launch11Declare_CapESt17basic_string_viewIcSt11char_traitsIcEEib(
    std::string_view name, int cap_slot, bool required);

extern "C" void
__wrap__ZN4Vorn12Command_Line6Launch11Declare_CapESt17basic_string_viewIcSt11char_traitsIcEEib(
    std::string_view name, int cap_slot, bool) {
    __real__ZN4Vorn12Command_Line6Launch11Declare_CapESt17basic_string_viewIcSt11char_traitsIcEEib(
        name, cap_slot, false);
}
// NOLINTEND(bugprone-reserved-identifier)
