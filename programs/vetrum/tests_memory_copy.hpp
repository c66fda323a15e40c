// Tests.Memory_Copy: the run time's byte copy never writes past the bytes it was asked for.
#pragma once

namespace Vorn::Tests::Memory_Copy {

bool Memory_Copy_Test(); // "Memory copy test"

} // namespace Vorn::Tests::Memory_Copy
