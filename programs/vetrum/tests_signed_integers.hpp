// Tests.Signed_Integers: signed 32- and 64-bit values written into an invocation record and read
// back.
#pragma once

namespace Vorn::Tests::Signed_Integers {

bool Signed_Integer_Test(); // "Signed integer test"

} // namespace Vorn::Tests::Signed_Integers
