// The kernel entry of the real machine: a call to the kernel's entry page at 16#FFFF0000#
// with the record's address as the one argument on the stack. Built for the 32-bit target
// only; never run on the host.
#include "library/kernel/kernel_entry.hpp"

#if !defined(__i386__)
#error "the target kernel entry is 32-bit x86 code"
#endif

namespace Vorn::Kernel_Entry {

namespace {
constexpr unsigned long Kernel_Entry_Address = 0xFFFF0000ul;
}

void Enter(Invocation::Invocation_Record& record) {
    // The kernel writes the outcome into the record before it returns here, so the record is
    // memory the asm reads and writes. The entry follows the C calling convention: eax, ecx
    // and edx may change, the caller pops the argument.
    asm volatile("pushl %[record]\n\t"
                 "call *%[entry]\n\t"
                 "addl $4, %%esp"
                 :
                 : [record] "r"(&record), [entry] "r"(Kernel_Entry_Address)
                 : "eax", "ecx", "edx", "memory", "cc");
}

void Stop(int status) {
    (void)status;
    // The exit call came back: the process must not run on, and it cannot end itself.
    for (;;)
        asm volatile("" ::: "memory");
}

} // namespace Vorn::Kernel_Entry
