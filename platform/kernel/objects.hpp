// What a cap of the host kernel names: an object of one of the kernel's kinds, and the ids of
// the kernel's records. The list of kinds is the one place a new kind is entered (kinds.hpp has
// the operations each kind implements, kinds.cpp the table).
#pragma once

#include <cstdint>

#include "platform/kernel/slab.hpp"

namespace Vorn::Host_Kernel {

using Node_Ref = Ref<struct Node_Tag>;               // a cap: a node of the derivation tree
using Derivation_Ref = Ref<struct Derivation_Tag>;   // a derivation every copy of a cap shares
using Endpoint_Ref = Ref<struct Endpoint_Tag>;       // an endpoint object (id, identifier, queue)
using Queue_Ref = Ref<struct Queue_Tag>;             // a receive queue
using Message_Ref = Ref<struct Message_Tag>;         // a call or send waiting on a queue
using Reply_Ref = Ref<struct Reply_Tag>;             // a pending reply (what reply caps name)
using Process_Ref = Ref<struct Process_Tag>;         // a process record
using Handler_Ref = Ref<struct Handler_Tag>;         // a host handler (endpoint or reply)
using Dependent_Ref = Ref<struct Dependent_Tag>;     // a registration with a bank
using Reader_Ref = Ref<struct Reader_Tag>;           // a reader over a region
using Launcher_Ref = Ref<struct Launcher_Tag>;       // a program's launcher
using Maker_Ref = Ref<struct Maker_Tag>;             // a launcher maker's directory
using Image_Ref = Ref<struct Image_Tag>;             // an image process not yet started
using Replacement_Ref = Ref<struct Replacement_Tag>; // a replacement of a running process

// The kinds of kernel object, each with its room: the file that implements its operations.
// To add a kind, add one line here (its name and the name of its operations) and write its room;
// kinds.cpp builds the table from this list.
#define VORN_KERNEL_KINDS(KIND)                                                                    \
    KIND(ENDPOINT, Endpoint_Kind)               /* endpoints.cpp; index: the endpoint */           \
    KIND(RECEIVE, Receive_Kind)                 /* endpoints.cpp; index: the queue */              \
    KIND(REPLY, Reply_Kind)                     /* endpoints.cpp; index: the reply */              \
    KIND(CREATE_ENDPOINT, Create_Endpoint_Kind) /* endpoints.cpp */                                \
    KIND(CREATE_SIGNAL, Create_Signal_Kind)     /* signals.cpp */                                  \
    KIND(SIGNAL, Signal_Kind)                   /* signals.cpp; index: owner, extra: signal */     \
    KIND(RESCIND, Rescind_Kind)                 /* primitives.cpp */                               \
    KIND(EXIT, Exit_Kind)                       /* primitives.cpp */                               \
    KIND(RESTART, Restart_Kind)                 /* restart.cpp */                                  \
    KIND(PROCESS, Process_Kind)                 /* processes.cpp; index: process, extra: view */   \
    KIND(PROCESS_CONTROL, Process_Control_Kind) /* processes.cpp; extra: the view */               \
    KIND(HEAP, Heap_Kind)                       /* heap_segments.cpp; index: the process */        \
    KIND(HEAP_CURRENT, Heap_Current_Kind)       /* heap_segments.cpp */                            \
    KIND(HEAP_REQUEST, Heap_Request_Kind)       /* heap_segments.cpp */                            \
    KIND(BANK, Bank_Kind)                       /* banks.cpp; index: the storage's bank */         \
    KIND(DEPENDENT, Dependent_Kind)             /* banks.cpp; index: the dependent */              \
    KIND(REGION, Region_Kind)                   /* banks.cpp; index: the storage's region */       \
    KIND(READER, Reader_Kind)                   /* banks.cpp; index: the reader */                 \
    KIND(LAUNCHER, Launcher_Kind)               /* launchers.cpp; index: the launcher */           \
    KIND(LAUNCH_MAKER, Launch_Maker_Kind)       /* launchers.cpp; index: the maker */              \
    KIND(METHOD, Method_Kind) /* interfaces.cpp; index: object, extra: (kind << 16) | slot */      \
    KIND(TICKS, Ticks_Kind)   /* machine_room.cpp */                                               \
    KIND(BOOT_TAGS, Boot_Tags_Kind)             /* machine_room.cpp */                             \
    KIND(BOOT_TAG, Boot_Tag_Kind)               /* machine_room.cpp; extra: the type */            \
    KIND(MACHINE_RESTART, Machine_Restart_Kind) /* machine_room.cpp */                             \
    KIND(PORT_RANGES, Port_Ranges_Kind)         /* device_ports.cpp */                             \
    KIND(PORT_RANGE, Port_Range_Kind)           /* device_ports.cpp; the range in index, extra */  \
    KIND(INTERRUPTS, Interrupts_Kind)           /* device_ports.cpp */                             \
    KIND(INTERRUPT, Interrupt_Kind)             /* device_ports.cpp; index: the vector */          \
    KIND(DEVICE_PAGE, Device_Page_Kind)         /* device_memory.cpp */                            \
    KIND(DEVICE_PAGES, Device_Pages_Kind)       /* device_memory.cpp */                            \
    KIND(FRAMEBUFFER_PAGES, Framebuffer_Pages_Kind) /* device_memory.cpp */                        \
    KIND(DEVICE_RUN, Device_Run_Kind) /* device_memory.cpp; index: first page, extra: count */     \
    KIND(MODULE_LAUNCH, Module_Launch_Kind)             /* boot.cpp: kernel cap 1 */               \
    KIND(LOW_MEMORY, Low_Memory_Kind)                   /* boot.cpp: kernel cap 2 */               \
    KIND(DELETE_SENT, Delete_Sent_Kind)                 /* primitives.cpp: kernel cap 7 */         \
    KIND(DERIVE, Derive_Kind)                           /* primitives.cpp: kernel cap 27 */        \
    KIND(HOLD_CALLS, Hold_Calls_Kind)                   /* held_calls.cpp: kernel cap 30 */        \
    KIND(RELEASE_CALLS, Release_Calls_Kind)             /* held_calls.cpp: kernel cap 31 */        \
    KIND(SWAP_PROCESSES, Swap_Processes_Kind)           /* held_calls.cpp: kernel cap 32 */        \
    KIND(PROCESS_STATE, Process_State_Kind)             /* held_calls.cpp: kernel cap 33 */        \
    KIND(READINGS, Readings_Kind)                       /* readings.cpp: kernel cap 43 */          \
    KIND(CHECKPOINT, Checkpoint_Kind)                   /* checkpoint.cpp: kernel cap 14 */        \
    KIND(RESTORE_PROCESS, Restore_Process_Kind)         /* restore.cpp: kernel cap 18 */           \
    KIND(RESUME_PROCESS, Resume_Process_Kind)           /* restore.cpp: kernel cap 19 */           \
    KIND(RESTORE_INTERRUPT, Restore_Interrupt_Kind)     /* restore.cpp: kernel cap 20 */           \
    KIND(RESTORE_DERIVATIONS, Restore_Derivations_Kind) /* restore.cpp: kernel cap 28 */           \
    KIND(BOOT_HEAPS, Boot_Heaps_Kind)                   /* memory_caps.cpp: kernel cap 3 */        \
    KIND(PAGE_READINGS, Page_Readings_Kind)             /* memory_caps.cpp: kernel cap 4 */        \
    KIND(IMAGE_MAKER, Image_Maker_Kind)                 /* image_processes.cpp: kernel cap 11 */   \
    KIND(IMAGE_PROCESS, Image_Process_Kind)       /* image_processes.cpp; index: the process */    \
    KIND(REPLACEMENT, Replacement_Kind)           /* replacement.cpp; index: the record */         \
    KIND(CHECKPOINT_PAGES, Checkpoint_Pages_Kind) /* checkpoint.cpp: kernel cap 15 */              \
    KIND(CHECKPOINT_DONE, Checkpoint_Done_Kind)   /* checkpoint.cpp: kernel cap 35 */              \
    KIND(INTERFACE_LOOKUP, Interface_Lookup_Kind) /* restore.cpp: kernel cap 34 */                 \
    KIND(STORAGE_LOOKUP, Storage_Lookup_Kind)     /* restore.cpp: kernel cap 36 */

enum class Kind : std::uint8_t {
    NONE,
#define VORN_KERNEL_KIND_NAME(name, operations) name,
    VORN_KERNEL_KINDS(VORN_KERNEL_KIND_NAME)
#undef VORN_KERNEL_KIND_NAME
        COUNT
};

// An object of the kernel: its kind, the record of that kind (index) and a word the kind gives
// a meaning to (extra; for objects served through interfaces, the view: 0 the own interface, k
// its ancestor k).
struct Object {
    Kind kind = Kind::NONE;
    std::uint32_t index = 0;
    std::uint32_t extra = 0;
};

} // namespace Vorn::Host_Kernel
