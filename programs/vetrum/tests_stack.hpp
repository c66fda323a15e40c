// Tests.Stack: an array of 1000 integers on the stack, reversed and added up.
#pragma once

namespace Vorn::Tests::Stack {

bool Stack_Test(); // "Stack test"

} // namespace Vorn::Tests::Stack
