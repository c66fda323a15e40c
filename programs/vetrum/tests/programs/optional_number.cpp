// A defect for Vetrum's launch names test to find: a Ystrel whose Number argument is not
// required, so that a launch without it is bound. Linked into a test-only copy of Ystrel with
// --wrap in place of the launch layer's Declare_Natural (required, default 0).
#include <string_view>

#include "library/launch/command_line_launch.hpp"

// The name is the one the linker's --wrap gives the wrapped function.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__wrap__ZN4Vorn12Command_Line6Launch15Declare_NaturalESt17basic_string_viewIcSt11char_traitsIcEEi(
    std::string_view name, int word_slot) {
    Vorn::Command_Line::Launch::Declare_Natural_Default(name, word_slot, 0);
}
// NOLINTEND(bugprone-reserved-identifier)
