// Tests.Strings: fixed, bounded and growable strings, and case-insensitive comparison, hashing
// and maps.
#pragma once

namespace Vorn::Tests::Strings {

bool Fixed_Ok();
bool Case_Insensitive_Ok();
bool String_Test(); // "String test"

} // namespace Vorn::Tests::Strings
