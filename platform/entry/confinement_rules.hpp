// The confinement of a Vorn process on the host: the only system calls its kernel entry may
// make once it runs, one row each with the check on its arguments. Any other call, or one whose
// arguments fail the check, ends the process (the kernel sees it die of SIGSYS). The build turns
// this table into a seccomp filter with libseccomp (confinement_filter.cpp); the entry installs
// the filter before the program runs (host_entry.cpp).
//
// A confined process holds no descriptor but its channel on fd 3 and the memfds the kernel sends
// it for segments: the spawn closes every other one and the entry closes the standard streams
// before it confines itself, so a memfd from the kernel lands on the lowest free descriptor,
// Map_Fd, and mmap2 of any other descriptor is refused.
#pragma once

#include <sys/syscall.h>

#include <cstdint>

namespace Vorn::Kernel_Entry::Confinement {

// Where a memfd sent by the kernel lands in a confined process.
constexpr int Map_Fd = 0;

enum class Check : std::uint8_t {
    ANY,               // no check on the arguments
    CHANNEL,           // argument 0, the descriptor, is the channel (fd 3)
    ANONYMOUS,         // mmap2 of no descriptor (-1) with MAP_ANONYMOUS
    SHARED_PAGES,      // mmap2 of Map_Fd, MAP_SHARED, at an address in the shared window
    UNSAVED_PAGES,     // mmap2 of Map_Fd, MAP_SHARED, at an address in the unsaved window
    LOW_DEVICE_PAGES,  // mmap2 of Map_Fd, MAP_SHARED, in the first megabyte (device pages)
    FRAMEBUFFER_PAGES, // mmap2 of Map_Fd, MAP_SHARED, in the framebuffer's window
    DROP_PAGES,        // madvise with MADV_DONTNEED alone
};

struct Rule {
    int call;
    Check check;
    const char* why;
};

inline constexpr Rule Rules[] = {
    {SYS_sendmsg, Check::CHANNEL, "a request to the kernel"},
    {SYS_recvmsg, Check::CHANNEL, "the kernel's answer, with a memfd to map"},
    {SYS_mmap2, Check::ANONYMOUS, "the reserved windows, the heap, a segment laid back"},
    {SYS_mmap2, Check::SHARED_PAGES, "a segment of a region the kernel sent"},
    {SYS_mmap2, Check::UNSAVED_PAGES, "an unsaved segment the kernel sent"},
    {SYS_mmap2, Check::LOW_DEVICE_PAGES, "device pages the kernel sent, at their own address"},
    {SYS_mmap2, Check::FRAMEBUFFER_PAGES, "framebuffer pages the kernel sent"},
    {SYS_munmap, Check::ANY, "the C library's own mappings"},
    {SYS_mprotect, Check::ANY, "the heap's pages made usable"},
    {SYS_close, Check::ANY, "the memfd once it is mapped"},
    {SYS_madvise, Check::DROP_PAGES, "pages the kernel paged out, dropped"},
    // The C library's once-only initialisation (std::call_once, pthread_once) wakes its waiters
    // even in a process of one thread; it reaches nothing outside the process.
    {SYS_futex, Check::ANY, "the C library's once-only initialisation"},
    {SYS_sched_yield, Check::ANY, "a turn given up while polling the channel"},
    {SYS_clock_gettime, Check::ANY, "the clock, for polling the channel"},
    {SYS_clock_gettime64, Check::ANY, "the clock, for polling the channel"},
    {SYS_exit, Check::ANY, "the end"},
    {SYS_exit_group, Check::ANY, "the end"},
};

} // namespace Vorn::Kernel_Entry::Confinement
