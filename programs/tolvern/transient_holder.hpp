// Transient_Holder: Tolvern's marker, 16 pages of its own memory. Tolvern is transient, so no
// checkpoint saves it; a restore of it is a failure.
#pragma once

#include <string>

namespace Vorn::Transient_Holder {

constexpr std::size_t Marker_Pages = 16;

// The marker's 25 characters, unscrambled (the program's image holds it scrambled only).
std::string Marker();
void Hold();
[[noreturn]] void Serve();

} // namespace Vorn::Transient_Holder
