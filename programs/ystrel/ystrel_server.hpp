// Ystrel_Server: the named probe of init's swap, hand-over and observer tests. Its name is its
// number, or the name its target answered once the target was asked (after the launch reply).
#pragma once

#include <cstdint>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Ystrel_Server {

void Start(std::uint32_t number, Invocation::Cap target);
// Keeps at most the first 16 characters.
void Set_Name(std::string_view name);
Invocation::Cap Probe_Cap();
// Asks the target for its name when there is one, then serves for ever.
[[noreturn]] void Serve();

} // namespace Vorn::Ystrel_Server
