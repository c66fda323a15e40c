// Vorn.Unsaved_Memory.Stacks: the switch to the temporary stack and back.
#include "library/memory/unsaved_memory_stacks.hpp"

#include <exception>

#include "library/memory/unsaved_memory.hpp"
#include "library/runtime/contracts.hpp"

#if !defined(__i386__)
#error "Vorn::Unsaved_Memory::Stacks switches stacks the 32-bit x86 way"
#endif

namespace Vorn::Unsaved_Memory::Stacks {

namespace {

// Lives on the caller's stack for one run.
struct Context {
    Procedure Call = nullptr;
    std::uintptr_t Argument = 0;
    std::uintptr_t Top = 0;
    bool Raised = false;
    std::exception_ptr Occurrence;
};

// Runs on the temporary stack; nothing may unwind past it, since the frames below it are on
// another stack.
void Stack_Entry(Context* context) noexcept {
    try {
        context->Call(context->Argument);
    } catch (...) {
        context->Raised = true;
        context->Occurrence = std::current_exception();
    }
}

// The caller's stack pointer is kept in esi (preserved by the callee) across the call; the
// stack is 16-byte aligned where the call pushes its return address, as the ABI wants.
[[gnu::noinline]] void Call_On_Stack(Context& context) {
    std::uintptr_t top = context.Top;
    Context* argument = &context;
    void (*entry)(Context*) = &Stack_Entry;
    asm volatile("movl %%esp, %%esi\n\t"
                 "movl %%eax, %%esp\n\t"
                 "subl $12, %%esp\n\t"
                 "pushl %%edx\n\t"
                 "call *%%ecx\n\t"
                 "movl %%esi, %%esp\n\t"
                 : "+a"(top), "+d"(argument), "+c"(entry)
                 :
                 : "esi", "memory", "cc");
}

} // namespace

void Run(Procedure procedure, std::uintptr_t argument, std::size_t stack_size) {
    VORN_REQUIRE(procedure != nullptr, "Vorn.Unsaved_Memory.Stacks");
    const std::uintptr_t base = Allocate(stack_size);
    Context context;
    context.Call = procedure;
    context.Argument = argument;
    context.Top = (base + stack_size) & ~std::uintptr_t{15};
    Call_On_Stack(context);
    // Byte by byte through a volatile pointer: the wipe cannot be dropped as a store to memory
    // that is freed next, and a checker that watches the frames of the stack it left does not
    // take it for an overrun.
    auto* byte = reinterpret_cast<volatile std::uint8_t*>(base);
    for (std::size_t i = 0; i < stack_size; ++i)
        byte[i] = 0;
    Free(base);
    if (context.Raised)
        std::rethrow_exception(context.Occurrence);
}

} // namespace Vorn::Unsaved_Memory::Stacks
