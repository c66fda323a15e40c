// The vorn command's output: whole texts written to a file descriptor, through interruptions
// and short writes.
#pragma once

#include <string_view>

namespace Vorn::Vorn_Output {

// Writes all of text to fd; stops quietly at an error (a closed terminal or pipe).
void Write_All(int fd, std::string_view text);

} // namespace Vorn::Vorn_Output
