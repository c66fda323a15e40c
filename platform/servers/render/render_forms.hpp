// What render writes for its input: a record list in its canonical form (each record's text form
// on a line of its own) or its display form (an aligned table; for directory listings the
// columns name, kind, size in human units, created and modified), and any other bytes as they
// are. Input that starts like a list but does not read as one to its end is passed through too.
#pragma once

#include <cstdint>
#include <string>

#include "library/lists/lists.hpp"

namespace Vorn::Platform::Render {

enum class Form { CANONICAL, DISPLAY };

std::string Render(Lists::Byte_View input, Form form);

// A byte count as the display form shows it: "0 B", "1023 B", "1.2 KiB", "3.0 MiB".
std::string Human_Size(std::uint64_t bytes);

} // namespace Vorn::Platform::Render
