// The channel between the host kernel and the host backend of the kernel entry: one
// SOCK_SEQPACKET socket on fd 3 of every Vorn process, one message each way per kernel entry.
//
//   process -> kernel: Request_Head, the 80-byte record, then the bytes of the buffer it sends
//   kernel -> process: Reply_Head, the 80-byte outcome record, then the bytes of the buffer
//                      that came, which the backend lands in the buffer the process offered;
//                      a memfd to map travels beside them (SCM_RIGHTS)
//
// Bytes in place: the kernel may copy a buffer straight between a process's memory and its own
// (process_vm_readv and process_vm_writev) instead of through the socket, which copies every byte
// twice on each side. The kernel writes an answer's bytes into the landing the request named and
// says so (Reply_In_Place); a backend that has seen that once knows the kernel reaches its
// memory, and from then on names the bytes it sends (Request_In_Place) instead of sending them.
#pragma once

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "library/kernel/invocation.hpp"

namespace Vorn::Host_Wire {

constexpr int Channel_Fd = 3;

// Server identifiers from here up name an object a boot module serves under the same identifier
// at every boot (the store's kept regions): a restored cap on one is served by the new boot's
// module. Identifiers below are handed out afresh each boot and name other objects then.
constexpr std::uint32_t First_Stable_Identifier = 0x8000'0000;

// Caps a process's table holds: every cap number is below this.
constexpr std::uint32_t Max_Table = 16384;

// The largest buffer one invocation may carry; the kernel refuses anything longer.
constexpr std::uint32_t Max_Buffer = 256 * 1024;
// Where the backend lands a buffer that came to a receive offering no address of its own.
constexpr std::uint32_t Receive_Area_Size = 64 * 1024;
// Socket buffers are asked to be this big, so that a message of Max_Buffer bytes fits.
constexpr int Socket_Buffer_Size = 512 * 1024;

struct Request_Head {
    std::uint32_t Flags = 0;
    // How many bytes the process can take back: its writable buffer (a call) or the buffer it
    // offered (a receive). The kernel never sends more.
    std::uint32_t Capacity = 0;
    // Where those bytes go in the process's memory (0: only through the socket).
    std::uint32_t Landing = 0;
    // With Request_In_Place: the bytes the message would carry, Source_Length of them at Source.
    std::uint32_t Source = 0;
    std::uint32_t Source_Length = 0;
    // Microseconds the backend spent polling for answers since its last request: host time that
    // is no work of the program, kept out of the ticks the process is charged.
    std::uint32_t Polled_Us = 0;
};

// The bytes are a writable buffer the process received, sent back as it now stands, with a
// reply that carries no buffer of its own (the receiver wrote its answer into the caller's
// buffer, as on the target).
constexpr std::uint32_t Request_Write_Back = 1;
// The message's bytes are not in it: the kernel reads them at Source.
constexpr std::uint32_t Request_In_Place = 4;
// The backend has made its channel pages and keeps them on Answer_Fd (until its next answer):
// the kernel takes them now.
constexpr std::uint32_t Request_Pages_Made = 8;
// Below this many bytes the socket is as cheap as a copy between processes.
constexpr std::uint32_t In_Place_Least = 2048;

struct Reply_Head {
    std::uint32_t Flags = 0;
    std::uint32_t Heap_End = 0;   // with Reply_Heap: the heap's bound in pages
    std::uint32_t Map_Page = 0;   // with Reply_Map or Reply_Unmap: the segment's first page
    std::uint32_t Map_Pages = 0;  // and its length in pages
    std::uint32_t Map_Offset = 0; // with Reply_Map: its first page within the memfd
    std::uint32_t Map_Writable = 0;
    std::uint32_t Landed = 0; // with Reply_In_Place: how many bytes are at the landing
};

// The heap's bound moved: map the heap window up to Heap_End (and no further).
constexpr std::uint32_t Reply_Heap = 1;
// The bytes were written back into the process's writable buffer; the record's buffer fields
// stay as they were.
constexpr std::uint32_t Reply_Write_Back = 2;
// The reply carries a memfd (SCM_RIGHTS): map Map_Pages of it from page Map_Offset at page
// Map_Page, shared, before the program goes on; then close the fd.
constexpr std::uint32_t Reply_Map = 4;
// The segment at Map_Page (Map_Pages long) is gone: lay the reserved window back over it.
constexpr std::uint32_t Reply_Unmap = 8;

// A checkpoint (a reply head alone, from the kernel to a process waiting in a kernel entry):
// the backend keeps the context of the entry it waits in, says so with a request head alone
// carrying Request_Checkpoint_Ready, and waits for a head alone carrying Reply_Checkpoint_Done
// (the kernel has read its memory meanwhile) before it waits on for the entry's answer.
constexpr std::uint32_t Reply_Checkpoint = 16;
constexpr std::uint32_t Reply_Checkpoint_Done = 32;
constexpr std::uint32_t Request_Checkpoint_Ready = 2;
// Pages out (a reply head alone, to a process waiting in a kernel entry): the pages
// [Map_Page, Map_Page + Map_Pages) are in the machine's swap partition now; the backend drops
// them (MADV_DONTNEED) and waits on. A later touch faults them back in through the kernel.
constexpr std::uint32_t Reply_Drop_Pages = 64;
// The answer's bytes (Landed of them) are in the process's landing already; none follow.
constexpr std::uint32_t Reply_In_Place = 128;

constexpr std::size_t Head_Size = 24; // a request's head
constexpr std::size_t Reply_Head_Size = 28;
constexpr std::size_t Record_Size = sizeof(Invocation::Invocation_Record);
constexpr std::size_t Fixed_Size = Head_Size + Record_Size;             // 104: a request
constexpr std::size_t Reply_Fixed_Size = Reply_Head_Size + Record_Size; // 108: a reply
static_assert(sizeof(Request_Head) == Head_Size && sizeof(Reply_Head) == Reply_Head_Size);

// Address windows every process reserves when it starts, so that nothing else lands there.
constexpr std::uint32_t Page_Size = 4096;
constexpr std::uint32_t Heap_Window_Base = 0x4000'0000; // the heap: 1 GiB above the program
// 1.75 GiB, up to 256 MiB below the shared window: room for one block of 16#6000_0000# bytes
// beside what a program holds already, and no room for 16#4000_0000# more. The window is only
// reserved; its pages are committed where they are written.
constexpr std::uint32_t Heap_Window_Size = 0x7000'0000;
constexpr std::uint32_t Heap_Window_Pages = Heap_Window_Size / Page_Size;
constexpr std::uint32_t Shared_Window_Base = 0xC000'0000; // shared and unsaved pages
constexpr std::uint32_t Shared_Window_Size = 0x1100'0000;
// Pages of the windows: segments of regions go in the shared pages, unsaved segments in the
// unsaved pages just above them.
constexpr std::uint32_t Shared_First_Page = 0xC'0000;
constexpr std::uint32_t Unsaved_First_Page = 0xD'0000;
constexpr std::uint32_t Unsaved_End_Page = 0xD'1000;
// Device pages are mapped at their own physical address: the pages of the first megabyte but
// page 0, and the framebuffer's window (platform/machine/physical_memory.hpp).
constexpr std::uint32_t Low_Device_First_Page = 0x1;
constexpr std::uint32_t Low_Device_End_Page = 0x100;
constexpr std::uint32_t Framebuffer_First_Page = 0xE'0000;
constexpr std::uint32_t Framebuffer_End_Page = 0xF'0000;

// Restore mode: a process started with this descriptor open is a saved process started again
// from its executable. The descriptor holds its image: a Restore_Head, its ranges and chunks
// from byte Restore_Head_Size on, and the saved pages from page Data_Page on. Before the
// program's own code runs the backend lays out every range (fresh, zero pages), reads each
// chunk's pages into place, restores the thread's segment and jumps back into the kernel entry
// that was kept at the checkpoint, where the process waits for the entry's answer.
constexpr int Restore_Fd = 4;
// "RST2" (chunks name the descriptor they are read from): a backend of an earlier build refuses
// the image rather than reading pages from the wrong place.
constexpr std::uint32_t Restore_Magic = 0x32545352;
struct Restore_Head {
    std::uint32_t Magic = Restore_Magic;
    std::uint32_t Range_Count = 0;
    std::uint32_t Chunk_Count = 0;
    std::uint32_t Data_Page = 0; // the first page of saved bytes in the image
};
// A range of fresh pages, the brk area (fresh pages, the program break set to its end), or a
// segment: pages of the memfd on descriptor Restore_Fd + Descriptor from page Offset on, shared.
enum class Range_Kind : std::uint32_t { MAPPING = 0, BRK = 1, SEGMENT = 2 };
// Pages [First_Page, First_Page + Pages) with Linux's protection bits (PROT_READ 1, PROT_WRITE 2).
struct Restore_Range {
    std::uint32_t First_Page = 0, Pages = 0, Protection = 0;
    Range_Kind Kind = Range_Kind::MAPPING;
    std::uint32_t Descriptor = 0, Offset = 0;
};
// Pages [First_Page, First_Page + Pages) hold the image's pages from Image_Page on; every other
// page of a range is zero.
// A run of saved pages: read from page Image_Page of the descriptor after the image numbered
// Descriptor (0: the image itself).
struct Restore_Chunk {
    std::uint32_t First_Page = 0, Pages = 0, Image_Page = 0, Descriptor = 0;
};
constexpr std::size_t Restore_Head_Size = 16;
static_assert(sizeof(Restore_Head) == Restore_Head_Size && sizeof(Restore_Range) == 24 &&
              sizeof(Restore_Chunk) == 16);
// The channel pages: two pages of shared memory each fresh process makes at its start (a sealed
// memfd it keeps on Answer_Fd, which the kernel takes with pidfd_getfd and maps too), the answer
// page and the request page after it. Restored processes keep the socket.
//
// The answer page: while the backend polls for an answer it says so in State; the kernel then
// writes an answer that brings no memfd and fits into the page (the message as the socket would
// carry it) instead of sending it: no system call on either side. A backend that stops polling
// first moves State from POLLING to SLEEPING and sleeps on the socket, where the kernel sends
// the answer; the one compare-and-swap on State decides which way an answer goes.
constexpr int Answer_Fd = 101;
constexpr std::uint32_t Channel_Pages_Size = 2 * Page_Size;
enum Answer_State : std::uint32_t {
    ANSWER_IDLE = 0,     // no entry waits for an answer through the page
    ANSWER_POLLING = 1,  // the backend polls the page: the kernel may take it
    ANSWER_SLEEPING = 2, // the backend sleeps on the socket: the answer goes there
    ANSWER_TAKEN = 3,    // the kernel is writing the answer
    ANSWER_READY = 4,    // the answer is in Message, Length bytes of it
};
struct Answer_Page {
    std::uint32_t State = ANSWER_IDLE;
    std::uint32_t Length = 0;
    std::uint8_t Message[Page_Size - 8];
};
static_assert(sizeof(Answer_Page) == Page_Size);

// The request page: once an answer came through its answer page, a backend may post a request
// (the message as the socket would carry it, no longer than the page's room) here instead of
// sending it; the kernel looks at the posted pages of running processes while it polls. Before
// the kernel sleeps it sets Kernel_Sleeping in every page and looks once more; a backend that
// finds it set after posting, or that polls on without the request being taken, takes its
// request back (POSTED to EMPTY) and sends it on the socket. Whoever moves State off POSTED
// first has the request.
enum Request_State : std::uint32_t {
    REQUEST_EMPTY = 0,
    REQUEST_POSTED = 1, // Length bytes of Message wait for the kernel
    REQUEST_TAKEN = 2,  // the kernel is copying them out
};
struct Request_Page {
    std::uint32_t State = REQUEST_EMPTY;
    std::uint32_t Length = 0;
    std::uint32_t Kernel_Sleeping = 0;
    std::uint32_t Reserved = 0;
    std::uint8_t Message[Page_Size - 16];
};
static_assert(sizeof(Request_Page) == Page_Size);

// Where a process keeps its userfaultfd, which write-protects its private memory so that the
// kernel's checkpoint reads only the pages written since the last one (page_tracking.hpp).
constexpr int Tracking_Fd = 100;

// The stack the backend restores a process on: below the heap window, where nothing else lies.
// The kernel leaves it out of every checkpoint; the restored process unmaps it.
constexpr std::uint32_t Scratch_Stack_Base = 0x3FE0'0000;
constexpr std::uint32_t Scratch_Stack_Size = 0x10'0000;

// A process's side of the channel. The C library may send and receive through the
// multiplexed socketcall, whose arguments a seccomp filter cannot see; these make the direct
// system calls, which the confinement allows on fd 3 alone.
inline ssize_t Channel_Send(const msghdr& message, int flags) {
    return static_cast<ssize_t>(syscall(SYS_sendmsg, Channel_Fd, &message, flags));
}
inline ssize_t Channel_Receive(msghdr& message, int flags) {
    return static_cast<ssize_t>(syscall(SYS_recvmsg, Channel_Fd, &message, flags));
}

} // namespace Vorn::Host_Wire
