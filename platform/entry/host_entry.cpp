// The host backend of the kernel entry: sends the record (and the bytes of a buffer it sends)
// to the host kernel over fd 3, blocks for the answer and writes the outcome into the record,
// landing a buffer that came in the buffer the process offered. See platform/kernel/wire.hpp.
//
// Before the program runs any code of its own the backend confines the process: from then on
// any system call other than those the backend makes ends it (the kernel sees it die of
// SIGSYS). Built with VORN_HOST_UNCONFINED (vorn_entry_host_unconfined) it does not, for the
// stand-ins of the outside servers, which use the host where their job needs it.
#include <elf.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/userfaultfd.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "library/kernel/kernel_entry.hpp"
#ifndef VORN_HOST_UNCONFINED
#include "platform/entry/confinement_filter.hpp"
#include "platform/entry/confinement_rules.hpp"
#endif
#include "platform/kernel/wire.hpp"

namespace Vorn::Kernel_Entry {

namespace {

using Invocation::Cap;
using Invocation::Has_Flag;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;
using Invocation::Word;
namespace Wire = Host_Wire;

// Exit statuses of a process whose channel to the kernel is gone: it cannot be told anything,
// and nothing of the program may run on.
constexpr int Channel_Lost = 111;
constexpr int Heap_Unmappable = 112;
constexpr int Segment_Unmappable = 114;

constexpr std::int64_t Max_Poll_Ns = 1'000'000;
constexpr std::int64_t Min_Poll_Ns = 2'000;
std::int64_t poll_window = Max_Poll_Ns;

std::int64_t Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

alignas(16) std::uint8_t receive_area[Wire::Receive_Area_Size];

// Calls received with a writable buffer into the receive area: their reply, when it carries
// no buffer of its own, writes the area back into the caller's buffer. The length is kept by the
// call's reply cap number, for every cap number a table can hold (a page of the table is touched
// only when one of its numbers is used).
std::uint32_t write_back_length[Wire::Max_Table];
int write_back_count = 0;

std::uint32_t heap_mapped_end = Wire::Heap_Window_Base / Wire::Page_Size;

// Set once the kernel has written an answer's bytes into this process's memory itself: it can
// read the bytes of a request there too, so large ones are named instead of sent.
bool kernel_in_place = false;

// Nanoseconds spent polling for answers, not yet told to the kernel.
std::int64_t polled_ns = 0;

// The channel pages (wire.hpp), made at the start of a fresh process; none in a restored one.
// Their descriptor is closed once the first answer came: the kernel took it at the first request.
Wire::Answer_Page* answer_page = nullptr;
Wire::Request_Page* request_page = nullptr;
bool answer_fd_open = false;
// Set once an answer came through the answer page: the kernel maps the pages, and from then on
// requests that fit are posted on the request page.
bool kernel_takes_pages = false;

// The program's own loaded segments, as the C library knows them at the start: a buffer is
// copied into the request page only where it surely lies in the process's memory (a copy from
// anywhere else could fault, where the socket refuses it with an error).
struct Span {
    std::uintptr_t First = 0, End = 0;
};
Span image_spans[8];
int image_span_count = 0;
// The stack's frames lie below the environment's array, which the start leaves on the stack.
std::uintptr_t stack_top = 0;

// A static program's segments lie where its headers say (no load bias).
void Note_Segments() {
    const auto* headers = reinterpret_cast<const Elf32_Phdr*>(getauxval(AT_PHDR));
    const unsigned long count = getauxval(AT_PHNUM);
    for (unsigned long i = 0; headers != nullptr && i < count && image_span_count < 8; ++i) {
        const Elf32_Phdr& header = headers[i];
        if (header.p_type == PT_LOAD && header.p_memsz != 0 && (header.p_flags & PF_R) != 0)
            image_spans[image_span_count++] = {header.p_vaddr, header.p_vaddr + header.p_memsz};
    }
}

bool In_Own_Memory(const void* bytes, std::uint32_t count) {
    const auto first = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t end = first + count;
    if (end < first)
        return false;
    const auto inside = [&](std::uintptr_t from, std::uintptr_t to) {
        return first >= from && end <= to;
    };
    // The stack from here up, the heap window's mapped part, the program's segments.
    const std::uint8_t here = 0;
    if (inside(reinterpret_cast<std::uintptr_t>(&here), stack_top) ||
        inside(Wire::Heap_Window_Base, std::uintptr_t{heap_mapped_end} * Wire::Page_Size))
        return true;
    for (int i = 0; i < image_span_count; ++i)
        if (inside(image_spans[i].First, image_spans[i].End))
            return true;
    return false;
}

// Posts the request on the request page when it fits and its bytes surely lie in the process's
// memory; false when it must go on the socket (the kernel sleeps, or never takes the page).
bool Post_Request(Wire::Request_Page& page, const iovec* parts, int count) {
    std::size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += parts[i].iov_len;
    if (length > sizeof page.Message ||
        (count > 2 &&
         !In_Own_Memory(parts[2].iov_base, static_cast<std::uint32_t>(parts[2].iov_len))))
        return false;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(page.Message + at, parts[i].iov_base, parts[i].iov_len);
        at += parts[i].iov_len;
    }
    page.Length = static_cast<std::uint32_t>(length);
    __atomic_store_n(&page.State, Wire::REQUEST_POSTED, __ATOMIC_SEQ_CST);
    return true;
}

// Takes a posted request back (to send it on the socket): false when the kernel has it already.
bool Withdraw_Request(Wire::Request_Page& page) {
    std::uint32_t posted = Wire::REQUEST_POSTED;
    return __atomic_compare_exchange_n(&page.State, &posted, Wire::REQUEST_EMPTY, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Lands the answer the kernel wrote into the page where the socket's message would have gone
// (the reply head, the record, the buffer's landing) and gives the page back; the message's
// length.
ssize_t Take_Page_Answer(Wire::Answer_Page& page, const iovec (&in)[3], std::uint32_t capacity) {
    const std::uint32_t length = page.Length;
    if (length < Wire::Reply_Fixed_Size || length > sizeof page.Message ||
        length - Wire::Reply_Fixed_Size > capacity)
        Stop(Channel_Lost);
    std::memcpy(in[0].iov_base, page.Message, Wire::Reply_Head_Size);
    std::memcpy(in[1].iov_base, page.Message + Wire::Reply_Head_Size, Wire::Record_Size);
    if (length > Wire::Reply_Fixed_Size)
        std::memcpy(in[2].iov_base, page.Message + Wire::Reply_Fixed_Size,
                    length - Wire::Reply_Fixed_Size);
    return static_cast<ssize_t>(length);
}

// A fresh process's channel pages: a sealed memfd of two pages (it can never shrink under the
// kernel's mapping) kept on Answer_Fd. Without them the process keeps the socket.
void Make_Answer_Page() {
    const int fd = memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return;
    void* at = MAP_FAILED;
    if (ftruncate(fd, Wire::Channel_Pages_Size) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0 &&
        (fd == Wire::Answer_Fd || dup2(fd, Wire::Answer_Fd) == Wire::Answer_Fd))
        at = mmap(nullptr, Wire::Channel_Pages_Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd != Wire::Answer_Fd)
        close(fd);
    if (at == MAP_FAILED) {
        close(Wire::Answer_Fd);
        return;
    }
    answer_page = static_cast<Wire::Answer_Page*>(at);
    request_page =
        reinterpret_cast<Wire::Request_Page*>(static_cast<std::uint8_t*>(at) + Wire::Page_Size);
    answer_fd_open = true;
    Note_Segments();
    stack_top = reinterpret_cast<std::uintptr_t>(environ);
}

// What the backend keeps at a checkpoint, in its own static memory (and so in the image): where
// to jump back into the kernel entry, and the thread's segment.
struct Kept_Context {
    void* Jump[5];
    std::uint32_t Segment = 0; // %gs
    std::uint32_t Thread = 0;  // the thread block %gs:0 points at
};
Kept_Context kept{};
bool entered = false;

// Raw system calls for the restore: while the image is read in, the C library's data, its thread
// block and errno are being overwritten, so nothing of it may run.
__attribute__((always_inline)) inline long Raw(long call, long a = 0, long b = 0, long c = 0,
                                               long d = 0, long e = 0) {
    long result;
    asm volatile("int $0x80"
                 : "=a"(result)
                 : "a"(call), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                 : "memory");
    return result;
}

constexpr int Restore_Failed = 115;

[[noreturn]] __attribute__((always_inline)) inline void Raw_Exit(int status) {
    for (;;)
        Raw(SYS_exit_group, status);
}

__attribute__((always_inline)) inline bool
Raw_Read_At(void* into, std::uint32_t bytes, std::uint64_t offset, int fd = Wire::Restore_Fd) {
    auto* at = static_cast<std::uint8_t*>(into);
    while (bytes > 0) {
        const long n =
            Raw(SYS_pread64, fd, reinterpret_cast<long>(at), static_cast<long>(bytes),
                static_cast<long>(offset & 0xFFFF'FFFF), static_cast<long>(offset >> 32));
        if (n == -EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        bytes -= static_cast<std::uint32_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Fresh zero pages, readable and writable, at a fixed place (old_mmap takes its six words in
// memory: no register is left for the sixth).
__attribute__((always_inline)) inline bool Raw_Map_Fresh(std::uint32_t page, std::uint32_t pages) {
    const std::uint32_t words[6] = {page * Wire::Page_Size,
                                    pages * Wire::Page_Size,
                                    PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                    0xFFFF'FFFF,
                                    0};
    const long at = Raw(SYS_mmap, reinterpret_cast<long>(words));
    return at == static_cast<long>(page * Wire::Page_Size);
}

#ifndef VORN_HOST_UNCONFINED
// Write tracking. The process's private memory is registered with a userfaultfd in
// write-protect mode, resolved by the host itself (no handler): a write clears a page's
// protection, and the kernel's checkpoint asks /proc/PID/pagemap which pages lost it since the
// last one, protecting them again in the same call (platform/kernel/page_tracking.hpp). The
// descriptor stays open on Tracking_Fd for as long as the process lives; without it (an older
// host) every checkpoint reads the process whole. Only raw system calls: in a restored process
// this runs while the C library's data is not its own yet.
constexpr std::uint64_t Feature_Wp_Unpopulated = 1u << 13;
constexpr std::uint64_t Feature_Wp_Async = 1u << 15;
constexpr std::uint32_t Most_Tracked = 256;

struct Tracked_Span {
    std::uint32_t Start = 0, End = 0;
    bool Readable = false;
};

__attribute__((no_stack_protector)) bool Hex_Field(const char* line, std::uint32_t length,
                                                   std::uint32_t& at, char stop,
                                                   std::uint32_t& value) {
    value = 0;
    const std::uint32_t first = at;
    for (; at < length && line[at] != stop; ++at) {
        const char c = line[at];
        const std::uint32_t digit = c >= '0' && c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                    : c >= 'a' && c <= 'f'
                                        ? static_cast<std::uint32_t>(c - 'a' + 10)
                                        : 16u;
        if (digit > 15 || at - first >= 8)
            return false;
        value = value << 4 | digit;
    }
    if (at == first || at >= length)
        return false;
    ++at;
    return true;
}

// One line of /proc/self/maps: the private mappings a checkpoint saves (readable, not code,
// not the vDSO, not the scratch stack) and the heap window's reserved pages, which become
// heap pages where the kernel lets the heap grow.
__attribute__((no_stack_protector)) bool Tracked_Line(const char* line, std::uint32_t length,
                                                      Tracked_Span& span) {
    std::uint32_t at = 0;
    if (!Hex_Field(line, length, at, '-', span.Start) ||
        !Hex_Field(line, length, at, ' ', span.End) || span.End <= span.Start || length - at < 4)
        return false;
    const char* perms = line + at;
    if (perms[3] != 'p' || perms[2] == 'x')
        return false;
    for (std::uint32_t i = at; i + 2 < length; ++i)
        if (line[i] == ' ' && line[i + 1] == '[' && line[i + 2] == 'v')
            return false; // [vdso], [vvar], [vvar_vclock], [vsyscall]
    if (span.Start >= Wire::Scratch_Stack_Base &&
        span.End <= Wire::Scratch_Stack_Base + Wire::Scratch_Stack_Size)
        return false;
    span.Readable = perms[0] == 'r';
    const bool in_heap = span.Start >= Wire::Heap_Window_Base &&
                         span.End - Wire::Heap_Window_Base <= Wire::Heap_Window_Size;
    return span.Readable || in_heap;
}

__attribute__((no_stack_protector)) std::uint32_t Own_Mappings(Tracked_Span* spans,
                                                               std::uint32_t most) {
    static const char path[] = "/proc/self/maps";
    const long fd = Raw(SYS_open, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char chunk[1024];
    char line[256];
    std::uint32_t used = 0, count = 0;
    bool long_line = false;
    for (;;) {
        const long n = Raw(SYS_read, fd, reinterpret_cast<long>(chunk), sizeof chunk);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            break;
        for (long i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (used < sizeof line)
                    line[used++] = chunk[i];
                else
                    long_line = true;
                continue;
            }
            if (!long_line && count < most && Tracked_Line(line, used, spans[count]))
                ++count;
            used = 0;
            long_line = false;
        }
    }
    Raw(SYS_close, fd);
    return count;
}

// Makes the userfaultfd and registers the process's mappings with it; a restored process also
// write-protects its pages at once (they are the checkpoint's), so that its first checkpoint
// reads only what it wrote since. Anything the host refuses leaves that much untracked.
__attribute__((no_stack_protector)) void Track_Memory(bool restored) {
    long fd = Raw(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) // a host that lets only privileged processes see kernel-mode faults
        fd = Raw(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY);
    if (fd < 0)
        return;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = Feature_Wp_Async | Feature_Wp_Unpopulated;
    if (Raw(SYS_ioctl, fd, static_cast<long>(UFFDIO_API), reinterpret_cast<long>(&api)) != 0 ||
        (fd != Wire::Tracking_Fd && Raw(SYS_dup2, fd, Wire::Tracking_Fd) != Wire::Tracking_Fd)) {
        Raw(SYS_close, fd);
        return;
    }
    if (fd != Wire::Tracking_Fd)
        Raw(SYS_close, fd);
    Tracked_Span spans[Most_Tracked];
    const std::uint32_t count = Own_Mappings(spans, Most_Tracked);
    for (std::uint32_t i = 0; i < count; ++i) {
        uffdio_register range{};
        range.range.start = spans[i].Start;
        range.range.len = spans[i].End - spans[i].Start;
        range.mode = UFFDIO_REGISTER_MODE_WP;
        if (Raw(SYS_ioctl, Wire::Tracking_Fd, static_cast<long>(UFFDIO_REGISTER),
                reinterpret_cast<long>(&range)) != 0 ||
            !restored || !spans[i].Readable)
            continue;
        // Unpopulated reserved pages are left alone: protecting them would make page tables
        // for the whole window.
        uffdio_writeprotect protect{};
        protect.range = range.range;
        protect.mode = UFFDIO_WRITEPROTECT_MODE_WP;
        Raw(SYS_ioctl, Wire::Tracking_Fd, static_cast<long>(UFFDIO_WRITEPROTECT),
            reinterpret_cast<long>(&protect));
    }
}
#endif

struct User_Descriptor {
    std::uint32_t Entry = 0, Base = 0, Limit = 0, Flags = 0;
};

// Runs on the scratch stack: lays the saved process out again, reads its pages in, and jumps
// back into the kernel entry it was kept in. The image's ranges were checked by the kernel;
// anything the host refuses ends the process.
[[noreturn]] __attribute__((noinline, no_stack_protector)) void Restore_Body() {
    Wire::Restore_Head head;
    if (!Raw_Read_At(&head, sizeof head, 0) || head.Magic != Wire::Restore_Magic)
        Raw_Exit(Restore_Failed);
    constexpr std::uint32_t Batch = 128;
    Wire::Restore_Range ranges[Batch];
    std::uint64_t offset = Wire::Restore_Head_Size;
    for (std::uint32_t done = 0; done < head.Range_Count;) {
        const std::uint32_t n = head.Range_Count - done < Batch ? head.Range_Count - done : Batch;
        if (!Raw_Read_At(ranges, n * sizeof ranges[0], offset))
            Raw_Exit(Restore_Failed);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Wire::Restore_Range& r = ranges[i];
            if (r.Kind == Wire::Range_Kind::SEGMENT) {
                const std::uint32_t words[6] = {r.First_Page * Wire::Page_Size,
                                                r.Pages * Wire::Page_Size,
                                                r.Protection,
                                                MAP_SHARED | MAP_FIXED,
                                                static_cast<std::uint32_t>(Wire::Restore_Fd) +
                                                    r.Descriptor,
                                                r.Offset * Wire::Page_Size};
                if (Raw(SYS_mmap, reinterpret_cast<long>(words)) !=
                    static_cast<long>(r.First_Page * Wire::Page_Size))
                    Raw_Exit(Restore_Failed);
                continue;
            }
            if (r.Kind == Wire::Range_Kind::BRK)
                Raw(SYS_brk, static_cast<long>((r.First_Page + r.Pages) * Wire::Page_Size));
            if (!Raw_Map_Fresh(r.First_Page, r.Pages))
                Raw_Exit(Restore_Failed);
        }
        done += n;
        offset += n * sizeof ranges[0];
    }
    Wire::Restore_Chunk chunks[Batch];
    for (std::uint32_t done = 0; done < head.Chunk_Count;) {
        const std::uint32_t n = head.Chunk_Count - done < Batch ? head.Chunk_Count - done : Batch;
        if (!Raw_Read_At(chunks, n * sizeof chunks[0], offset))
            Raw_Exit(Restore_Failed);
        // A long run of saved pages is all in use: huge pages fill it with far fewer faults.
        // Chunks that follow one another in the process make one run, wherever their pages lie
        // in the image (the log's batches split a run into chunks smaller than a huge page).
        for (std::uint32_t i = 0; i < n;) {
            std::uint32_t j = i + 1;
            while (j < n && chunks[j].First_Page == chunks[j - 1].First_Page + chunks[j - 1].Pages)
                ++j;
            constexpr std::uint32_t Huge_Pages = (2u << 20) / Wire::Page_Size;
            const std::uint32_t first = (chunks[i].First_Page + Huge_Pages - 1) & ~(Huge_Pages - 1);
            const std::uint32_t end =
                (chunks[j - 1].First_Page + chunks[j - 1].Pages) & ~(Huge_Pages - 1);
            if (end > first) {
                const std::uint32_t address = first * Wire::Page_Size;
                const std::uint32_t length = (end - first) * Wire::Page_Size;
                Raw(SYS_madvise, static_cast<long>(address), static_cast<long>(length),
                    MADV_HUGEPAGE);
            }
            i = j;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const Wire::Restore_Chunk& c = chunks[i];
            if (!Raw_Read_At(
                    reinterpret_cast<void*>(std::uintptr_t{c.First_Page} * Wire::Page_Size),
                    c.Pages * Wire::Page_Size, std::uint64_t{c.Image_Page} * Wire::Page_Size,
                    Wire::Restore_Fd + static_cast<int>(c.Descriptor)))
                Raw_Exit(Restore_Failed);
        }
        done += n;
        offset += n * sizeof chunks[0];
    }
    // Protections other than read and write are laid last (the saved read-only data).
    offset = Wire::Restore_Head_Size;
    for (std::uint32_t done = 0; done < head.Range_Count;) {
        const std::uint32_t n = head.Range_Count - done < Batch ? head.Range_Count - done : Batch;
        if (!Raw_Read_At(ranges, n * sizeof ranges[0], offset))
            Raw_Exit(Restore_Failed);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (ranges[i].Protection != (PROT_READ | PROT_WRITE) &&
                ranges[i].Kind != Wire::Range_Kind::SEGMENT)
                Raw(SYS_mprotect, static_cast<long>(ranges[i].First_Page * Wire::Page_Size),
                    static_cast<long>(ranges[i].Pages * Wire::Page_Size),
                    static_cast<long>(ranges[i].Protection));
        }
        done += n;
        offset += n * sizeof ranges[0];
    }
    for (int fd = Wire::Restore_Fd; fd < Wire::Restore_Fd + 64; ++fd)
        Raw(SYS_close, fd);
    // The saved process's answer page is not this process's: a restored process keeps the
    // socket.
    Wire::Answer_Page** page = &answer_page;
    Wire::Request_Page** posting = &request_page;
    asm volatile("" : "+r"(page), "+r"(posting) : : "memory");
    *page = nullptr;
    *posting = nullptr;
    bool* pages_made = &answer_fd_open;
    asm volatile("" : "+r"(pages_made) : : "memory");
    *pages_made = false;
    // The thread's segment, as the C library set it up in the saved process.
    const Kept_Context* saved = &kept;
    asm volatile("" : "+r"(saved) : : "memory");
    User_Descriptor thread{saved->Segment >> 3, saved->Thread, 0xFFFFF,
                           1u /* 32-bit */ | (1u << 4) /* limit in pages */ |
                               (1u << 6) /* usable */};
    if (Raw(SYS_set_thread_area, reinterpret_cast<long>(&thread)) != 0)
        Raw_Exit(Restore_Failed);
    const std::uint32_t segment = saved->Segment;
    asm volatile("movl %0, %%gs" : : "r"(segment) : "memory");
#ifndef VORN_HOST_UNCONFINED
    for (int fd = 0; fd < Wire::Channel_Fd; ++fd)
        Raw(SYS_close, fd);
    Track_Memory(true);
    const sock_fprog filter{
        static_cast<unsigned short>(sizeof Confinement::Filter / sizeof Confinement::Filter[0]),
        const_cast<sock_filter*>(Confinement::Filter)};
    if (Raw(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        Raw(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, reinterpret_cast<long>(&filter)) != 0)
        Raw_Exit(Restore_Failed);
#endif
    __builtin_longjmp(const_cast<Kept_Context*>(saved)->Jump, 1);
}

// Moves onto the scratch stack and restores there.
[[noreturn]] void Restore_Saved_Process() {
    if (mmap(reinterpret_cast<void*>(std::uintptr_t{Wire::Scratch_Stack_Base}),
             Wire::Scratch_Stack_Size, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == MAP_FAILED)
        _exit(Restore_Failed);
    const std::uint32_t top = Wire::Scratch_Stack_Base + Wire::Scratch_Stack_Size - 64;
    asm volatile("movl %0, %%esp\n\t"
                 "call *%1\n\t"
                 "ud2"
                 :
                 : "r"(top), "r"(&Restore_Body)
                 : "memory");
    __builtin_unreachable();
}

// Reserves the heap window and the shared windows before anything else can land there.
// The C library may allocate before any constructor runs, and the heap's first pages are then
// mapped already: the window is reserved from the end of what is mapped.
__attribute__((constructor(101))) void Reserve_Windows() {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE;
    constexpr std::uint32_t heap_end =
        (Wire::Heap_Window_Base + Wire::Heap_Window_Size) / Wire::Page_Size;
    if (heap_mapped_end < heap_end)
        mmap(reinterpret_cast<void*>(std::uintptr_t{heap_mapped_end} * Wire::Page_Size),
             std::size_t{heap_end - heap_mapped_end} * Wire::Page_Size, PROT_NONE, flags, -1, 0);
    mmap(reinterpret_cast<void*>(std::uintptr_t{Wire::Shared_Window_Base}),
         Wire::Shared_Window_Size, PROT_NONE, flags, -1, 0);
    // Device pages are mapped over these at their own physical address.
    const std::uint32_t devices[][2] = {{Wire::Low_Device_First_Page, Wire::Low_Device_End_Page},
                                        {Wire::Framebuffer_First_Page, Wire::Framebuffer_End_Page}};
    for (const auto& window : devices)
        mmap(reinterpret_cast<void*>(std::uintptr_t{window[0]} * Wire::Page_Size),
             std::size_t{window[1] - window[0]} * Wire::Page_Size, PROT_NONE, flags, -1, 0);
    // A saved process started again: its image replaces everything, and it goes on in the kernel
    // entry it was in at the checkpoint (this does not return). The look is made once, here,
    // before the confinement forbids it.
    if (!entered) {
        entered = true;
        if (fcntl(Wire::Restore_Fd, F_GETFD) >= 0)
            Restore_Saved_Process();
    }
    Make_Answer_Page();
}

#ifndef VORN_HOST_UNCONFINED
constexpr int Confinement_Failed = 113;

// The process confines itself before any code of the program runs: it closes the standard
// streams (a confined program has none; its streams come from the terminal stand-in), so that
// it holds no descriptor but its channel, and installs the filter of confinement_rules.hpp.
// The filter is fixed instructions, so installing it allocates nothing.
__attribute__((constructor(102))) void Confine() {
    for (int fd = 0; fd < Wire::Channel_Fd; ++fd)
        close(fd);
    Track_Memory(false);
    const sock_fprog filter{
        static_cast<unsigned short>(sizeof Confinement::Filter / sizeof Confinement::Filter[0]),
        const_cast<sock_filter*>(Confinement::Filter)};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        _exit(Confinement_Failed); // an unconfined program must not run
}
#endif

void* Page_Address(std::uint32_t page) {
    return reinterpret_cast<void*>(std::uintptr_t{page} * Wire::Page_Size);
}

void Map_Heap(std::uint32_t end) {
    constexpr std::uint32_t base = Wire::Heap_Window_Base / Wire::Page_Size;
    if (end < base || end - base > Wire::Heap_Window_Pages)
        Stop(Heap_Unmappable);
    if (end > heap_mapped_end) {
        const std::size_t length = std::size_t{end - heap_mapped_end} * Wire::Page_Size;
        if (mprotect(Page_Address(heap_mapped_end), length, PROT_READ | PROT_WRITE) != 0 &&
            mmap(Page_Address(heap_mapped_end), length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == MAP_FAILED)
            Stop(Heap_Unmappable);
    } else if (end < heap_mapped_end) {
        // Pages given back are discarded: a later growth finds them zeroed.
        mmap(Page_Address(end), std::size_t{heap_mapped_end - end} * Wire::Page_Size, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    }
    heap_mapped_end = end;
}

// Segments lie in the shared and unsaved windows, device pages in low memory or the framebuffer's
// window, and nowhere else: a map order outside them would lay a file over the program itself.
bool In_Windows(std::uint32_t page, std::uint32_t pages) {
    const auto inside = [&](std::uint32_t first, std::uint32_t end) {
        return page >= first && page < end && pages != 0 && pages <= end - page;
    };
    return inside(Wire::Shared_First_Page, Wire::Unsaved_End_Page) ||
           inside(Wire::Low_Device_First_Page, Wire::Low_Device_End_Page) ||
           inside(Wire::Framebuffer_First_Page, Wire::Framebuffer_End_Page);
}

void Map_Segment(const Wire::Reply_Head& order, int fd) {
    if (fd < 0 || !In_Windows(order.Map_Page, order.Map_Pages))
        Stop(Segment_Unmappable);
    const int protection = order.Map_Writable != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    // A writable segment's pages are all committed: they are faulted in now, so that the
    // program's first touches cost no more than any memory's.
    const int populate = order.Map_Writable != 0 ? MAP_POPULATE : 0;
    const void* at =
        mmap64(Page_Address(order.Map_Page), std::size_t{order.Map_Pages} * Wire::Page_Size,
               protection, MAP_SHARED | MAP_FIXED | populate, fd,
               static_cast<off64_t>(order.Map_Offset) * Wire::Page_Size);
    close(fd);
    if (at == MAP_FAILED)
        Stop(Segment_Unmappable);
}

void Unmap_Segment(const Wire::Reply_Head& order) {
    if (!In_Windows(order.Map_Page, order.Map_Pages))
        Stop(Segment_Unmappable);
    if (mmap(Page_Address(order.Map_Page), std::size_t{order.Map_Pages} * Wire::Page_Size,
             PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1,
             0) == MAP_FAILED)
        Stop(Segment_Unmappable);
}

// The fd that came with a reply, if any.
int Received_Fd(const msghdr& message) {
    int fd = -1;
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
            c->cmsg_len < CMSG_LEN(sizeof(int)))
            continue;
        int got = -1;
        std::memcpy(&got, CMSG_DATA(c), sizeof got);
        if (fd >= 0)
            close(fd); // more than one: only the first is used
        fd = got;
    }
    return fd;
}

void Remember_Write_Back(Cap cap, std::uint32_t length) {
    if (cap == 0 || cap >= Wire::Max_Table || length == 0)
        return;
    if (write_back_length[cap] == 0)
        ++write_back_count;
    write_back_length[cap] = length;
}

// The length remembered for the reply cap, forgotten now; 0 for none.
std::uint32_t Take_Write_Back(Cap cap) {
    if (cap == 0 || cap >= Wire::Max_Table || write_back_length[cap] == 0)
        return 0;
    const std::uint32_t length = write_back_length[cap];
    write_back_length[cap] = 0;
    --write_back_count;
    return length;
}

// Cap numbers the outcome installed: a write-back remembered under one of them is stale.
void Forget_Installed(const Invocation_Record& record) {
    if (Has_Flag(record, Invocation_Flag::RECEIVE))
        Take_Write_Back(record.Reply_Cap);
    if (Has_Flag(record, Invocation_Flag::SEND_CAPS)) {
        for (int i = 0; i <= Invocation::Last_Sent_Cap(record); ++i)
            Take_Write_Back(record.Caps[i]);
    }
}

// A head alone on the channel, each way.
void Send_Head(std::uint32_t flags) {
    Wire::Request_Head head;
    head.Flags = flags;
    iovec out{&head, Wire::Head_Size};
    msghdr message{};
    message.msg_iov = &out;
    message.msg_iovlen = 1;
    while (Wire::Channel_Send(message, MSG_NOSIGNAL) < 0) {
        if (errno != EINTR)
            Stop(Channel_Lost);
    }
}

void Wait_For_Head(std::uint32_t flag) {
    for (;;) {
        Wire::Reply_Head reply;
        iovec in{&reply, Wire::Reply_Head_Size};
        msghdr message{};
        message.msg_iov = &in;
        message.msg_iovlen = 1;
        const ssize_t n = Wire::Channel_Receive(message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(Wire::Reply_Head_Size) || (reply.Flags & flag) == 0)
            Stop(Channel_Lost);
        return;
    }
}

// The kernel takes a checkpoint while this process waits in a kernel entry: the context of the
// wait is kept (to be jumped back to in a restored process), the kernel is told, and reads the
// process's memory while it waits here for the kernel to be done. A restored process comes back
// here through the jump, on the stack it had then.
__attribute__((noinline)) void Keep_Context() {
    std::uint32_t segment = 0, thread = 0;
    asm volatile("movl %%gs, %0" : "=r"(segment));
    asm volatile("movl %%gs:0, %0" : "=r"(thread));
    kept.Segment = segment;
    kept.Thread = thread;
    if (__builtin_setjmp(kept.Jump) == 0) {
        Send_Head(Wire::Request_Checkpoint_Ready);
        Wait_For_Head(Wire::Reply_Checkpoint_Done);
        return;
    }
    // Restored: the scratch stack the restore ran on is not needed any more.
    munmap(reinterpret_cast<void*>(std::uintptr_t{Wire::Scratch_Stack_Base}),
           Wire::Scratch_Stack_Size);
}

void Drop_Pages(const Wire::Reply_Head& order) {
    const std::uint64_t end = std::uint64_t{order.Map_Page} + order.Map_Pages;
    if (order.Map_Pages == 0 || end > Wire::Shared_First_Page)
        Stop(Channel_Lost);
    madvise(Page_Address(order.Map_Page), std::size_t{order.Map_Pages} * Wire::Page_Size,
            MADV_DONTNEED);
}

void Mark_Error(Invocation_Record& record, Invocation::Error_Kind error) {
    Invocation::Set_Flag(record, Invocation_Flag::ERROR);
    Invocation::Set_Error_Field(record, error);
}

} // namespace

void Enter(Invocation_Record& record) {
    // A saved process started again may enter the kernel before any constructor ran (the C
    // library allocates early): its first entry restores it, and it goes on where it was saved.
    if (!entered) {
        entered = true;
        if (fcntl(Wire::Restore_Fd, F_GETFD) >= 0)
            Restore_Saved_Process();
    }
    const Word control = record.Control;
    const bool sending = (control & Invocation::Flag_Bit(Invocation_Flag::SEND)) != 0;
    const bool receiving = (control & Invocation::Flag_Bit(Invocation_Flag::RECEIVE)) != 0;
    const bool replying = (control & Invocation::Flag_Bit(Invocation_Flag::REPLY)) != 0;
    const bool buffer = (control & Invocation::Flag_Bit(Invocation_Flag::SEND_BUFFER)) != 0;
    const bool writable = (control & Invocation::Flag_Bit(Invocation_Flag::WRITABLE_BUFFER)) != 0;
    auto* const address = reinterpret_cast<std::uint8_t*>(std::uintptr_t{record.Buffer_Address});
    const Word length = record.Buffer_Length;

    Wire::Request_Head head;
    iovec out[3] = {{&head, Wire::Head_Size}, {&record, Wire::Record_Size}, {nullptr, 0}};
    int out_count = 2;
    std::uint8_t* landing = nullptr;
    std::uint32_t capacity = 0;
    const auto carry = [&](std::uint8_t* bytes, std::uint32_t count) {
        if (kernel_in_place && count >= Wire::In_Place_Least) {
            head.Flags |= Wire::Request_In_Place;
            head.Source = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bytes));
            head.Source_Length = count;
        } else {
            out[2] = {bytes, count};
            out_count = 3;
        }
    };
    if (buffer && (sending || replying)) {
        carry(address, length);
        if (sending && writable) {
            landing = address;
            capacity = length;
        }
    } else if (buffer && receiving) {
        landing = address != nullptr ? address : receive_area;
        capacity = address != nullptr ? length : Wire::Receive_Area_Size;
    } else if (replying && write_back_count > 0) {
        if (const std::uint32_t back = Take_Write_Back(record.Capability); back != 0) {
            head.Flags |= Wire::Request_Write_Back;
            carry(receive_area, back);
        }
    }
    head.Capacity = capacity;
    if (answer_fd_open)
        head.Flags |= Wire::Request_Pages_Made;
    head.Polled_Us =
        static_cast<std::uint32_t>(std::min<std::int64_t>(polled_ns / 1000, 0xFFFF'FFFF));
    polled_ns -= std::int64_t{head.Polled_Us} * 1000;
    if (capacity != 0)
        head.Landing = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(landing));

    // The answer may come through the page from the moment the request is sent.
    Wire::Answer_Page* page = answer_page;
    if (page != nullptr)
        __atomic_store_n(&page->State, Wire::ANSWER_POLLING, __ATOMIC_SEQ_CST);
    msghdr message{};
    message.msg_iov = out;
    message.msg_iovlen = out_count;
    const auto send_request = [&]() {
        for (;;) {
            if (Wire::Channel_Send(message, MSG_NOSIGNAL) >= 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno == EFAULT)
                return false;
            Stop(Channel_Lost);
        }
    };
    // A request posted on the request page is taken within microseconds while the kernel is
    // awake; one it has not taken when it sleeps, or after the longest poll, goes on the socket.
    Wire::Request_Page* const posting =
        page != nullptr && kernel_takes_pages ? request_page : nullptr;
    bool sent = posting != nullptr && Post_Request(*posting, out, out_count);
    if (sent) {
        const std::int64_t began = Now_Ns();
        for (std::uint32_t turn = 1;; ++turn) {
            if (__atomic_load_n(&posting->State, __ATOMIC_ACQUIRE) != Wire::REQUEST_POSTED)
                break;
            if (__atomic_load_n(&posting->Kernel_Sleeping, __ATOMIC_SEQ_CST) != 0 ||
                (turn % 16 == 0 && Now_Ns() >= began + Max_Poll_Ns)) {
                sent = !Withdraw_Request(*posting);
                break;
            }
            if (turn % 16 == 0)
                sched_yield();
        }
        polled_ns += Now_Ns() - began;
    }
    if (!sent && !send_request()) {
        // The buffer is not the process's memory: the record cannot be sent.
        if (page != nullptr)
            __atomic_store_n(&page->State, Wire::ANSWER_IDLE, __ATOMIC_RELEASE);
        Mark_Error(record, Invocation::Error_Kind::REQUEST_ERROR);
        return;
    }

    Wire::Reply_Head reply;
    iovec in[3] = {
        {&reply, Wire::Reply_Head_Size}, {&record, Wire::Record_Size}, {landing, capacity}};
    alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof(int))];
    ssize_t received = -1;
    // Before sleeping on the answer the backend polls for it a while: being woken costs more
    // than a short wait. A reply is answered at once, so it always polls the longest; any other
    // entry polls long while recent answers came within the polling, and only briefly after
    // one did not (a server that waits long for its calls soon sleeps almost at once).
    const std::int64_t window = replying ? Max_Poll_Ns : poll_window;
    for (bool polled = false;;) {
        message = {};
        message.msg_iov = in;
        message.msg_iovlen = capacity != 0 ? 3 : 2;
        message.msg_control = ancillary;
        message.msg_controllen = sizeof ancillary;
        received = -1;
        if (!polled) {
            // The answer page is looked at on every turn, the socket (where orders and answers
            // the page cannot take come) on every sixteenth, which also gives the CPU up to
            // whatever else is ready, so that polling never holds back the work it waits for.
            const std::int64_t began = Now_Ns();
            for (std::uint32_t turn = 0;; ++turn) {
                if (page != nullptr &&
                    __atomic_load_n(&page->State, __ATOMIC_ACQUIRE) == Wire::ANSWER_READY) {
                    received = Take_Page_Answer(*page, in, capacity);
                    message.msg_controllen = 0;
                    kernel_takes_pages = true;
                    break;
                }
                if (page == nullptr || turn % 16 == 0) {
                    received = Wire::Channel_Receive(message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
                    if (received >= 0 || Now_Ns() >= began + window)
                        break;
                    sched_yield();
                } else {
                    // A plain turn: pause in a tight loop makes a virtual machine's host take
                    // the CPU away (pause-loop exiting).
                    asm volatile("" ::: "memory");
                }
            }
            polled_ns += Now_Ns() - began;
            if (!replying)
                poll_window = received >= 0 ? Max_Poll_Ns : std::max(Min_Poll_Ns, poll_window / 2);
            polled = true;
        }
        // Before sleeping on the socket the page is given up; when the kernel has taken it
        // already, the answer is there in a moment.
        if (received < 0 && page != nullptr) {
            std::uint32_t polling = Wire::ANSWER_POLLING;
            if (!__atomic_compare_exchange_n(&page->State, &polling, Wire::ANSWER_SLEEPING, false,
                                             __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) &&
                polling != Wire::ANSWER_SLEEPING) {
                while (__atomic_load_n(&page->State, __ATOMIC_ACQUIRE) != Wire::ANSWER_READY)
                    __builtin_ia32_pause();
                received = Take_Page_Answer(*page, in, capacity);
                message.msg_controllen = 0;
                kernel_takes_pages = true;
            }
        }
        while (received < 0) {
            received = Wire::Channel_Receive(message, MSG_CMSG_CLOEXEC);
            if (received < 0 && errno != EINTR)
                break;
        }
        // A checkpoint while the process waits here: a head alone, which lands in reply only.
        if (received == static_cast<ssize_t>(Wire::Reply_Head_Size) &&
            (reply.Flags & Wire::Reply_Checkpoint) != 0) {
            Keep_Context();
            // A restored process comes back here without the saved process's answer page.
            page = answer_page;
            continue;
        }
        // Pages out while the process waits here: the kernel keeps their bytes, and a later
        // touch faults them back in.
        if (received == static_cast<ssize_t>(Wire::Reply_Head_Size) &&
            (reply.Flags & Wire::Reply_Drop_Pages) != 0) {
            Drop_Pages(reply);
            continue;
        }
        break;
    }
    if (page != nullptr)
        __atomic_store_n(&page->State, Wire::ANSWER_IDLE, __ATOMIC_RELEASE);
    if (received < static_cast<ssize_t>(Wire::Reply_Fixed_Size))
        Stop(Channel_Lost);
    if (answer_fd_open) {
        answer_fd_open = false;
        close(Wire::Answer_Fd);
    }

    const int fd = message.msg_controllen != 0 ? Received_Fd(message) : -1;
    if ((reply.Flags & Wire::Reply_Heap) != 0)
        Map_Heap(reply.Heap_End);
    if ((reply.Flags & Wire::Reply_Map) != 0)
        Map_Segment(reply, fd);
    else if (fd >= 0)
        close(fd);
    if ((reply.Flags & Wire::Reply_Unmap) != 0)
        Unmap_Segment(reply);
    std::uint32_t landed = static_cast<std::uint32_t>(received - Wire::Reply_Fixed_Size);
    if ((reply.Flags & Wire::Reply_In_Place) != 0) {
        // The kernel wrote the bytes into the landing itself; none came on the socket.
        if (landed != 0 || reply.Landed > capacity)
            Stop(Channel_Lost);
        landed = reply.Landed;
        kernel_in_place = true;
    }
    if (Has_Flag(record, Invocation_Flag::SEND_BUFFER) &&
        (reply.Flags & Wire::Reply_Write_Back) == 0) {
        record.Buffer_Address = static_cast<Word>(reinterpret_cast<std::uintptr_t>(landing));
        record.Buffer_Length = landed;
    } else {
        record.Buffer_Address = static_cast<Word>(reinterpret_cast<std::uintptr_t>(address));
        record.Buffer_Length = length;
    }
    if (write_back_count > 0)
        Forget_Installed(record);
    if (receiving && landing == receive_area && record.Reply_Cap != 0 &&
        Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER) &&
        Has_Flag(record, Invocation_Flag::SEND_BUFFER))
        Remember_Write_Back(record.Reply_Cap, landed);
}

void Stop(int status) {
    _exit(status);
}

} // namespace Vorn::Kernel_Entry
