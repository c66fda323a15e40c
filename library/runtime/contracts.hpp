// Preconditions of the path layer's units: a broken one is a fault of the calling program and
// raises Vorn::Program_Error "failed precondition from " + the unit + ":" + the line.
#pragma once

#include <string>
#include <string_view>

#include "library/kernel/errors.hpp"

namespace Vorn::Contracts {

inline void Require(bool condition, std::string_view unit, int line) {
    if (condition)
        return;
    std::string message = "failed precondition from ";
    message += unit;
    message += ':';
    message += std::to_string(line);
    throw Program_Error(message);
}

} // namespace Vorn::Contracts

#define VORN_REQUIRE(condition, unit) ::Vorn::Contracts::Require((condition), (unit), __LINE__)
