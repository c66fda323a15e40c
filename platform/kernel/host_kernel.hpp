// The host kernel: one Linux process, one thread, an epoll loop. It owns every kernel object
// (processes, cap tables, endpoints, receive queues, reply caps, signals, heap bounds, banks,
// regions, segments, launchers) and runs each Vorn process as a Linux process that talks to it
// over fd 3.
//
// The host side (vorn, the tests, the benchmark) holds caps of its own, serves endpoints and
// makes calls through this interface; it acts like a process that never blocks.
//
// A process's receive that blocks and sends two words waits at most that many nanoseconds (low
// word first); when no call has come by then it is answered REQUEST_WOULD_BLOCK, as a receive
// that does not block is at once. Signals go to the queue of the process's signal endpoint
// when it made that endpoint with a queue of its own, else to its default queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Machine {
class Pc;
}

namespace Vorn::Host_Kernel {

using Invocation::Endpoint_Id;
using Invocation::Error_Kind;
using Invocation::Word;

// A cap held by the host; 0 is none.
using Host_Cap = std::uint32_t;
// A process of this kernel; 0 is none. A process's record is used again once the process is
// gone and nothing names it, under a new id (the record in the low 16 bits, how often it was
// used before in the high 16): an id never names a later process.
using Process_Id = std::uint32_t;

// The endpoint id of every process's launch endpoint (cap 2). Signals arrive on
// Processes.Signalled.Signal, restart notices on Processes.Restorable.Restored.
constexpr Endpoint_Id Launch_Endpoint = 0;

// What the host sends: a call (any number of caps: more than 4 go in CONTINUED parts, each
// answered before the next) or a reply (at most 4 caps).
struct Message {
    std::vector<Word> Words{}; // at most 8
    std::vector<Host_Cap> Caps{};
    bool Has_Buffer = false;
    std::vector<std::uint8_t> Buffer{};
    // A call: the buffer is sent writable, so the reply's buffer lands in it.
    bool Writable = false;
    // A reply: an error reply with this code.
    bool Is_Error = false;
    Error_Kind Error = Error_Kind::OK;
};

// What the host receives: a call on one of its endpoints, or the reply to one of its calls.
struct Received {
    bool Is_Error = false;
    std::uint32_t Error = 0;
    std::vector<Word> Words{};
    std::vector<Host_Cap> Caps{}; // the host holds these now; a dead cap arrives as 0
    bool Has_Buffer = false;
    bool Writable = false;
    std::vector<std::uint8_t> Buffer{};
    bool Continued = false;
    Endpoint_Id Endpoint = 0;
    Word Identifier = 0;
    Host_Cap Reply = 0; // a call: the reply cap, when the caller asked for one
};

struct Process_Options {
    std::string Name{};
    std::string Executable{};
    std::vector<std::string> Arguments{}; // argv[1..] of the Linux process
    // The heap may grow to this many 4096-byte pages; a request past it is refused. By default
    // it is the whole heap window; the bank the process is made in limits what it holds.
    std::uint32_t Heap_Limit_Pages = 0x7'0000;
    // Left out of every checkpoint (the manifest key transient).
    bool Transient = false;
    // Chosen starting caps, the way a boot module starts: copies of these host caps become
    // caps 1, 2, ... of the process (0 leaves that number empty), in place of its process
    // object and launch cap. Empty: caps 1 and 2 are the process object and the launch cap.
    std::vector<Host_Cap> Initial_Caps{};
    // With Initial_Caps: cap 1 is the process's own object and the Initial_Caps follow from
    // cap 2, the way a program is started with its caps at fixed numbers (the consoles, the
    // keyboard driver).
    bool Own_Object_First = false;
    // With no Initial_Caps: cap 2 is the create-endpoint cap instead of the launch cap, for a
    // program started by Processes.Launch's Launch, which gets no launch call and publishes.
    bool Create_Endpoint_Second = false;
    // The bank the process is made in, a bank cap the host holds: its heap and unsaved pages
    // are charged to it, cap 1's Bank gives it, and destroying it ends the process. 0: a new
    // sub-bank of the prime bank.
    Host_Cap Bank = 0;
    // A descriptor of the executable (the kernel's, read-only), started from in place of the
    // path, as fexecve starts one: no host path is needed (image_processes.cpp). -1: the path.
    int Executable_Fd = -1;
};

// Test switches: deliberate defects of the kernel, each a rule broken in the one place it is
// kept, so that a test can see the self tests catch it (vorn boot --kernel-defect). All off
// unless a test asks; never on in a real boot.
struct Kernel_Defects {
    bool Derive_Depth_9 = false;    // kernel cap 27 derives one level deeper than the limit
    bool Page_0_Granted = false;    // kernel caps 23 and 41 grant page 0, which is RAM
    bool Swap_Leaves_First = false; // kernel cap 32 retires the second process's endpoints but
                                    // leaves the first's where they are
};

// The boot of a machine: init is boot module 1, the first process; kernel cap 1 starts the
// other modules by their numbers.
struct Boot_Options {
    std::map<std::uint32_t, std::string> Modules{}; // executables by module number
    std::vector<std::string> Arguments{};           // argv[1..] of init
    // No more processes than this at once (a launch past it gets no process cap); 0: no limit.
    std::uint32_t Process_Limit = 256;
    Kernel_Defects Defects{};
};

// Init's kernel caps are numbered 1 to this.
constexpr std::uint32_t Last_Kernel_Cap = 43;
// The object id of init, as the process readings give it; the idle process is 1.
constexpr std::uint64_t Init_Object_Id = 2;
constexpr std::uint64_t Idle_Object_Id = 1;

enum class End_Reason : std::uint8_t {
    EXITED,         // exit through its process object (Status: the status it gave) or the exit cap
    DESTROYED,      // destroyed through its process object or by the host
    STOPPED,        // the Linux process ended by itself (Status: its exit status)
    CRASHED,        // a Linux signal ended it (Status: the signal number; SIGSYS when it made a
                    // system call outside its confinement)
    BROKE_PROTOCOL, // the kernel ended it for a message no kernel entry sends
};

struct Process_End {
    Process_Id Process = 0;
    End_Reason Reason = End_Reason::STOPPED;
    int Status = 0;
    std::string Name{};
};

std::string_view Image(End_Reason reason);

// Tracing: with a sink, every invocation a process makes is described in one line when the
// kernel answers it (unless its record asks NO_TRACE): the process, the cap and what it names
// (an endpoint's id with its name, or the kernel object), the words sent, and the outcome (the
// error, or the call that a receive took). Names gives the name of an endpoint id, or empty.
struct Trace_Settings {
    std::function<void(std::string_view)> Sink{};
    std::function<std::string_view(Endpoint_Id)> Names{};
};
// Every kernel made after this starts with these settings (a command's --trace reaches the
// kernel of whichever of its parts runs the programs).
void Set_Default_Trace(Trace_Settings settings);
// From now on the Linux signal (SIGUSR1 for vorn) makes the running kernel simulate a restart,
// as Kernel::Restart does.
void Restart_On_Signal(int signal);

// The kernel's records and its rooms (kernel_state.hpp).
struct State;

class Kernel {
  public:
    Kernel();
    ~Kernel(); // ends every process still running
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Starts a process: fork and exec of the executable with its channel on fd 3, cap 1 its
    // process object and cap 2 the receive cap of its launch endpoint (or its Initial_Caps).
    // The launch call is the creator's to send, on Launch_Cap. Returns 0 with a reason in
    // error when it cannot start.
    Process_Id Create_Process(const Process_Options& options, std::string& error);
    // An endpoint cap on the process's launch endpoint, for the host.
    Host_Cap Launch_Cap(Process_Id process);
    // The process object, as cap 1 of the process is.
    Host_Cap Process_Cap(Process_Id process);
    // A copy of the interface cap the process published, 0 when none.
    Host_Cap Published(Process_Id process);
    // An endpoint cap on an endpoint id the process declared (the create-endpoint cap with the
    // id alone), carrying index as its identifier; 0 when the process declared no such id.
    // A process holding a process cap fetches the same with the words (id low, id high, index).
    Host_Cap Endpoint_Cap(Process_Id process, Endpoint_Id endpoint, Word index);
    void Destroy(Process_Id process);
    bool Alive(Process_Id process) const;
    // Empty once the process is gone and its record used again or freed (On_End has it).
    std::string Name(Process_Id process) const;
    std::size_t Live_Processes() const;
    // Live processes that a checkpoint saves (not transient).
    std::size_t Saved_Processes() const;
    // Every process waits in a call, or in a receive without a time limit, or has ended (or is
    // restored and not resumed), and the kernel has nothing left to do: nothing happens until
    // something outside does.
    bool Waiting() const;

    // The primitive caps a creator hands out. The create-endpoint and create-signal caps act
    // for the process that invokes them.
    Host_Cap Create_Endpoint_Cap();
    Host_Cap Create_Signal_Cap();
    Host_Cap Rescind_Cap();
    // The exit cap: invoked with no words, it ends the process that invokes it (EXITED,
    // status 0). The exit of a boot module, which has no process object of its own.
    Host_Cap Exit_Cap();
    // The restart cap: invoked with no words, it simulates a restart (Restart).
    Host_Cap Restart_Cap();

    // The boot: init (module 1 of the boot set) starts as the first process holding Kernel_Cap
    // of every number 1 to Last_Kernel_Cap as its caps 1 to 43 (a number with nothing behind it
    // empty); its object id is Init_Object_Id. Returns 0 with a reason when it cannot start.
    // Attach the machine first: its device caps are among init's.
    Process_Id Boot(const Boot_Options& options, std::string& error);
    // The boot set and the process limit, without starting init (Boot does this first).
    void Set_Boot(const Boot_Options& options);
    // A copy of the kernel cap init holds as number (boot.cpp has the table: 1 process
    // creation from a boot module, 2 the low-memory window, 5 create-endpoint, 6 rescind, 7
    // delete, 8 exit, 17 the prime bank, 27 derive, 29 create-signal, 30 to 33 hold, release,
    // swap and state, 43 process readings, and the machine's device caps); 0 for a number with
    // nothing behind it.
    Host_Cap Kernel_Cap(std::uint32_t number);

    // The simulated PC this kernel serves (vorn boot), before any process starts: its clock
    // becomes the kernel's time (with its fast time), its devices are reached through the device
    // caps, its interrupts arrive as signals. It must outlive the kernel.
    void Attach_Machine(Machine::Pc& machine);
    // A device kernel cap by the number init knows it by: 13 ticks, 21 port ranges, 22
    // interrupts, 23 a device page, 24 the machine's restart, 25 boot tags, 26 framebuffer
    // pages, 41 device-page runs; 0 for another number.
    Host_Cap Device_Kernel_Cap(std::uint32_t number);

    // Banks: the prime bank, which every other is made below (no limits; it cannot be
    // destroyed), and a process's own bank (the one it was made in).
    Host_Cap Prime_Bank();
    Host_Cap Bank_Of(Process_Id process);
    // A new bank below the prime bank, with its limits (0: none).
    Host_Cap New_Bank(std::uint64_t page_limit = 0, std::uint32_t region_limit = 0);
    // A Processes.Launch of the executable: each Launch or Launch_Command makes a new process of
    // it, named name; Metadata answers the text.
    Host_Cap Launcher_Cap(std::string name, std::string executable, std::string metadata);
    // The launcher maker of launcher_maker.hpp, bound to the directory.
    Host_Cap Launcher_Maker_Cap(std::string directory);

    // A simulated restart of the machine: processes, their saved memory and their caps stay;
    // unsaved segments come back zeroed; calls in flight are dropped (their callers get CLOSED,
    // the reply caps of calls being served die); each process is told on
    // Processes.Restorable.Restored, without reply cap, the words being the numbers of its reply
    // caps that died.
    void Restart();

    // The checkpoint log: bytes [first, first + bytes) of the file at path (hd0's log partition
    // under vorn boot). Checkpoints are written there as entries, and restores read it.
    void Set_Checkpoint_Log(std::string path, std::uint64_t first, std::uint64_t bytes);
    // Where the executables of saved processes are kept, so that a later boot can start them
    // again; a restore starts no executable from anywhere else. Empty: they stay where they are.
    void Set_Program_Store(std::string directory);
    // Takes a checkpoint of every process that is not transient and writes it as an entry of the
    // log; answers the entry's position, or 0 with the reason.
    std::uint64_t Checkpoint(std::string& error);
    // What the last checkpoint looked at of the processes' memory: pages read and digested, and
    // pages it knew unwritten since the checkpoint it was taken against (not read).
    struct Checkpoint_Reading {
        std::uint64_t Read = 0, Unwritten = 0;
    };
    Checkpoint_Reading Last_Checkpoint_Reading() const;
    // A budget of resident pages for the saved processes: after each checkpoint on the disk,
    // clean pages beyond it go to bytes [first, first + bytes) of the file at path, 4096 bytes a
    // block (hd0's 4096-byte-block partition), and come back when touched. False with the
    // reason when this host cannot (the kernel then runs without a budget).
    bool Set_Resident_Budget(const std::string& path, std::uint64_t first, std::uint64_t bytes,
                             std::uint64_t budget_pages, std::string& why);
    struct Paging_Counts {
        bool Budget = false;
        std::uint64_t Budget_Pages = 0, Out = 0, In = 0, Dropped = 0;
    };
    Paging_Counts Paging() const;
    // What restore's caps 8 and 9 (kernel caps 18 and 19) do, for the host: restores the process
    // whose "PROCESS1" page and cap pages these are, of the checkpoint with that 64-bit value
    // (the first process re-creates the whole checkpoint from the log, every process suspended
    // in its kernel entry); its id, 0 when refused (the reason is reported). Then resumes it by
    // its 64-bit object id.
    Process_Id Restore_Process(std::uint64_t checkpoint, std::span<const std::uint8_t> pages);
    bool Resume_Process(std::uint64_t object_id);
    // What restore's caps 13 and 10 (kernel caps 28 and 20) do: the checkpoint's derivation
    // records (the count and their pages) before its first process, and after its processes
    // each interrupt record of its kernel tables (the vector, the process's 64-bit object id,
    // the saved cap). False when refused (the reason is reported).
    bool Restore_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages);
    bool Restore_Interrupt(std::uint32_t vector, std::uint64_t process, std::uint32_t cap);

    // An endpoint the host serves: each call on it runs the handler in the kernel loop; the
    // handler answers on Received::Reply with Host_Reply, at once or later.
    using Handler = std::function<void(Received&)>;
    Host_Cap Create_Host_Endpoint(Endpoint_Id endpoint, Word identifier, Handler handler);
    // Answers a call on its reply cap; false when the reply cap is dead or used.
    bool Host_Reply(Host_Cap reply, Message message);
    // Calls an endpoint cap; the handler gets the reply (or the kernel's error).
    void Host_Call(Host_Cap target, Message message, Handler on_reply);
    // Host_Call, then runs the kernel until the answer is in: nothing when it did not come
    // within timeout_ms.
    std::optional<Received> Call_And_Wait(Host_Cap target, Message message, int timeout_ms);
    // Gives up a cap the host holds.
    void Release(Host_Cap cap);

    // Told when a process ends, publishes an interface, or breaks a rule (the failure, once,
    // naming the process, the cap and what was wrong; to standard error when not set).
    std::function<void(const Process_End&)> On_End;
    std::function<void(Process_Id)> On_Publish;
    std::function<void(std::string_view)> Report;
    Trace_Settings Trace;

    // Handles what is ready, waiting at most timeout_ms (-1: without limit). False when
    // there is nothing left to wait for (no process, no pending call).
    bool Run_Once(int timeout_ms);
    // Runs until done() holds (true), the time is up or nothing is left to wait for (false).
    bool Run_Until(const std::function<bool()>& done, int timeout_ms);

  private:
    std::unique_ptr<State> state_;
};

} // namespace Vorn::Host_Kernel
