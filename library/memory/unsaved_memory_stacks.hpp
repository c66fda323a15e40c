// Vorn.Unsaved_Memory.Stacks: runs a procedure on a temporary stack in an unsaved segment, so
// that what it leaves on its stack is never saved, and wipes the stack afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorn::Unsaved_Memory::Stacks {

using Procedure = void (*)(std::uintptr_t argument);

// Calls the procedure with the argument on a new unsaved stack of stack_size bytes, then fills
// the stack with zeros and frees it. The segment's failures reach the caller; an exception of
// the procedure is raised again in the caller. Precondition: a procedure (Program_Error).
void Run(Procedure procedure, std::uintptr_t argument, std::size_t stack_size);

} // namespace Vorn::Unsaved_Memory::Stacks
