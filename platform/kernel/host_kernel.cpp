// The host kernel. Every object lives in a slab (a deque, so references stay valid while it
// grows) and is named by its index; caps are nodes of a derivation tree, each held by one
// process table slot, by the host, or by the kernel itself (a queued message, a published
// interface). Host callbacks never run in the middle of a kernel operation: they are queued
// and run when the operation is done.
#include "platform/kernel/host_kernel.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

#include "platform/kernel/host_storage.hpp"
#include "platform/kernel/kernel_interfaces.hpp"
#include "platform/kernel/launcher_maker.hpp"
#include "platform/kernel/wire.hpp"

// Runs programs as Linux processes, each behind a socket channel, and serves the requests they
// send. Run_Once waits on epoll, On_Readable takes one message, Handle checks it, and Do_Send,
// Do_Receive or Do_Reply acts on it; Send_Answer carries the result back. Calls travel as messages
// that Enqueue and Pump match with receivers, while a reply object remembers who waits for the
// answer. Object references are counted through New_Node and Free_Node, so a cap slot and its node
// must be dropped together. Ending a misbehaving process is put off through the doomed list until
// Flush_Doomed runs between operations.
extern char** environ;

#ifndef P_PIDFD
// For system headers that do not define this waitid id type as a macro. On_Pidfd casts it to
// idtype_t before use, so it works as a plain number too.
#define P_PIDFD 3
#endif

namespace Vorn::Host_Kernel {

// The switch has no default, so a compiler can warn when a reason is added; a value outside the
// enumeration falls through to the text after the switch.
std::string_view Image(End_Reason reason) {
    switch (reason) {
    case End_Reason::EXITED:
        return "exited";
    case End_Reason::DESTROYED:
        return "destroyed";
    case End_Reason::STOPPED:
        return "stopped";
    case End_Reason::CRASHED:
        return "crashed";
    case End_Reason::BROKE_PROTOCOL:
        return "broke the protocol";
    }
    return "ended";
}

namespace {

// The settings sit in a function-local static, so they are built at first use and do not depend on
// the order in which other static objects are initialised.
Trace_Settings& Default_Trace() {
    static Trace_Settings settings;
    return settings;
}

} // namespace

// Reaches only kernels constructed afterwards: the Kernel constructor copies these settings into
// its own Trace, and a kernel that already runs keeps its copy.
void Set_Default_Trace(Trace_Settings settings) {
    Default_Trace() = std::move(settings);
}

namespace {

// One flag for the whole program, of the type a signal handler may write. Run_Once clears it
// before it restarts, so several signals that come before that check give one restart.
volatile sig_atomic_t restart_asked = 0;

// Sets the flag and nothing more: a restart allocates memory, walks the slabs and sends messages,
// none of which may be done inside a signal handler.
void Ask_Restart(int) {
    restart_asked = 1;
}

} // namespace

void Restart_On_Signal(int signal) {
    struct sigaction action {};
    action.sa_handler = Ask_Restart;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr); // no SA_RESTART: the kernel's wait ends at once
}

namespace {

namespace Wire = Host_Wire;
using Invocation::Cap;
using Invocation::Flag_Bit;
using Invocation::Has_Flag;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

// The two holder marks sit at the top of the number range, far from process ids, which Create
// counts up from 1. Host_Node relies on this to tell the host's caps from those in process tables
// and those the kernel keeps.
constexpr std::uint32_t Host_Holder = 0xFFFF'FFFF;
constexpr std::uint32_t Kernel_Holder = 0xFFFF'FFFE;
// Sender numbers are compared with Queue::locked_by and are a separate set from the holder marks
// above: 0 is no process id, and the host sends under the top value.
constexpr std::uint32_t Kernel_Sender = 0;
constexpr std::uint32_t Host_Sender = 0xFFFF'FFFF;
constexpr std::uint32_t Max_Table = 16384;     // caps per process
constexpr std::uint32_t Max_Endpoints = 65536; // endpoints a process may make
constexpr std::uint32_t Process_Methods = 12;

// The kind chooses the branch in Do_Send, Retain, Release and Object_Live. A method cap also packs
// the kind of its object into the upper 16 bits of extra, so a value must fit there.
enum class Kind : std::uint8_t {
    NONE,
    ENDPOINT,
    RECEIVE,
    REPLY,
    PROCESS,        // extra: the interface view (0 Process, 1 Segment, 2 Server, 3 Caps.Cap)
    PROCESS_METHOD, // extra: the method's slot in Processes.Process
    HEAP,
    HEAP_CURRENT,
    HEAP_REQUEST,
    CREATE_ENDPOINT,
    CREATE_SIGNAL,
    RESCIND,
    SIGNAL, // index: the owner, extra: the signal number
    EXIT,
    RESTART,
    // Objects served through the interfaces of kernel_interfaces.hpp; extra: the view (0 the
    // object's own interface, k its ancestor k).
    PROCESS_CONTROL, // index: the process
    BANK,            // index: the bank in the storage
    DEPENDENT,       // index: the dependent
    REGION,          // index: the region in the storage
    READER,          // index: the reader
    LAUNCHER,        // index: the launcher
    // A method of one of those: index the object, extra (object kind << 16) | slot.
    METHOD,
    // The host's cap that makes launchers of the programs of one directory; index: the maker.
    LAUNCH_MAKER,
};

// A plain name that owns nothing and may be copied freely. The count of the object behind it
// changes only when a node is made or freed, so an Object kept outside a node does not keep its
// target alive.
struct Object {
    Kind kind = Kind::NONE;
    std::uint32_t index = 0;
    std::uint32_t extra = 0;
};

// The children of a node form a doubly linked list: child is the first one, next and prev join the
// siblings, and 0 ends the list. Only a first child or a root has prev 0. A dead node has lost its
// links and has already given back its reference on the object.
struct Node {
    Object object{};
    std::uint32_t parent = 0, child = 0, next = 0, prev = 0;
    std::uint32_t holder = 0; // a process, Host_Holder or Kernel_Holder
    bool used = false;
    bool dead = false; // rescinded: stays where it is held until deleted
};

// Holds one reference on its queue for as long as refs is above 0. Several endpoints may share a
// queue and are told apart by id and identifier, which are copied into each message sent through
// them.
struct Endpoint {
    Endpoint_Id id = 0;
    Word identifier = 0;
    std::uint32_t queue = 0;
    std::uint32_t refs = 0;
    bool used = false;
};

// Messages and receivers are slab indexes and process ids in order of arrival. After a Pump of an
// open queue both lists can be non-empty only while the queue is locked and the sender that holds
// the lock has nothing queued.
struct Queue {
    std::uint32_t owner = 0;   // the process; 0 for a queue the host serves
    std::uint32_t handler = 0; // host queues: 1 + index of the handler
    std::deque<std::uint32_t> messages{};
    std::deque<std::uint32_t> receivers{};
    std::uint32_t locked_by = 0; // a sender whose CONTINUED call is half delivered
    bool locked = false;
    bool closed = false;
    // Counts the owner's reference, one for each endpoint that leads here and one for each live
    // receive cap. The slot is reused when the last of them goes.
    std::uint32_t refs = 0;
    bool used = false;
};

// A message on its way. Until Retire_Message it owns the nodes in caps and one reference on its
// reply object, so whoever takes a cap out must set that entry to 0 or it is freed with the
// message.
struct Pending {
    Endpoint_Id endpoint = 0;
    Word identifier = 0;
    bool is_error = false;
    std::uint32_t error = 0;
    bool continued = false;
    bool writable = false;
    std::array<Word, 8> words{};
    int word_count = 0;
    std::array<std::uint32_t, 4> caps{}; // kernel-held nodes; 0 for a null cap
    int cap_count = 0;
    bool has_buffer = false;
    std::vector<std::uint8_t> buffer{};
    std::uint32_t reply = 0;
    std::uint32_t sender = 0;
    // The process whose pending_signal names this message. Both sides are cleared when the message
    // is delivered or retired; otherwise a later signal would be merged into a message that has
    // already gone.
    std::uint32_t signal_of = 0;
    bool used = false;
};

// PROCESS is a caller that waits in Run::CALLING, HOST one with a stored handler, NONE a sender
// that asked for a reply cap without waiting, and GONE a process that ended while its call was
// open.
enum class Caller : std::uint8_t { PROCESS, HOST, NONE, GONE };

// Outlives the message: the message holds a reference first, then the receiver's reply cap does.
// The object is given up when the last reference goes, which may be well after it was answered.
struct Reply_Object {
    Caller caller = Caller::NONE;
    std::uint32_t process = 0;
    std::uint32_t host = 0; // 1 + index of the host's reply handler
    std::uint32_t queue = 0;
    std::uint32_t sender = 0;
    bool continued = false;
    // Set once, by the first answer or failure. It keeps a second reply from reaching the caller
    // and tells Reply_Dropped that nobody is left to inform.
    bool answered = false;
    std::uint32_t refs = 0;
    bool used = false;
};

// Only a RUNNING process may send a request. CALLING and RECEIVING each wait for exactly one
// answer, and Send_Answer returns them to RUNNING. No code leaves DEAD.
enum class Run : std::uint8_t { RUNNING, CALLING, RECEIVING, DEAD };

enum class Segment_Kind : std::uint8_t { SHARED, PRIVATE, UNSAVED };

// Pages [first, end) of a process mapped from a memory of the storage.
struct Segment {
    std::uint32_t first = 0, end = 0;
    Storage::Memory_Id memory = 0;
    std::uint32_t offset = 0; // in the memory, in pages
    Segment_Kind kind = Segment_Kind::SHARED;
};

// A registration with a bank: told (Destroyed, and a signal on its cap) when the bank goes.
struct Dependent {
    Storage::Bank_Id bank = 0;
    std::uint32_t cap = 0; // a kernel-held node: the cap given with the registration
    bool released = false;
    bool destroyed = false;
    std::uint32_t refs = 0;
    bool used = false;
};

// A reader over a region's bytes, from the start.
struct Region_Reader {
    Storage::Region_Id region = 0;
    std::uint64_t position = 0;
    std::uint32_t refs = 0;
    bool used = false;
};

// A program's launcher: each launch makes a new process of the executable.
struct Launcher {
    std::string name{};
    std::string executable{};
    std::string metadata{};
    std::uint32_t refs = 0;
    bool used = false;
};

// The record stays in the processes list after the process has ended, with run set to DEAD, so its
// id is not given out again and signal or control caps that still name it find a dead process, not
// a stranger.
struct Process {
    std::uint32_t id = 0;
    std::string name{};
    pid_t pid = -1;
    int fd = -1;
    // Becomes readable when the Linux process ends, which lets On_Pidfd collect its status. It is
    // -1 where the descriptor could not be opened, and Channel_Closed then does the reaping.
    int pidfd = -1;
    Invocation::Object_Id object_id = 0;
    Run run = Run::RUNNING;
    Invocation_Record request{};
    // The most buffer bytes the waiting process can take with its answer. It is 0 unless the
    // current request offered a buffer, and Handle sets both fields anew for each request.
    std::uint32_t capacity = 0;
    bool offered = false;
    // What it waits on depends on run: a reply object while CALLING, a queue while RECEIVING, and
    // 0 while running.
    std::uint32_t waiting_on = 0;
    // Maps cap numbers to nodes. Entry 0 stays 0, so cap number 0 names nothing and real caps
    // start at 1.
    std::vector<std::uint32_t> table{0};
    // No slot from 1 up to this one is free, so Install can start its search here. Remove lowers
    // it when an earlier slot is emptied.
    std::uint32_t hint = 1;
    // The launch queue is kept apart from the default queue, so what the creator sends to the
    // launch endpoint does not mix with calls on the process's own endpoints. The kernel holds a
    // reference on launch_endpoint until the process ends.
    std::uint32_t default_queue = 0, launch_queue = 0, launch_endpoint = 0;
    std::vector<std::uint32_t> queues{};
    // Endpoint ids the process declared, with the queue their calls go to; its creator fetches
    // caps on them through its process object.
    std::vector<std::pair<Endpoint_Id, std::uint32_t>> declared{};
    std::uint32_t endpoints_made = 0;
    // Page numbers, except heap_limit, which is a count of pages. heap_bound is the end the kernel
    // has granted and heap_mapped the end the process was last told; Send_Answer passes on the
    // difference.
    std::uint32_t heap_base = 0, heap_bound = 0, heap_mapped = 0, heap_limit = 0;
    // The bank the process was made in: its heap and unsaved pages are charged to it.
    Storage::Bank_Id bank = 0;
    std::vector<Segment> segments{};
    // A node the kernel holds for the published interface, 0 before the first publication. Caps
    // handed out on it are derived from it.
    std::uint32_t published = 0;
    // The message that carries this process's signals while it is still queued, 0 when none is.
    // Signal adds further bits to it.
    std::uint32_t pending_signal = 0;
    // The queue of the process's own signal endpoint (made with a queue of its own); 0: its
    // signals go to the default queue.
    std::uint32_t signal_queue = 0;
    // While it waits in a receive with a time limit: when the limit is up (monotonic ns).
    std::int64_t receive_deadline = 0;
    std::string trace{}; // the invocation being handled, while tracing
};

// What goes back to a process that waits.
struct Answer {
    // Words and bytes are borrowed pointers: they must stay valid until Send_Answer returns, which
    // is long enough because sendmsg copies them. The caps are numbers already installed in the
    // table of the process that gets the answer.
    bool is_error = false;
    std::uint32_t error = 0;
    const Word* words = nullptr;
    int word_count = 0;
    std::array<Cap, 4> caps{};
    int cap_count = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    bool has_buffer = false;
    bool writable = false;
    bool write_back = false;
    bool continued = false;
    bool received = false;
    Cap reply_cap = 0;
    Endpoint_Id endpoint = 0;
    Word identifier = 0;
    // A segment to map (map_fd, the storage's) or to unmap (unmap) before the program goes on.
    int map_fd = -1;
    bool unmap = false;
    std::uint32_t map_page = 0, map_pages = 0, map_offset = 0;
    bool map_writable = false;
};

Answer Error_Answer(Invocation_Error error) {
    Answer a;
    a.is_error = true;
    a.error = static_cast<std::uint32_t>(error);
    return a;
}

// The record stores the index of the last word wanted, not a count, so the flag is needed to tell
// one word from none: with the flag and index 2 the result is 3, without it 0.
int Wanted_Words(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::RECV_WORDS) ? Invocation::Last_Recv_Word(r) + 1 : 0;
}
int Wanted_Caps(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::RECV_CAPS) ? Invocation::Last_Recv_Cap(r) + 1 : 0;
}

// Hands out the most recently freed index, or grows the slab. A reused slot still holds what its
// last user left, so each caller assigns the whole entry before use.
template <typename T>
std::uint32_t Take_Slot(std::deque<T>& slab, std::vector<std::uint32_t>& free) {
    if (!free.empty()) {
        const std::uint32_t index = free.back();
        free.pop_back();
        return index;
    }
    if (slab.empty())
        slab.emplace_back(); // index 0 names nothing
    slab.emplace_back();
    return static_cast<std::uint32_t>(slab.size() - 1);
}

// For 50 microseconds after the last work Run_Once polls without sleeping.
constexpr std::int64_t Spin_Ns = 50'000;

// Monotonic time, so receive limits are not moved by a change of the wall clock.
std::int64_t Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// 16#60B2083F_1008D3D5#, as the system writes ids.
std::string Hex_Id(Endpoint_Id id) {
    char text[32];
    std::snprintf(text, sizeof text, "16#%08X_%08X#", static_cast<unsigned>(id >> 32),
                  static_cast<unsigned>(id));
    return text;
}

// Words below 65536 are written in decimal, larger ones in base 16: 65535 stays 65535 and 65536
// becomes 16#10000#.
std::string Word_List(const Word* words, int count) {
    std::string text = "(";
    for (int i = 0; i < count; ++i) {
        if (i != 0)
            text += ", ";
        // Small numbers read best in decimal, ids and addresses in hex.
        if (words[i] < 0x10000) {
            text += std::to_string(words[i]);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "16#%X#", static_cast<unsigned>(words[i]));
            text += hex;
        }
    }
    return text + ")";
}

// Cut down to whole milliseconds. Run_Until uses it for deadlines, where that precision is enough.
std::int64_t Now_Ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
}

} // namespace

// All state of one kernel. The public methods of Kernel check and translate, then work on this.
// Nothing in it is locked, so one thread at a time may drive a kernel.
struct Kernel::State {
    Kernel& kernel;
    int epoll = -1;
    std::size_t watched = 0; // fds in the epoll set
    // Indexed by process id. Each record is allocated on its own, so a Process reference stays
    // valid when Create makes the vector grow.
    std::vector<std::unique_ptr<Process>> processes{};
    std::deque<Node> nodes{};
    std::vector<std::uint32_t> free_nodes{};
    std::deque<Endpoint> endpoints{};
    std::vector<std::uint32_t> free_endpoints{};
    std::deque<Queue> queues{};
    std::vector<std::uint32_t> free_queues{};
    std::deque<Pending> messages{};
    std::vector<std::uint32_t> free_messages{};
    std::deque<Reply_Object> replies{};
    std::vector<std::uint32_t> free_replies{};
    std::vector<Handler> host_handlers{};
    std::vector<Handler> reply_handlers{};
    std::vector<std::uint32_t> free_reply_handlers{};
    // Callbacks to the host, run by Flush. Handlers therefore see the slabs between operations and
    // may call the kernel themselves.
    std::vector<std::function<void()>> deferred{};
    // Processes to be ended for breaking the protocol, with the reason. They wait for Flush_Doomed
    // because the code that notices may be halfway through a delivery that End would disturb.
    std::vector<std::pair<std::uint32_t, std::string>> doomed{};
    // Room for the longest valid request: the fixed part and a full buffer. Linux marks anything
    // longer as truncated, and Handle refuses it.
    std::vector<std::uint8_t> inbox =
        std::vector<std::uint8_t>(Wire::Fixed_Size + Wire::Max_Buffer);
    Invocation::Object_Id next_object_id = 0x1000;
    std::int64_t last_work_ns = 0;
    // Processes that may wait in a receive with a time limit (each at most once).
    std::vector<std::uint32_t> timed_receivers{};
    Storage storage{};
    std::deque<Dependent> dependents{};
    std::vector<std::uint32_t> free_dependents{};
    std::deque<Region_Reader> readers{};
    std::vector<std::uint32_t> free_readers{};
    std::deque<Launcher> launchers{};
    std::vector<std::uint32_t> free_launchers{};
    std::vector<std::string> maker_directories{std::string{}}; // 0 names no maker
    std::array<std::uint8_t, Wire::Page_Size> page{};          // a region page on its way
    std::vector<std::uint8_t> scratch{};

    // Entry 0 is a null pointer, so process ids start at 1 and 0 can mean no process.
    explicit State(Kernel& k) : kernel(k) {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        processes.emplace_back(); // process 0 names nothing
    }

    // Kills and reaps every Linux process not yet reaped, those already marked DEAD included, so
    // that none is left running or as a zombie. The pid is -1 once the process has been reaped,
    // which keeps a reused pid from being hit.
    ~State() {
        for (auto& p : processes) {
            if (!p)
                continue;
            if (p->pid > 0) {
                kill(p->pid, SIGKILL);
                waitpid(p->pid, nullptr, 0);
            }
            if (p->fd >= 0)
                close(p->fd);
            if (p->pidfd >= 0)
                close(p->pidfd);
        }
        if (epoll >= 0)
            close(epoll);
    }

    // Null for id 0 and for ids not given out yet. An ended process is still found, so callers
    // that need a live one also look at run.
    Process* Find(Process_Id id) { return id < processes.size() ? processes[id].get() : nullptr; }

    void Later(std::function<void()> work) { deferred.push_back(std::move(work)); }

    // Takes the whole list before running it, because a callback may add to it: adding during the
    // loop could move the elements being walked. What the callbacks add is run in the next round,
    // until nothing is left.
    void Flush() {
        while (!deferred.empty()) {
            auto work = std::move(deferred);
            deferred.clear();
            for (auto& w : work)
                w();
        }
    }

    void Say(const std::string& text) {
        if (kernel.Report) {
            kernel.Report(text);
            return;
        }
        std::fprintf(stderr, "vorn kernel: %s\n", text.c_str());
    }

    std::string Who(const Process& p) {
        return "process " + std::to_string(p.id) + " (" + p.name + ")";
    }

    // A message no honest kernel entry sends: reported once, answered with an error.
    void Refuse(Process& p, Cap cap, const std::string& what, Invocation_Error error) {
        Say(Who(p) + " cap " + std::to_string(cap) + ": " + what);
        Send_Answer(p, Error_Answer(error));
    }

    // ---- tracing

    bool Tracing(const Process& p) const {
        // Without a sink no text is built. A process can also leave a single request out of the
        // trace with its NO_TRACE flag.
        return kernel.Trace.Sink && !Has_Flag(p.request, Invocation_Flag::NO_TRACE);
    }

    std::string Endpoint_Text(Endpoint_Id id, Word identifier) const {
        std::string text = "endpoint " + Hex_Id(id);
        if (kernel.Trace.Names) {
            if (const std::string_view name = kernel.Trace.Names(id); !name.empty())
                text += " " + std::string(name);
        }
        return text + " identifier " + std::to_string(identifier);
    }

    std::string Object_Text(const Object& o) const {
        const auto process = [&](std::uint32_t id) {
            return "process " + std::to_string(id) + " (" + processes[id]->name + ")";
        };
        switch (o.kind) {
        case Kind::ENDPOINT:
            return Endpoint_Text(endpoints[o.index].id, endpoints[o.index].identifier);
        case Kind::RECEIVE:
            return "a receive cap";
        case Kind::REPLY:
            return "a reply cap";
        case Kind::PROCESS:
            return "the object of " + process(o.index) +
                   (o.extra != 0 ? " as interface " + std::to_string(o.extra) : "");
        case Kind::PROCESS_METHOD:
            return "method " + std::to_string(o.extra) + " of " + process(o.index);
        case Kind::HEAP:
            return "the heap of " + process(o.index);
        case Kind::HEAP_CURRENT:
            return "the heap bound of " + process(o.index);
        case Kind::HEAP_REQUEST:
            return "the heap request of " + process(o.index);
        case Kind::CREATE_ENDPOINT:
            return "create-endpoint";
        case Kind::CREATE_SIGNAL:
            return "create-signal";
        case Kind::RESCIND:
            return "rescind";
        case Kind::SIGNAL:
            return "signal " + std::to_string(o.extra) + " of " + process(o.index);
        case Kind::EXIT:
            return "exit";
        case Kind::RESTART:
            return "restart";
        case Kind::PROCESS_CONTROL:
            return "the control of " + process(o.index) + View_Text(o);
        case Kind::BANK:
            return "bank " + std::to_string(storage.Index(o.index)) + View_Text(o);
        case Kind::DEPENDENT:
            return "dependent " + std::to_string(o.index) + View_Text(o);
        case Kind::REGION:
            return "region " + std::to_string(o.index) + View_Text(o);
        case Kind::READER:
            return "reader " + std::to_string(o.index);
        case Kind::LAUNCHER:
            return "the launcher of " + launchers[o.index].name;
        case Kind::METHOD: {
            // Rebuilds the object a method cap belongs to, so the method can be shown by its
            // endpoint id, or by name when the trace knows one, followed by the text of the object
            // itself.
            const Object object{Method_Object_Kind(o), o.index, 0};
            const auto* table = Interfaces_Of(object.kind);
            const Endpoint_Id id =
                table != nullptr ? table->Own.Methods[Method_Slot(o)] : Endpoint_Id{0};
            std::string name = kernel.Trace.Names ? std::string(kernel.Trace.Names(id)) : "";
            return "method " + (name.empty() ? Hex_Id(id) : name) + " of " + Object_Text(object);
        }
        case Kind::LAUNCH_MAKER:
            return "the launcher maker of " + maker_directories[o.index];
        case Kind::NONE:
            break;
        }
        return "nothing";
    }

    static std::string View_Text(const Object& o) {
        return o.extra != 0 ? " as interface " + std::to_string(o.extra) : "";
    }

    // The interfaces an object kind is served through; null for the kernel's other objects.
    static const Kernel_Interfaces::Object_Interfaces* Interfaces_Of(Kind kind) {
        // Do_Interface and Do_Method use the result without a null check, so each kind that
        // Do_Send routes to them needs its entry here.
        switch (kind) {
        case Kind::PROCESS:
            return &Kernel_Interfaces::Process;
        case Kind::PROCESS_CONTROL:
            return &Kernel_Interfaces::Process_Control;
        case Kind::BANK:
            return &Kernel_Interfaces::Bank;
        case Kind::DEPENDENT:
            return &Kernel_Interfaces::Dependent;
        case Kind::REGION:
            return &Kernel_Interfaces::Region;
        case Kind::READER:
            return &Kernel_Interfaces::Reader;
        case Kind::LAUNCHER:
            return &Kernel_Interfaces::Launch;
        default:
            return nullptr;
        }
    }

    // The first half of a trace line: who invokes what, with which words.
    void Trace_Begin(Process& p) {
        // The text is kept in p.trace until the request is answered, since a call may wait a long
        // time. A non-empty p.trace thus means that a traced request is open; Trace_End or End
        // completes the line.
        const Invocation_Record& r = p.request;
        const char* op =
            Has_Flag(r, Invocation_Flag::RECEIVE)  ? "receive"
            : Has_Flag(r, Invocation_Flag::REPLY)  ? "reply"
            : Has_Flag(r, Invocation_Flag::DELETE) ? "delete"
            : Has_Flag(r, Invocation_Flag::CREATE_REPLY_CAP) && Has_Flag(r, Invocation_Flag::BLOCK)
                ? "call"
                : "send";
        const std::uint32_t n = Lookup(p, r.Capability);
        std::string target = n == 0          ? "no cap"
                             : nodes[n].dead ? "a rescinded cap"
                                             : Object_Text(nodes[n].object);
        p.trace = Who(p) + " " + op + " cap " + std::to_string(r.Capability) + " (" + target + ")";
        if (const int words = Invocation::Sent_Word_Count(r); words > 0)
            p.trace += " words " + Word_List(r.Data.data(), words);
        if (const int caps = Invocation::Sent_Cap_Count(r); caps > 0)
            p.trace += " caps " + std::to_string(caps);
        if (Has_Flag(r, Invocation_Flag::SEND_BUFFER) && !Has_Flag(r, Invocation_Flag::RECEIVE))
            p.trace += " buffer " + std::to_string(r.Buffer_Length) + " bytes";
    }

    void Trace_End(Process& p, const Answer& a) {
        // The text is moved out and cleared first, so the next request starts with no trace of its
        // own and an untraced one prints nothing.
        std::string line = std::move(p.trace);
        p.trace.clear();
        line += ": ";
        if (a.is_error) {
            std::array<char, 12> scratch{};
            line += "error ";
            line += Invocation::Image(a.error, scratch);
        } else if (a.received) {
            line += "took a call on " + Endpoint_Text(a.endpoint, a.identifier);
        } else {
            line += "done";
        }
        if (a.word_count > 0 && !a.is_error)
            line += " words " + Word_List(a.words, a.word_count);
        if (a.cap_count > 0)
            line += " caps " + std::to_string(a.cap_count);
        kernel.Trace.Sink(line);
    }

    // ---- objects and their references

    void Retain(const Object& o) {
        // Processes, banks and regions have no count here: their caps do not keep them alive, and
        // Object_Live checks them at each use. A method cap counts as a reference on the object it
        // belongs to.
        switch (o.kind) {
        case Kind::ENDPOINT:
            ++endpoints[o.index].refs;
            break;
        case Kind::RECEIVE:
            ++queues[o.index].refs;
            break;
        case Kind::REPLY:
            ++replies[o.index].refs;
            break;
        case Kind::DEPENDENT:
            ++dependents[o.index].refs;
            break;
        case Kind::READER:
            ++readers[o.index].refs;
            break;
        case Kind::LAUNCHER:
            ++launchers[o.index].refs;
            break;
        case Kind::METHOD:
            Retain(Object{Method_Object_Kind(o), o.index, 0});
            break;
        default:
            break;
        }
    }

    static Kind Method_Object_Kind(const Object& method) {
        // Undoes the packing of Method_Of. With Kind::BANK equal to 16, slot 3 of a bank is 16 <<
        // 16 | 3 = 0x100003; the shift gives back 16 and the mask in Method_Slot gives 3.
        return static_cast<Kind>(method.extra >> 16);
    }
    static std::uint32_t Method_Slot(const Object& method) { return method.extra & 0xFFFF; }

    void Release(const Object& o) {
        // The mirror of Retain: both must treat the same kinds, or a count drifts. Free_Node calls
        // it for live nodes only, as a rescinded node has already given back its reference.
        switch (o.kind) {
        case Kind::ENDPOINT:
            if (--endpoints[o.index].refs == 0) {
                // The queue is read before the endpoint is cleared and released last, because
                // letting a queue go can retire messages and so free more nodes and endpoints.
                const std::uint32_t queue = endpoints[o.index].queue;
                endpoints[o.index] = {};
                free_endpoints.push_back(o.index);
                Release_Queue(queue);
            }
            break;
        case Kind::RECEIVE:
            Release_Queue(o.index);
            break;
        case Kind::REPLY:
            if (--replies[o.index].refs == 0)
                Reply_Dropped(o.index);
            break;
        case Kind::DEPENDENT:
            if (--dependents[o.index].refs == 0)
                Forget_Dependent(o.index);
            break;
        case Kind::READER:
            if (--readers[o.index].refs == 0) {
                readers[o.index] = {};
                free_readers.push_back(o.index);
            }
            break;
        case Kind::LAUNCHER:
            if (--launchers[o.index].refs == 0) {
                launchers[o.index] = {};
                free_launchers.push_back(o.index);
            }
            break;
        case Kind::METHOD:
            Release(Object{Method_Object_Kind(o), o.index, 0});
            break;
        default:
            break;
        }
    }

    // A dependent nobody holds goes once its bank no longer needs it.
    void Forget_Dependent(std::uint32_t d) {
        // Called from two sides: when the last cap goes, and when the bank is destroyed. A
        // registration without caps stays while its bank lives, since the cap given with it must
        // still be notified.
        Dependent& dep = dependents[d];
        if (dep.refs != 0 || !(dep.released || dep.destroyed))
            return;
        // The slot is cleared before the cap is freed, because Free_Node may set off further
        // releases and must not find the old entry still in place.
        const std::uint32_t cap = dep.cap;
        dep = {};
        free_dependents.push_back(d);
        Free_Node(cap);
    }

    std::uint32_t New_Endpoint(Endpoint_Id id, Word identifier, std::uint32_t queue) {
        // The new endpoint has no references yet. The caller has to put it into a node or raise
        // refs; freeing that first node is what returns the endpoint and its hold on the queue.
        const std::uint32_t e = Take_Slot(endpoints, free_endpoints);
        endpoints[e] = {id, identifier, queue, 0, true};
        ++queues[queue].refs;
        return e;
    }

    // A queue starts with one reference: its owner's (dropped when the owner ends).
    std::uint32_t New_Queue(std::uint32_t owner) {
        const std::uint32_t q = Take_Slot(queues, free_queues);
        queues[q] = {};
        queues[q].owner = owner;
        queues[q].refs = 1;
        queues[q].used = true;
        return q;
    }

    void Release_Queue(std::uint32_t q) {
        // Messages still queued are moved out and the slot is given back first. Retiring them then
        // tells their callers CLOSED, and whatever that releases no longer sees the old queue.
        if (--queues[q].refs != 0)
            return;
        auto waiting = std::move(queues[q].messages);
        queues[q] = {};
        free_queues.push_back(q);
        for (const std::uint32_t m : waiting)
            Retire_Message(m, false, Invocation_Error::CLOSED);
    }

    std::uint32_t New_Reply() {
        // Starts with no references and the caller NONE. The sender fills it in and sets refs to 1
        // for the message that will carry it.
        const std::uint32_t r = Take_Slot(replies, free_replies);
        replies[r] = {};
        replies[r].used = true;
        return r;
    }

    // ---- caps: nodes of the derivation tree

    std::uint32_t New_Node(const Object& o, std::uint32_t parent, std::uint32_t holder) {
        const std::uint32_t n = Take_Slot(nodes, free_nodes);
        nodes[n] = {};
        nodes[n].object = o;
        nodes[n].holder = holder;
        nodes[n].used = true;
        // A child of a dead parent is left as a root: the dead node is in no tree, so no later
        // rescind could reach a child through it. A parent of 0 makes a root as well.
        if (parent != 0 && !nodes[parent].dead)
            Link(parent, n);
        // Each live node accounts for one reference on its object, given back by Free_Node or,
        // when the node is rescinded, by Kill_Descendants.
        Retain(o);
        return n;
    }

    void Link(std::uint32_t parent, std::uint32_t n) {
        // Puts n at the front of the parent's children, which takes the same few steps however
        // many there are. Whatever links n had to siblings are overwritten, so it must not be in
        // another list.
        Node& node = nodes[n];
        node.parent = parent;
        node.prev = 0;
        node.next = nodes[parent].child;
        if (node.next != 0)
            nodes[node.next].prev = n;
        nodes[parent].child = n;
    }

    void Unlink(std::uint32_t n) {
        // Takes n out of its sibling list. Without a previous sibling it is the first child, and
        // the parent's child link has to move on. The node's own children are left alone, which is
        // why Free_Node moves them first.
        Node& node = nodes[n];
        if (node.prev != 0)
            nodes[node.prev].next = node.next;
        else if (node.parent != 0)
            nodes[node.parent].child = node.next;
        if (node.next != 0)
            nodes[node.next].prev = node.prev;
        node.parent = node.prev = node.next = 0;
    }

    // Deletes a cap: what was derived from it is kept, now derived from its parent, so that
    // rescinding an ancestor still reaches it.
    void Free_Node(std::uint32_t n) {
        if (n == 0)
            return;
        Node& node = nodes[n];
        // Both are copied before the slot is cleared: whether the node was live decides if its
        // object is still to be released, and the object is needed for that after the node is
        // gone.
        const bool live = !node.dead;
        const Object object = node.object;
        if (live) {
            const std::uint32_t parent = node.parent;
            std::uint32_t c = node.child;
            while (c != 0) {
                // The next sibling is read before Link overwrites it. Example: with A over B over
                // C, deleting B hangs C under A, and rescinding A still kills C. Children of a
                // deleted root become roots.
                const std::uint32_t next = nodes[c].next;
                nodes[c].parent = nodes[c].prev = nodes[c].next = 0;
                if (parent != 0)
                    Link(parent, c);
                c = next;
            }
            node.child = 0;
            Unlink(n);
        }
        // The slot is returned before Release, which may run far: dropping a last reply cap fails
        // its caller, and dropping a last queue reference frees the caps in its messages.
        nodes[n] = {};
        free_nodes.push_back(n);
        if (live)
            Release(object);
    }

    // Rescind: every cap derived from n dies; n itself, its parent and its siblings live.
    void Kill_Descendants(std::uint32_t n) {
        // Collects the whole subtree with an explicit stack, so a long chain of derived caps does
        // not use up the call stack, and changes nothing while the links are still being followed.
        std::vector<std::uint32_t> doomed_nodes;
        std::vector<std::uint32_t> stack;
        for (std::uint32_t c = nodes[n].child; c != 0; c = nodes[c].next)
            stack.push_back(c);
        while (!stack.empty()) {
            const std::uint32_t c = stack.back();
            stack.pop_back();
            doomed_nodes.push_back(c);
            for (std::uint32_t g = nodes[c].child; g != 0; g = nodes[g].next)
                stack.push_back(g);
        }
        // The nodes are all marked dead before the first release. A release can free other nodes
        // of the same subtree, those in a queued message for example, and the mark keeps Free_Node
        // from releasing their objects a second time.
        std::vector<Object> released;
        for (const std::uint32_t c : doomed_nodes) {
            Node& node = nodes[c];
            node.parent = node.child = node.prev = node.next = 0;
            node.dead = true;
            released.push_back(node.object);
        }
        nodes[n].child = 0;
        for (const Object& o : released)
            Release(o);
    }

    // The test to make before an object is used through a cap: a rescinded cap still has its
    // number and its node, but its object may already be gone.
    bool Live(std::uint32_t n) const { return n != 0 && nodes[n].used && !nodes[n].dead; }

    // Gives 0 for cap 0, for a number past the table and for an empty slot. The node found may be
    // dead, which the caller has to check.
    std::uint32_t Lookup(const Process& p, Cap cap) const {
        return cap != 0 && cap < p.table.size() ? p.table[cap] : 0;
    }

    // Puts a node into the lowest free slot of the table; 0 when the table is full.
    Cap Install(Process& p, std::uint32_t n) {
        // Example: caps 1 to 5 are taken and cap 3 is removed, so the hint falls to 3. The next
        // cap becomes 3 and the hint 4; the one after passes 4 and 5 and becomes 6.
        Cap cap = p.hint;
        while (cap < p.table.size() && p.table[cap] != 0)
            ++cap;
        // The limit counts slot 0 too, so a process can hold 16383 caps. The node is untouched
        // when this fails and still belongs to the caller, who must free it.
        if (cap >= Max_Table)
            return 0;
        if (cap == p.table.size())
            p.table.push_back(0);
        p.table[cap] = n;
        nodes[n].holder = p.id;
        p.hint = cap + 1;
        return cap;
    }

    // Empties the slot only. The node remains and must be freed or moved elsewhere by the caller.
    void Remove(Process& p, Cap cap) {
        p.table[cap] = 0;
        p.hint = std::min(p.hint, cap);
    }

    // Installs new caps on objects as the answer's caps, as many as the invoker takes; the
    // rest are not made (an object nobody holds goes away at once).
    void Give(Process& p, Answer& a,
              std::initializer_list<std::pair<Object, std::uint32_t>> objects) {
        const int wanted = Wanted_Caps(p.request);
        for (const auto& [object, parent] : objects) {
            // The node is made even when its cap is not wanted: making and freeing it takes the
            // object's count from 0 to 1 and back, and that is what returns an endpoint or queue
            // reference nobody takes.
            const std::uint32_t n = New_Node(object, parent, Kernel_Holder);
            if (a.cap_count >= wanted) {
                Free_Node(n);
                continue;
            }
            const Cap cap = Install(p, n);
            if (cap == 0) {
                // A full table: the caps of this answer already installed go again.
                Free_Node(n);
                // Makes the failure whole: the invoker gets OUT_OF_CAPABILITIES and keeps none of
                // the caps of this answer, not a part of them whose numbers it was never told.
                for (int i = 0; i < a.cap_count; ++i) {
                    const std::uint32_t given = p.table[a.caps[i]];
                    Remove(p, a.caps[i]);
                    Free_Node(given);
                }
                a = Error_Answer(Invocation_Error::OUT_OF_CAPABILITIES);
                return;
            }
            // The caps land in the order of the list, so the first object always becomes cap 0 of
            // the answer.
            a.caps[a.cap_count++] = cap;
        }
    }

    // ---- answering a process

    void Send_Answer(Process& p, const Answer& a) {
        // Many paths answer a process that an earlier step may have ended, a bank destroyed by one
        // of its own processes for example. For a dead process there is nothing to send.
        if (p.run == Run::DEAD)
            return;
        if (!p.trace.empty())
            Trace_End(p, a);
        // The answer starts as a copy of the request, so the fields the kernel does not set go
        // back as they came. The mask below keeps the flags that describe the request and drops
        // those that describe content, which are set again from the answer.
        Invocation_Record out = p.request;
        constexpr Word keep =
            Flag_Bit(Invocation_Flag::SEND) | Flag_Bit(Invocation_Flag::RECEIVE) |
            Flag_Bit(Invocation_Flag::REPLY) | Flag_Bit(Invocation_Flag::BLOCK) |
            Flag_Bit(Invocation_Flag::CREATE_REPLY_CAP) | Flag_Bit(Invocation_Flag::NO_TRACE) |
            Flag_Bit(Invocation_Flag::RECV_WORDS) | Flag_Bit(Invocation_Flag::RECV_CAPS) |
            Flag_Bit(Invocation_Flag::DELETE) | (Word{3} << 15) | (Word{7} << 20) | (Word{3} << 25);
        out.Control &= keep;
        // Words beyond those asked for are dropped without an error, and the unused ones are set
        // to 0, so the process does not read its own sent words back as an answer.
        const int words = std::min(a.word_count, Wanted_Words(p.request));
        for (int i = 0; i < 8; ++i)
            out.Data[i] = i < words ? a.words[i] : 0;
        if (words > 0) {
            Invocation::Set_Flag(out, Invocation_Flag::SEND_WORDS);
            Invocation::Set_Last_Sent_Word(out, words - 1);
        }
        for (int i = 0; i < 4; ++i)
            out.Caps[i] = i < a.cap_count ? a.caps[i] : 0;
        if (a.cap_count > 0) {
            Invocation::Set_Flag(out, Invocation_Flag::SEND_CAPS);
            Invocation::Set_Last_Sent_Cap(out, a.cap_count - 1);
        }
        std::uint32_t length = 0;
        // Bytes go out only when the request offered a buffer, and are cut to what it can take. An
        // answer with a buffer for a process that offered none arrives without it.
        const bool landed = a.has_buffer && p.offered;
        if (landed) {
            length = std::min(a.length, p.capacity);
            // A write-back is announced in the head below and not in the record, so the program
            // does not see it as a buffer that came with the reply.
            if (!a.write_back) {
                Invocation::Set_Flag(out, Invocation_Flag::SEND_BUFFER);
                if (a.writable)
                    Invocation::Set_Flag(out, Invocation_Flag::WRITABLE_BUFFER);
                out.Buffer_Length = length;
            }
        }
        if (a.continued)
            Invocation::Set_Flag(out, Invocation_Flag::CONTINUED);
        if (a.is_error) {
            Invocation::Set_Flag(out, Invocation_Flag::ERROR);
            // The field in the control word has five bits, hence the mask of 31.
            Invocation::Put_Field(out.Control, Invocation::Control_Fields::Error_Shift, 31,
                                  static_cast<int>(a.error & 31));
        }
        if (a.received) {
            out.Reply_Cap = a.reply_cap;
            out.Set_Endpoint(a.endpoint);
            out.Identifier = a.identifier;
        }
        Wire::Reply_Head head;
        // The heap is told lazily. When another process moved the bound, the owner hears of it
        // with its next answer, whatever that answers, and heap_mapped then records that it knows.
        if (p.heap_mapped != p.heap_bound) {
            head.Flags |= Wire::Reply_Heap;
            head.Heap_End = p.heap_bound;
            p.heap_mapped = p.heap_bound;
        }
        if (landed && a.write_back)
            head.Flags |= Wire::Reply_Write_Back;
        // The page range goes in the head for mapping and for unmapping; only a mapping also
        // carries a descriptor, attached further down.
        if (a.map_fd >= 0 || a.unmap) {
            head.Flags |= a.unmap ? Wire::Reply_Unmap : Wire::Reply_Map;
            head.Map_Page = a.map_page;
            head.Map_Pages = a.map_pages;
            head.Map_Offset = a.map_offset;
            head.Map_Writable = a.map_writable ? 1 : 0;
        }
        // Set before the send and also when the channel is already closed, so no process stays
        // marked as waiting after its answer.
        p.run = Run::RUNNING;
        p.waiting_on = 0;
        if (p.fd < 0)
            return;
        iovec parts[3] = {{&head, Wire::Reply_Head_Size},
                          {&out, Wire::Record_Size},
                          {const_cast<std::uint8_t*>(a.bytes), length}};
        msghdr message{};
        message.msg_iov = parts;
        // The third part is left out when there are no bytes, and the bytes pointer may then be
        // null.
        message.msg_iovlen = length != 0 ? 3 : 2;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        // The descriptor travels as SCM_RIGHTS data, so the receiving process gets a descriptor of
        // its own for the same memory. The kernel's one is not closed here, as the storage keeps
        // it.
        if (a.map_fd >= 0 && !a.unmap) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &a.map_fd, sizeof(int));
        }
        // The send does not wait, because one process that stops reading must not hold up the
        // others. A full socket means the process left its answers unread; it is noted as doomed
        // and ended later, not here in the middle of an operation.
        for (;;) {
            if (sendmsg(p.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                doomed.emplace_back(p.id, "sends requests without reading the answers");
            return; // a broken channel: its end is seen on the channel or the pidfd
        }
    }

    void Answer_Ok(Process& p) { Send_Answer(p, Answer{}); }
    void Answer_Error(Process& p, Invocation_Error e) { Send_Answer(p, Error_Answer(e)); }

    // ---- messages and queues

    std::uint32_t New_Message() {
        // The buffer's allocation is carried over from the slot's last message, so a steady flow
        // of calls with buffers does not allocate each time. Everything else is reset.
        const std::uint32_t m = Take_Slot(messages, free_messages);
        std::vector<std::uint8_t> keep = std::move(messages[m].buffer);
        messages[m] = {};
        keep.clear();
        messages[m].buffer = std::move(keep);
        messages[m].used = true;
        return m;
    }

    // Frees a message: the caps it still holds go, and when it was not delivered its caller
    // (if it waits) is told why.
    void Retire_Message(std::uint32_t m, bool delivered, Invocation_Error why) {
        Pending& msg = messages[m];
        // What has to be released is copied first and the slot returned, because freeing caps and
        // failing the caller can run other messages through the same slab.
        const auto caps = msg.caps;
        const int count = msg.cap_count;
        const std::uint32_t reply = msg.reply;
        if (msg.signal_of != 0) {
            if (Process* owner = Find(msg.signal_of); owner && owner->pending_signal == m)
                owner->pending_signal = 0;
        }
        msg.used = false;
        msg.cap_count = 0;
        msg.reply = 0;
        free_messages.push_back(m);
        for (int i = 0; i < count; ++i)
            Free_Node(caps[i]);
        if (reply != 0) {
            // Only an undelivered message fails its caller here. A delivered one has passed the
            // call on to a reply cap, so dropping the message's reference must leave the caller
            // waiting.
            if (!delivered && !replies[reply].answered)
                Fail_Caller(reply, why);
            Release(Object{Kind::REPLY, reply, 0});
        }
    }

    // The first message the queue may deliver: while a CONTINUED call is half delivered,
    // only the next part of that call.
    std::deque<std::uint32_t>::iterator Eligible(Queue& q) {
        if (!q.locked)
            return q.messages.begin();
        // Returns the end of the list when that sender has nothing queued, so others wait even if
        // they came first. Example: locked by process 7 with messages from 3 and 7, it picks the
        // second.
        return std::find_if(q.messages.begin(), q.messages.end(),
                            [&](std::uint32_t m) { return messages[m].sender == q.locked_by; });
    }

    void Unlock(std::uint32_t q, std::uint32_t sender) {
        Queue& queue = queues[q];
        // Does nothing for a sender that does not hold the lock, so callers need not check.
        // Opening the lock pumps the queue, as messages held back may now have a receiver waiting.
        if (!queue.used || !queue.locked || queue.locked_by != sender)
            return;
        queue.locked = false;
        Pump(q);
    }

    void Enqueue(std::uint32_t q, std::uint32_t m) {
        Queue& queue = queues[q];
        // A queue the host serves keeps no messages: each is turned into a handler call at once.
        // For a process's queue the message is stored first, and Pump then finds a receiver if one
        // waits.
        if (queue.handler != 0) {
            Deliver_To_Host(queue, m);
            return;
        }
        queue.messages.push_back(m);
        Pump(q);
    }

    void Pump(std::uint32_t q) {
        Queue& queue = queues[q];
        // Pairs messages with receivers until one side runs out. Both are taken off their lists
        // before Deliver, because delivering can fail, unlock the queue and enter Pump for it
        // again; the loop then looks at the lists afresh.
        while (!queue.closed && !queue.receivers.empty()) {
            const auto it = Eligible(queue);
            if (it == queue.messages.end())
                return;
            const std::uint32_t m = *it;
            queue.messages.erase(it);
            const std::uint32_t r = queue.receivers.front();
            queue.receivers.pop_front();
            Deliver(*processes[r], q, m);
        }
    }

    void Note_Delivered(Queue& queue, const Pending& msg) {
        // A CONTINUED part locks the queue to its sender, and that sender's next part without the
        // flag opens it. For a call in three parts the lock is set by the first, kept by the
        // second and cleared by the third.
        if (msg.continued) {
            queue.locked = true;
            queue.locked_by = msg.sender;
        } else if (queue.locked && queue.locked_by == msg.sender) {
            queue.locked = false;
        }
    }

    // Hands a queued message to a process waiting on the queue.
    void Deliver(Process& r, std::uint32_t q, std::uint32_t m) {
        Pending& msg = messages[m];
        Note_Delivered(queues[q], msg);
        // From here on the signal counts as taken, so one that is raised next starts a message of
        // its own.
        if (msg.signal_of != 0) {
            if (Process* owner = Find(msg.signal_of); owner && owner->pending_signal == m)
                owner->pending_signal = 0;
            msg.signal_of = 0;
        }
        Answer a;
        a.received = true;
        a.endpoint = msg.endpoint;
        a.identifier = msg.identifier;
        a.is_error = msg.is_error;
        a.error = msg.error;
        a.continued = msg.continued;
        a.words = msg.words.data();
        a.word_count = msg.word_count;
        a.has_buffer = msg.has_buffer;
        a.writable = msg.writable;
        a.bytes = msg.buffer.data();
        a.length = static_cast<std::uint32_t>(msg.buffer.size());
        if (msg.reply != 0) {
            // The new node adds its own reference to the reply object before Retire_Message drops
            // the message's one. In the other order the count would reach 0 and the caller would
            // be told CLOSED.
            const std::uint32_t n = New_Node(Object{Kind::REPLY, msg.reply, 0}, 0, Kernel_Holder);
            a.reply_cap = Install(r, n);
            // Without a slot for the reply cap nobody could answer the call, so it is not
            // delivered at all: the caller and the receiver both get OUT_OF_CAPABILITIES.
            if (a.reply_cap == 0) {
                Free_Node(n);
                Retire_Message(m, false, Invocation_Error::OUT_OF_CAPABILITIES);
                Answer_Error(r, Invocation_Error::OUT_OF_CAPABILITIES);
                return;
            }
        }
        const int wanted = Wanted_Caps(r.request);
        for (int i = 0; i < msg.cap_count && i < wanted; ++i) {
            const std::uint32_t n = msg.caps[i];
            if (n == 0 || nodes[n].dead)
                continue; // arrives as no cap
            // A cap that finds no slot arrives as 0 and does not stop the delivery. It stays in
            // the message, like the caps beyond those wanted, and is freed when the message is
            // retired.
            const Cap cap = Install(r, n);
            if (cap == 0)
                continue;
            a.caps[i] = cap;
            msg.caps[i] = 0;
        }
        // Counts positions, not caps that arrived: a dead cap in the middle leaves a 0, and the
        // ones after it keep their places.
        a.cap_count = std::min(msg.cap_count, wanted);
        // Sent before the message is retired, because the answer points into the message's words
        // and buffer.
        Send_Answer(r, a);
        Retire_Message(m, true, Invocation_Error::OK);
    }

    void Deliver_To_Host(Queue& queue, std::uint32_t m) {
        // Copies everything into a Received, since the handler runs later, when the message slot
        // may already serve another message.
        Pending& msg = messages[m];
        Received in;
        in.Endpoint = msg.endpoint;
        in.Identifier = msg.identifier;
        in.Is_Error = msg.is_error;
        in.Error = msg.error;
        in.Continued = msg.continued;
        in.Words.assign(msg.words.begin(), msg.words.begin() + msg.word_count);
        in.Has_Buffer = msg.has_buffer;
        in.Writable = msg.writable;
        in.Buffer = msg.buffer;
        for (int i = 0; i < msg.cap_count; ++i) {
            const std::uint32_t n = msg.caps[i];
            if (n != 0 && !nodes[n].dead) {
                // The node changes hands from the message to the host, which must release it.
                // Setting the entry to 0 keeps Retire_Message from freeing it. Dead caps are
                // passed as 0 so that positions stay the same.
                nodes[n].holder = Host_Holder;
                in.Caps.push_back(n);
                msg.caps[i] = 0;
            } else {
                in.Caps.push_back(0);
            }
        }
        // As in Deliver, the reply node must exist before the message is retired, so that the
        // reply object does not lose its last reference in between.
        if (msg.reply != 0)
            in.Reply = New_Node(Object{Kind::REPLY, msg.reply, 0}, 0, Host_Holder);
        Retire_Message(m, true, Invocation_Error::OK);
        // The handler is looked up by index when it runs. The Received moves into the callback, so
        // the caps and bytes in it live until then.
        Later([this, index = queue.handler - 1, in = std::move(in)]() mutable {
            host_handlers[index](in);
        });
    }

    // ---- replies

    // Tells a waiting caller that its call failed; the reply cap is spent.
    void Fail_Caller(std::uint32_t r, Invocation_Error why) {
        // Safe to repeat for the same reply: the answered mark is set before anything else is
        // done, so the later steps cannot come back and answer twice.
        Reply_Object& rep = replies[r];
        if (rep.answered)
            return;
        rep.answered = true;
        if (rep.caller == Caller::PROCESS) {
            Process& c = *processes[rep.process];
            // The caller is answered only while it still waits on this very reply; with GONE or
            // NONE there is nobody to tell and only the mark and the lock matter.
            if (c.run == Run::CALLING && c.waiting_on == r)
                Answer_Error(c, why);
        } else if (rep.caller == Caller::HOST) {
            // The handler is moved out and its slot returned at once, so the slot can serve
            // another host call before this handler has run.
            Handler handler = std::move(reply_handlers[rep.host - 1]);
            free_reply_handlers.push_back(rep.host - 1);
            Received in;
            in.Is_Error = true;
            in.Error = static_cast<std::uint32_t>(why);
            Later([handler = std::move(handler), in = std::move(in)]() mutable { handler(in); });
        }
        // The failed call was one part of a longer one whose rest will not follow in order, so its
        // lock on the queue is lifted for the other senders.
        if (rep.continued)
            Unlock(rep.queue, rep.sender);
    }

    // The last cap of a reply object is gone: a caller still waiting learns that no answer
    // will come.
    void Reply_Dropped(std::uint32_t r) {
        // This covers a server that deletes its reply cap or ends without answering. A reply
        // already given leaves only the slot to be returned.
        if (!replies[r].answered)
            Fail_Caller(r, Invocation_Error::CLOSED);
        replies[r] = {};
        free_replies.push_back(r);
    }

    // What Do_Reply and Host_Reply have in common. Words and bytes are borrowed for the length of
    // Deliver_Reply, which works the same whether a process or the host answers.
    struct Reply_Content {
        bool is_error = false;
        std::uint32_t error = 0;
        const Word* words = nullptr;
        int word_count = 0;
        std::array<std::uint32_t, 4> caps{}; // kernel-held nodes, given away here
        int cap_count = 0;
        bool has_buffer = false;
        bool write_back = false;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
    };

    void Deliver_Reply(std::uint32_t r, Reply_Content& c) {
        Reply_Object& rep = replies[r];
        // Marked before the caller is woken, so that dropping the reply cap afterwards does not
        // report the call as CLOSED.
        rep.answered = true;
        if (rep.caller == Caller::PROCESS && processes[rep.process]->run == Run::CALLING &&
            processes[rep.process]->waiting_on == r) {
            Process& caller = *processes[rep.process];
            Answer a;
            a.is_error = c.is_error;
            a.error = c.error;
            a.words = c.words;
            a.word_count = c.word_count;
            // A write-back is a buffer too as far as its bytes are concerned; the separate flag
            // makes Send_Answer announce it in the head.
            a.has_buffer = c.has_buffer || c.write_back;
            a.write_back = c.write_back;
            a.bytes = c.bytes;
            a.length = c.length;
            const int wanted = Wanted_Caps(caller.request);
            for (int i = 0; i < c.cap_count && i < wanted; ++i) {
                const std::uint32_t n = c.caps[i];
                if (n != 0 && !nodes[n].dead) {
                    // When the caller's table is full the cap arrives as 0 and stays in c.caps, to
                    // be freed with those it did not ask for. The reply itself still goes through.
                    if (const Cap cap = Install(caller, n); cap != 0) {
                        a.caps[i] = cap;
                        c.caps[i] = 0;
                    }
                }
            }
            a.cap_count = std::min(c.cap_count, wanted);
            Send_Answer(caller, a);
        } else if (rep.caller == Caller::HOST) {
            Handler handler = std::move(reply_handlers[rep.host - 1]);
            free_reply_handlers.push_back(rep.host - 1);
            Received in;
            in.Is_Error = c.is_error;
            in.Error = c.error;
            in.Words.assign(c.words, c.words + c.word_count);
            for (int i = 0; i < c.cap_count; ++i) {
                const std::uint32_t n = c.caps[i];
                if (n != 0 && !nodes[n].dead) {
                    nodes[n].holder = Host_Holder;
                    in.Caps.push_back(n);
                    c.caps[i] = 0;
                } else {
                    in.Caps.push_back(0);
                }
            }
            in.Has_Buffer = c.has_buffer || c.write_back;
            if (in.Has_Buffer)
                in.Buffer.assign(c.bytes, c.bytes + c.length);
            Later([handler = std::move(handler), in = std::move(in)]() mutable { handler(in); });
        }
        for (int i = 0; i < c.cap_count; ++i)
            Free_Node(c.caps[i]);
        // After a successful answer to a CONTINUED part the lock stays, because the next part of
        // the same call is expected. An error ends the call, so the other senders get their turn.
        if (rep.continued && c.is_error)
            Unlock(rep.queue, rep.sender);
    }

    // ---- the requests of a process

    void On_Readable(Process& p) {
        // Takes one message for each event. The channel keeps message boundaries, so a single read
        // gives one whole request, and epoll reports the channel again if more is waiting.
        iovec part{inbox.data(), inbox.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t n;
        do
            n = recvmsg(p.fd, &message, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        // No message after all; the next event will bring it.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A length of 0 means the process closed its end, and any other error is treated the same
        // way.
        if (n <= 0) {
            Channel_Closed(p);
            return;
        }
        Handle(p, static_cast<std::size_t>(n), (message.msg_flags & MSG_TRUNC) != 0);
    }

    void Handle(Process& p, std::size_t n, bool truncated) {
        // A process has one request open at a time. A second one would overwrite the record that
        // the open call still needs for its answer, so the sender is ended.
        if (p.run != Run::RUNNING) {
            doomed.emplace_back(p.id, "sent a request while its last one was waiting");
            return;
        }
        // Cleared before the checks: a refusal is built from this record, and an old one would
        // make the answer follow the flags of the previous request.
        p.request = {};
        p.capacity = 0;
        p.offered = false;
        if (truncated) {
            Refuse(p, 0, "message longer than " + std::to_string(inbox.size()) + " bytes",
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        if (n < Wire::Fixed_Size) {
            Refuse(p, 0, "message of " + std::to_string(n) + " bytes is shorter than a request",
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        Wire::Request_Head head;
        // Copied out byte by byte, since the inbox is a plain byte buffer that the next message
        // overwrites.
        std::memcpy(&head, inbox.data(), Wire::Head_Size);
        std::memcpy(&p.request, inbox.data() + Wire::Head_Size, Wire::Record_Size);
        const Invocation_Record& r = p.request;
        const std::size_t bytes = n - Wire::Fixed_Size;
        const Cap cap = r.Capability;
        if ((head.Flags & ~Wire::Request_Write_Back) != 0) {
            Refuse(p, cap, "unknown request flags " + std::to_string(head.Flags),
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        const bool send = Has_Flag(r, Invocation_Flag::SEND);
        const bool receive = Has_Flag(r, Invocation_Flag::RECEIVE);
        const bool reply = Has_Flag(r, Invocation_Flag::REPLY);
        // Each of the three counts as 0 or 1, so both none and several of them are refused here.
        // The code below can then treat reply as what is left after send and receive.
        if (int{send} + int{receive} + int{reply} != 1) {
            Refuse(p, cap, "the record asks for no single one of send, receive and reply",
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        const bool buffer = Has_Flag(r, Invocation_Flag::SEND_BUFFER);
        const bool write_back = (head.Flags & Wire::Request_Write_Back) != 0;
        // A write-back fills the buffer a caller offered, so it comes only with a reply, and not
        // next to a buffer of the reply's own, since one message has room for one run of bytes.
        if (write_back && (!reply || buffer)) {
            Refuse(p, cap, "a write-back with no reply to carry it",
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        // On a receive the same flag offers a buffer to fill and announces no bytes, so the length
        // in the record is neither checked nor expected to follow.
        const bool sends_buffer = buffer && !receive;
        if (sends_buffer && r.Buffer_Length > Wire::Max_Buffer) {
            Refuse(p, cap,
                   "a buffer of " + std::to_string(r.Buffer_Length) +
                       " bytes is over the limit of " + std::to_string(Wire::Max_Buffer),
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        // Example: a send that announces 100 buffer bytes must be 100 bytes longer than the fixed
        // part; a receive must be exactly the fixed part. A write-back has no length of its own,
        // so whatever follows is its content.
        const std::size_t expected = sends_buffer ? r.Buffer_Length : write_back ? bytes : 0;
        if (bytes != expected) {
            Refuse(p, cap,
                   "the record announces " + std::to_string(expected) + " buffer bytes but " +
                       std::to_string(bytes) + " came",
                   Invocation_Error::REQUEST_ERROR);
            return;
        }
        // A receive offers its buffer with SEND_BUFFER alone; a call has to mark the buffer
        // writable as well. A reply offers nothing.
        p.offered =
            receive ? buffer : send && buffer && Has_Flag(r, Invocation_Flag::WRITABLE_BUFFER);
        // The process states its own capacity, so it is held to the largest buffer the protocol
        // allows.
        p.capacity = p.offered ? std::min(head.Capacity, Wire::Max_Buffer) : 0;
        const std::uint8_t* payload = inbox.data() + Wire::Fixed_Size;
        const auto length = static_cast<std::uint32_t>(bytes);
        // Traced only after the checks above, so a malformed message gives a refusal report and no
        // trace line.
        if (Tracing(p))
            Trace_Begin(p);
        if (send)
            Do_Send(p, payload, length);
        else if (receive)
            Do_Receive(p);
        else
            Do_Reply(p, payload, length, write_back);
    }

    // Resolves the caps a record sends; false (and refused) when one is no cap at all. Dead
    // caps go as no cap.
    bool Sent_Caps(Process& p, std::array<std::uint32_t, 4>& sent, int& count) {
        count = Invocation::Sent_Cap_Count(p.request);
        for (int i = 0; i < count; ++i) {
            const Cap c = p.request.Caps[i];
            sent[i] = 0;
            if (c == 0)
                continue;
            // A number with nothing behind it is the sender's mistake and refuses the whole
            // request, whereas a rescinded cap is something the sender may not know of and is sent
            // as 0.
            const std::uint32_t n = Lookup(p, c);
            if (n == 0) {
                Refuse(p, p.request.Capability,
                       "sent cap " + std::to_string(c) + " (caps " + std::to_string(i) +
                           ") is not in its table",
                       Invocation_Error::INVALID_CAPABILITY);
                return false;
            }
            sent[i] = Live(n) ? n : 0;
        }
        return true;
    }

    void Do_Send(Process& p, const std::uint8_t* payload, std::uint32_t length) {
        const Cap cap = p.request.Capability;
        // Unlike receive and reply, this does not ask for a live cap at once, because deleting has
        // to work on a rescinded one.
        const std::uint32_t n = Lookup(p, cap);
        if (n == 0) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        // Deleting comes before the check for a dead cap: a rescinded cap keeps its slot until its
        // holder deletes it.
        if (Has_Flag(p.request, Invocation_Flag::DELETE)) {
            Remove(p, cap);
            Free_Node(n);
            Answer_Ok(p);
            return;
        }
        if (nodes[n].dead) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        std::array<std::uint32_t, 4> sent{};
        int sent_count = 0;
        if (!Sent_Caps(p, sent, sent_count))
            return;
        // A copy, because the operations below may free nodes, this one included, while they still
        // use the object.
        const Object o = nodes[n].object;
        const int word_count = Invocation::Sent_Word_Count(p.request);
        const Word* words = p.request.Data.data();
        switch (o.kind) {
        case Kind::ENDPOINT:
            Send_To_Endpoint(p, o.index, sent, sent_count, payload, length);
            return;
        case Kind::CREATE_ENDPOINT:
            Do_Create_Endpoint(p, words, word_count);
            return;
        case Kind::CREATE_SIGNAL:
            Do_Create_Signal(p, words, word_count);
            return;
        case Kind::SIGNAL:
            Do_Signal(p, o);
            return;
        case Kind::EXIT:
            // Exit sends no answer on success: the process is DEAD and its channel closed when End
            // returns.
            if (word_count != 0) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            End(p, End_Reason::EXITED, 0);
            return;
        case Kind::RESCIND:
            // The record is looked at as well as the resolved node: a cap of 0 is an error, while
            // a cap that is itself already rescinded resolves to 0 and is answered OK, as nothing
            // is left under it.
            if (sent_count < 1 || p.request.Caps[0] == 0) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            if (sent[0] != 0)
                Kill_Descendants(sent[0]);
            Answer_Ok(p);
            return;
        case Kind::RESTART:
            if (word_count != 0) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            // Answered before the restart, which drops calls in flight and sends its notices; the
            // invoker is then an ordinary running process and is told like the others.
            Answer_Ok(p);
            Restart();
            return;
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
        case Kind::BANK:
        case Kind::DEPENDENT:
        case Kind::REGION:
        case Kind::READER:
        case Kind::LAUNCHER:
            Do_Interface(p, o, words, word_count);
            return;
        case Kind::PROCESS_METHOD:
        case Kind::METHOD: {
            // Bundles the request by reference. It lives only for this one Do_Method call, and so
            // do the pointers into the inbox and the record.
            const Call call{p, o, words, word_count, sent, sent_count, payload, length};
            Do_Method(call);
            return;
        }
        case Kind::LAUNCH_MAKER:
            Do_Make_Launcher(p, o, words, word_count, payload, length);
            return;
        case Kind::HEAP:
        case Kind::HEAP_CURRENT:
        case Kind::HEAP_REQUEST:
            Do_Heap(p, o, words, word_count);
            return;
        case Kind::RECEIVE:
        case Kind::REPLY:
        case Kind::NONE:
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
    }

    void Send_To_Endpoint(Process& p, std::uint32_t e, const std::array<std::uint32_t, 4>& sent,
                          int sent_count, const std::uint8_t* payload, std::uint32_t length) {
        // The queue is found through the endpoint at the time of the send, and closed means its
        // owner has ended. The check comes first so that no message or cap is made for nothing.
        const std::uint32_t q = endpoints[e].queue;
        if (queues[q].closed) {
            Answer_Error(p, Invocation_Error::CLOSED);
            return;
        }
        const Invocation_Record& r = p.request;
        const std::uint32_t m = New_Message();
        Pending& msg = messages[m];
        msg.endpoint = endpoints[e].id;
        msg.identifier = endpoints[e].identifier;
        msg.is_error = Has_Flag(r, Invocation_Flag::ERROR);
        msg.error = Invocation::Error_Field(r);
        msg.continued = Has_Flag(r, Invocation_Flag::CONTINUED);
        msg.word_count = Invocation::Sent_Word_Count(r);
        std::copy(r.Data.begin(), r.Data.end(), msg.words.begin());
        msg.cap_count = sent_count;
        // The caps in the message are children of the sender's. Rescinding the sender's cap's
        // descendants therefore also kills the copy on its way, while deleting the sender's cap
        // only moves it up to the parent.
        for (int i = 0; i < sent_count; ++i)
            msg.caps[i] =
                sent[i] != 0 ? New_Node(nodes[sent[i]].object, sent[i], Kernel_Holder) : 0;
        msg.has_buffer = Has_Flag(r, Invocation_Flag::SEND_BUFFER);
        msg.writable = msg.has_buffer && Has_Flag(r, Invocation_Flag::WRITABLE_BUFFER);
        if (msg.has_buffer)
            msg.buffer.assign(payload, payload + length);
        msg.sender = p.id;
        // A reply cap can be asked for without waiting. The receiver then gets a cap it can
        // answer, but the answer reaches nobody, as the caller is recorded as NONE.
        const bool wants_reply = Has_Flag(r, Invocation_Flag::CREATE_REPLY_CAP);
        const bool waits = wants_reply && Has_Flag(r, Invocation_Flag::BLOCK);
        if (wants_reply) {
            const std::uint32_t rep = New_Reply();
            Reply_Object& object = replies[rep];
            object.caller = waits ? Caller::PROCESS : Caller::NONE;
            object.process = p.id;
            object.queue = q;
            object.sender = p.id;
            object.continued = msg.continued;
            object.refs = 1; // the message's
            msg.reply = rep;
            // The sender is marked as waiting before the message is queued. Enqueue may deliver at
            // once and that may fail at once, and Fail_Caller answers only a process that is
            // already CALLING on this reply.
            if (waits) {
                p.run = Run::CALLING;
                p.waiting_on = rep;
            }
        }
        Enqueue(q, m);
        if (!waits)
            Answer_Ok(p);
    }

    void Do_Receive(Process& p) {
        const std::uint32_t n = Lookup(p, p.request.Capability);
        // Dead and missing caps are refused alike; a live cap of another kind gets a different
        // error, so a program can tell the two mistakes apart.
        if (!Live(n)) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        if (nodes[n].object.kind != Kind::RECEIVE) {
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
        const std::uint32_t q = nodes[n].object.index;
        Queue& queue = queues[q];
        if (queue.closed) {
            Answer_Error(p, Invocation_Error::CLOSED);
            return;
        }
        // A message that may be delivered is handed over at once, and the process never enters the
        // list of receivers. Messages held back by a lock do not count.
        const auto it = Eligible(queue);
        if (it != queue.messages.end()) {
            const std::uint32_t m = *it;
            queue.messages.erase(it);
            Deliver(p, q, m);
            return;
        }
        // A blocking receive that sends two words waits at most that many nanoseconds (low
        // word first); a limit of 0 waits not at all.
        const bool timed = Has_Flag(p.request, Invocation_Flag::BLOCK) &&
                           Invocation::Sent_Word_Count(p.request) == 2;
        // Example: the words (5, 1) give 1 << 32 | 5 = 4294967301 nanoseconds, a little under 4.3
        // seconds. Any other number of words means no limit.
        const std::uint64_t limit =
            timed ? (std::uint64_t{p.request.Data[1]} << 32) | p.request.Data[0] : 0;
        // By now no message can be delivered, so a receive that may not wait ends here.
        if (!Has_Flag(p.request, Invocation_Flag::BLOCK) || (timed && limit == 0)) {
            Answer_Error(p, Invocation_Error::REQUEST_WOULD_BLOCK);
            return;
        }
        p.run = Run::RECEIVING;
        p.waiting_on = q;
        // Receivers are served in the order they came. No answer is sent now; the process stays
        // blocked until Deliver, an expiry or the closing of the queue answers it.
        queue.receivers.push_back(p.id);
        p.receive_deadline = 0;
        if (timed) {
            const std::int64_t now = Now_Ns();
            constexpr auto most = std::numeric_limits<std::int64_t>::max();
            // A huge limit is held to the largest time value, which in practice is no limit,
            // because adding it to the present time would overflow the signed sum.
            p.receive_deadline = limit >= static_cast<std::uint64_t>(most - now)
                                     ? most
                                     : now + static_cast<std::int64_t>(limit);
            // An entry from an earlier receive may still be in the list, as only Expire_Receives
            // removes them, so the process is added only when it is absent.
            if (std::find(timed_receivers.begin(), timed_receivers.end(), p.id) ==
                timed_receivers.end())
                timed_receivers.push_back(p.id);
        }
    }

    // Ends the timed receives whose limit is up (REQUEST_WOULD_BLOCK, the process no longer
    // among the queue's receivers); returns the nearest limit still running, 0 when none.
    std::int64_t Expire_Receives() {
        if (timed_receivers.empty())
            return 0;
        const std::int64_t now = Now_Ns();
        std::int64_t nearest = 0;
        std::vector<std::uint32_t> keep;
        for (const std::uint32_t id : timed_receivers) {
            Process* p = Find(id);
            // Entries are not removed when a message arrives in time, so they are sorted out here.
            // A later receive without a limit sets the deadline to 0 and is dropped from the list
            // as well.
            if (p == nullptr || p->run != Run::RECEIVING || p->receive_deadline == 0)
                continue;
            if (p->receive_deadline > now) {
                keep.push_back(id);
                if (nearest == 0 || p->receive_deadline < nearest)
                    nearest = p->receive_deadline;
                continue;
            }
            // The process leaves the queue before it is answered; otherwise Pump would later hand
            // a message to a process that no longer waits.
            auto& waiting = queues[p->waiting_on].receivers;
            waiting.erase(std::remove(waiting.begin(), waiting.end(), id), waiting.end());
            p->receive_deadline = 0;
            Answer_Error(*p, Invocation_Error::REQUEST_WOULD_BLOCK);
        }
        // Replaced after the loop, so the list is not changed while it is walked.
        timed_receivers = std::move(keep);
        return nearest;
    }

    void Do_Reply(Process& p, const std::uint8_t* payload, std::uint32_t length, bool write_back) {
        const Cap cap = p.request.Capability;
        const std::uint32_t n = Lookup(p, cap);
        if (!Live(n)) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        if (nodes[n].object.kind != Kind::REPLY) {
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
        const std::uint32_t r = nodes[n].object.index;
        // A cap may outlive its reply when something else, such as a restart, has already failed
        // the call. It then counts as invalid.
        if (replies[r].answered) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        std::array<std::uint32_t, 4> sent{};
        int sent_count = 0;
        if (!Sent_Caps(p, sent, sent_count))
            return;
        // The caller ended while the call was being served. The server learns it through CLOSED,
        // and its reply cap is used up all the same.
        if (replies[r].caller == Caller::GONE) {
            replies[r].answered = true;
            Remove(p, cap);
            Free_Node(n);
            Answer_Error(p, Invocation_Error::CLOSED);
            return;
        }
        const Invocation_Record& rec = p.request;
        Reply_Content c;
        c.is_error = Has_Flag(rec, Invocation_Flag::ERROR);
        c.error = Invocation::Error_Field(rec);
        c.words = rec.Data.data();
        c.word_count = Invocation::Sent_Word_Count(rec);
        c.cap_count = sent_count;
        // As with a sent message, the caps given are children of the replier's own, so it keeps
        // its caps and can rescind what it gave.
        for (int i = 0; i < sent_count; ++i)
            c.caps[i] = sent[i] != 0 ? New_Node(nodes[sent[i]].object, sent[i], Kernel_Holder) : 0;
        c.has_buffer = Has_Flag(rec, Invocation_Flag::SEND_BUFFER);
        c.write_back = write_back;
        c.bytes = payload;
        c.length = length;
        // The caller is answered first and the reply cap dropped after. Freeing that cap can
        // release the reply object, which Deliver_Reply still uses.
        Deliver_Reply(r, c);
        Remove(p, cap);
        Free_Node(n);
        Answer_Ok(p);
    }

    // ---- kernel objects

    void Do_Create_Endpoint(Process& p, const Word* words, int count) {
        Answer a;
        // No words, or a single 0, asks for a receive cap on the default queue. Nothing new is
        // made and the count of endpoints does not move.
        if (count == 0 || (count == 1 && words[0] == 0)) {
            Give(p, a, {{Object{Kind::RECEIVE, p.default_queue, 0}, 0}});
            Send_Answer(p, a);
            return;
        }
        if (count == 2) {
            Declare_Endpoint(p, (Endpoint_Id{words[1]} << 32) | words[0]);
            return;
        }
        if (count != 3) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        // Counts endpoints ever made, and nothing here lowers the number when one is deleted. The
        // limit is tested before the increment, so exactly 65536 can be made.
        if (p.endpoints_made >= Max_Endpoints) {
            Answer_Error(p, Invocation_Error::OUT_OF_ENDPOINTS);
            return;
        }
        ++p.endpoints_made;
        // The low word comes first: the words (16#1008D3D5#, 16#60B2083F#) give the id
        // 16#60B2083F_1008D3D5#.
        const Endpoint_Id id = (Endpoint_Id{words[1]} << 32) | words[0];
        if (Wanted_Caps(p.request) >= 2) {
            // The two-cap form: a queue of its own; caps 0 and 1 are its receive cap and the
            // endpoint cap.
            const std::uint32_t q = New_Queue(p.id);
            // Recorded with the process so that End closes the queue and drops the owner's
            // reference on it.
            p.queues.push_back(q);
            const std::uint32_t e = New_Endpoint(id, words[2], q);
            if (id == Signal_Endpoint)
                p.signal_queue = q;
            Give(p, a, {{Object{Kind::RECEIVE, q, 0}, 0}, {Object{Kind::ENDPOINT, e, 0}, 0}});
        } else {
            // Shares the default queue, so one receive on that queue serves all such endpoints and
            // tells them apart by id and identifier.
            const std::uint32_t e = New_Endpoint(id, words[2], p.default_queue);
            Give(p, a, {{Object{Kind::ENDPOINT, e, 0}, 0}});
        }
        Send_Answer(p, a);
    }

    // The id alone: the id becomes one of the process's endpoints, whose caps its creator can
    // fetch. The answer is an endpoint cap with identifier 0 when one is taken; with two caps
    // taken, the endpoint gets a queue of its own, as in the two-cap form.
    void Declare_Endpoint(Process& p, Endpoint_Id id) {
        const auto known = std::find_if(p.declared.begin(), p.declared.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        // Declaring a known id again uses up no allowance, so it works even at the limit.
        if (known == p.declared.end() && p.endpoints_made >= Max_Endpoints) {
            Answer_Error(p, Invocation_Error::OUT_OF_ENDPOINTS);
            return;
        }
        std::uint32_t q = p.default_queue;
        if (Wanted_Caps(p.request) >= 2) {
            q = New_Queue(p.id);
            p.queues.push_back(q);
            if (id == Signal_Endpoint)
                p.signal_queue = q;
        }
        // A repeated declaration moves the id to the queue chosen now. Endpoint caps made earlier
        // keep leading to the queue they were made with.
        if (known != p.declared.end()) {
            known->second = q;
        } else {
            ++p.endpoints_made;
            p.declared.emplace_back(id, q);
        }
        Answer a;
        // The queue itself tells which form this is: with one of its own the answer is a receive
        // cap and an endpoint cap; with the default queue an endpoint is made only if a cap is
        // wanted.
        if (q != p.default_queue) {
            const std::uint32_t e = New_Endpoint(id, 0, q);
            Give(p, a, {{Object{Kind::RECEIVE, q, 0}, 0}, {Object{Kind::ENDPOINT, e, 0}, 0}});
        } else if (Wanted_Caps(p.request) >= 1) {
            Give(p, a, {{Object{Kind::ENDPOINT, New_Endpoint(id, 0, q), 0}, 0}});
        }
        Send_Answer(p, a);
    }

    // A new endpoint object on a declared id of the process, carrying index as its identifier;
    // 0 when the id is not declared.
    std::uint32_t Declared_Endpoint(const Process& target, Endpoint_Id id, Word index) {
        // The queues of a dead process are closed or already reused, so nothing may be made on
        // them.
        if (target.run == Run::DEAD)
            return 0;
        // Makes a new endpoint for each fetch, so callers with different indexes can be told apart
        // although their calls reach the same queue. It starts without references and must go into
        // a node.
        for (const auto& [declared, q] : target.declared) {
            if (declared == id)
                return New_Endpoint(id, index, q);
        }
        return 0;
    }

    void Do_Create_Signal(Process& p, const Word* words, int count) {
        // Signal numbers 8 to 31 are accepted, and Signal uses them as the bit in a single word.
        if (count < 1 || words[0] < 8 || words[0] > 31) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        Answer a;
        // The object names the invoker as owner, so wherever the cap travels, the signal comes
        // back to the process that made it.
        Give(p, a, {{Object{Kind::SIGNAL, p.id, words[0]}, 0}});
        Send_Answer(p, a);
    }

    // A signal goes to the queue of the owner's signal endpoint when that endpoint has a
    // queue of its own, else to its default queue; while one is pending, later ones merge
    // into it.
    void Signal(Process& owner, std::uint32_t bit) {
        // Example: 8 sets 0x100, and 9, raised before the first was taken, turns the word into
        // 0x300. The receiver gets one message with both bits; the same signal raised twice leaves
        // a single bit.
        if (owner.pending_signal != 0) {
            messages[owner.pending_signal].words[0] |= Word{1} << bit;
            return;
        }
        const std::uint32_t m = New_Message();
        Pending& msg = messages[m];
        msg.endpoint = Signal_Endpoint;
        msg.words[0] = Word{1} << bit;
        msg.word_count = 1;
        msg.sender = Kernel_Sender;
        msg.signal_of = owner.id;
        // Noted before Enqueue, which may deliver at once and clear it again. Set afterwards, it
        // would name a message that is already gone.
        owner.pending_signal = m;
        Enqueue(owner.signal_queue != 0 ? owner.signal_queue : owner.default_queue, m);
    }

    void Do_Signal(Process& p, const Object& o) {
        // The owner's record outlives the process, so the index remains usable and only run has to
        // be looked at.
        Process& owner = *processes[o.index];
        if (owner.run == Run::DEAD) {
            Answer_Error(p, Invocation_Error::CLOSED);
            return;
        }
        Signal(owner, o.extra);
        Answer_Ok(p);
    }

    // Caps 0, first, count of an interface: its method caps, at most 4 at a time.
    template <typename Make>
    void Get_Page(Process& p, const Word* words, int count, std::uint32_t slots, Make make) {
        if (count != 3 || words[0] != 0) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        Answer a;
        // Kept in 64 bits so that a first slot near the top of the 32-bit range does not wrap.
        // Example: with 6 slots, first 4 and count 9, the end is min(4 + 4, 6) = 6 and slots 4 and
        // 5 are given.
        const std::uint64_t first = words[1];
        const std::uint64_t end =
            std::min<std::uint64_t>(first + std::min<Word>(words[2], 4), slots);
        // A first slot past the end gives an answer without caps, not an error, so a caller can
        // page on until it gets none.
        for (std::uint64_t s = first; s < end && a.cap_count < Wanted_Caps(p.request); ++s) {
            Give(p, a, {{make(static_cast<std::uint32_t>(s)), 0}});
            // Give has replaced the answer by an error and taken back the caps of earlier rounds,
            // so going on would add caps to a failure.
            if (a.is_error)
                break;
        }
        Send_Answer(p, a);
    }

    // ---- objects served through interfaces

    bool Object_Live(const Object& o) const {
        // A cap can be live while its object is gone, because processes, banks and regions end
        // without their caps being counted. Each use through an interface therefore asks again.
        switch (o.kind) {
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
            return processes[o.index]->run != Run::DEAD;
        case Kind::BANK:
            return storage.Bank_Live(o.index);
        case Kind::REGION:
            return storage.Region_Live(o.index);
        case Kind::DEPENDENT:
            return dependents[o.index].used && !dependents[o.index].released;
        case Kind::READER:
            // A reader depends on its region: when the region goes, the reader stops working
            // although its own entry is still there.
            return readers[o.index].used && storage.Region_Live(readers[o.index].region);
        case Kind::LAUNCHER:
            return launchers[o.index].used;
        default:
            return false;
        }
    }

    static Object Method_Of(const Object& o, int slot) {
        // Process methods keep their slot as the whole of extra under a kind of their own; methods
        // of other objects store kind and slot together. Do_Method unpacks both forms.
        if (o.kind == Kind::PROCESS)
            return Object{Kind::PROCESS_METHOD, o.index, static_cast<std::uint32_t>(slot)};
        return Object{Kind::METHOD, o.index,
                      (static_cast<std::uint32_t>(o.kind) << 16) |
                          static_cast<std::uint32_t>(slot)};
    }

    // An object's interface cap: (0, first, count) gives method caps of the view, (k) the cap
    // of ancestor k. A process's own interface also fetches caps on the endpoint ids it
    // declared: (id low, id high, index).
    void Do_Interface(Process& p, const Object& o, const Word* words, int count) {
        // Checked before the index is used, as the lookups below take a live object for granted.
        if (!Object_Live(o)) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        const Kernel_Interfaces::Object_Interfaces& table = *Interfaces_Of(o.kind);
        const std::uint32_t view = o.extra;
        // A page of method caps starts with the word 0, which no fetched id's low word is.
        if (o.kind == Kind::PROCESS && count == 3 && view == 0 && words[0] != 0) {
            Answer a;
            const Endpoint_Id id = (Endpoint_Id{words[1]} << 32) | words[0];
            // An id the process has not declared is answered without a cap and without an error.
            // The index given becomes the identifier that the process will see in each call
            // through this cap.
            if (const std::uint32_t e = Declared_Endpoint(*processes[o.index], id, words[2]))
                Give(p, a, {{Object{Kind::ENDPOINT, e, 0}, 0}});
            Send_Answer(p, a);
            return;
        }
        // Ancestors can be reached only from the object's own view, and are counted from 1 because
        // 0 is that view itself. The new cap names the same object and differs only in extra.
        if (count == 1 && view == 0 && words[0] >= 1 && words[0] <= table.Ancestors.size()) {
            Answer a;
            Give(p, a, {{Object{o.kind, o.index, words[0]}, 0}});
            Send_Answer(p, a);
            return;
        }
        // Slots are counted within the view, and Slot translates them to the object's own method
        // table, so a method reached through an ancestor runs the same code as one reached
        // directly.
        Get_Page(
            p, words, count, Kernel_Interfaces::Method_Count(table, view),
            [&](std::uint32_t i) { return Method_Of(o, Kernel_Interfaces::Slot(table, view, i)); });
    }

    // An invocation of a method cap, with what the record sent.
    struct Call {
        // All members are references or pointers into the running request, so a Call must not be
        // kept after the method returns.
        Process& p;
        const Object& method;
        const Word* words;
        int count;
        const std::array<std::uint32_t, 4>& sent;
        int sent_count;
        const std::uint8_t* payload;
        std::uint32_t length;

        bool Has_Buffer() const { return Has_Flag(p.request, Invocation_Flag::SEND_BUFFER); }
        // Reads words i and i + 1, low word first. The caller has to check first that enough words
        // came.
        std::uint64_t Word_64(int i) const {
            return (std::uint64_t{words[i + 1]} << 32) | words[i];
        }
    };

    static Invocation_Error Error_Of(Storage_Error e) {
        // Reaching a storage limit is reported as NO_ACCESS, and a failure of the host system as
        // UNKNOWN_ERROR, so a program sees the same errors whichever storage call failed.
        switch (e) {
        case Storage_Error::OK:
            return Invocation_Error::OK;
        case Storage_Error::GONE:
            return Invocation_Error::INVALID_OBJECT;
        case Storage_Error::BAD_REQUEST:
            return Invocation_Error::REQUEST_ERROR;
        case Storage_Error::LIMIT:
            return Invocation_Error::NO_ACCESS;
        case Storage_Error::HOST:
            return Invocation_Error::UNKNOWN_ERROR;
        }
        return Invocation_Error::UNKNOWN_ERROR;
    }

    // The object behind a cap sent as an argument: the node's object when it is one of kind
    // (in one of the views allowed), else nothing.
    const Object* Argument(const Call& c, int i, Kind kind, std::uint32_t views = 1) const {
        // A missing cap and a rescinded one both give null, as Sent_Caps has turned the latter
        // into 0.
        if (i >= c.sent_count || c.sent[i] == 0)
            return nullptr;
        const Object& o = nodes[c.sent[i]].object;
        // Each bit of views allows one view: 0b001 accepts only the object's own interface, 0b011
        // also its first ancestor. The test against 32 keeps the shift within the width of the
        // mask.
        return o.kind == kind && o.extra < 32 && ((views >> o.extra) & 1) != 0 ? &o : nullptr;
    }

    void Answer_Words(Process& p, std::initializer_list<Word> values) {
        // Room for eight words, the most a record carries; a longer list must not be passed, since
        // the copy does not check. The array lives until Send_Answer has copied it.
        std::array<Word, 8> words{};
        std::copy(values.begin(), values.end(), words.begin());
        Answer a;
        a.words = words.data();
        a.word_count = static_cast<int>(values.size());
        Send_Answer(p, a);
    }

    void Answer_Bytes(Process& p, std::span<const std::uint8_t> bytes, bool with_length) {
        // The length told is the length after cutting to the buffer offered, so the word and the
        // bytes that arrive agree.
        const Word length = static_cast<Word>(std::min<std::size_t>(bytes.size(), p.capacity));
        Answer a;
        a.words = &length;
        a.word_count = with_length ? 1 : 0;
        a.has_buffer = true;
        a.bytes = bytes.data();
        a.length = length;
        Send_Answer(p, a);
    }

    void Answer_Object(Process& p, const Object& o) {
        Answer a;
        // The cap given is a root of its own. It is not derived from the method cap used to get
        // it, so rescinding that one does not reach it.
        Give(p, a, {{o, 0}});
        Send_Answer(p, a);
    }

    void Do_Method(const Call& c) {
        // Brings both forms of method cap to the same pair of object kind and slot.
        const Kind kind =
            c.method.kind == Kind::PROCESS_METHOD ? Kind::PROCESS : Method_Object_Kind(c.method);
        const std::uint32_t slot =
            c.method.kind == Kind::PROCESS_METHOD ? c.method.extra : Method_Slot(c.method);
        const Object object{kind, c.method.index, 0};
        // Dependents pass this point because Do_Dependent makes its own check for a released one.
        if (!Object_Live(object) && kind != Kind::DEPENDENT) {
            Answer_Error(c.p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        // The slot becomes an endpoint id of the interface, and the methods below choose by that
        // id, so the order of the table matters only here.
        const Endpoint_Id id = Interfaces_Of(kind)->Own.Methods[slot];
        switch (kind) {
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
            Do_Process_Method(c, *processes[c.method.index], id);
            return;
        case Kind::BANK:
            Do_Bank(c, c.method.index, id);
            return;
        case Kind::DEPENDENT:
            Do_Dependent(c, c.method.index, id);
            return;
        case Kind::REGION:
            Do_Region(c, c.method.index, id);
            return;
        case Kind::READER:
            Do_Reader(c, c.method.index);
            return;
        case Kind::LAUNCHER:
            Do_Launcher(c, c.method.index, id);
            return;
        default:
            Answer_Error(c.p, Invocation_Error::INVALID_OPERATION);
            return;
        }
    }

    // ---- processes

    void Do_Process_Method(const Call& c, Process& target, Endpoint_Id id) {
        namespace P = Vorn::Interfaces::Processes::Process;
        Process& p = c.p;
        Answer a;
        switch (id) {
        case P::Add_Segment_Endpoint:
        case P::Add_Private_Segment_Endpoint:
        case P::Add_Nonpersistent_Segment_Endpoint:
        case P::Remove_Segment_Endpoint:
            // The mapping is made by the process's own kernel entry, in the reply.
            if (&target != &p) {
                Answer_Error(p, Invocation_Error::INVALID_OPERATION);
                return;
            }
            Do_Segment(c, id);
            return;
        case P::Published_Interface_Endpoint:
            // Before anything has been published the answer simply carries no cap. The cap given
            // is derived from the published node, so rescinding what that node came from reaches
            // it too.
            if (Live(target.published))
                Give(p, a, {{nodes[target.published].object, target.published}});
            Send_Answer(p, a);
            return;
        case P::Destroy_Endpoint:
            // End cannot be undone and closes the target's channel, so a process that destroys
            // itself gets no answer; anyone else is told OK.
            End(target, End_Reason::DESTROYED, 0);
            if (&target != &p)
                Answer_Ok(p);
            return;
        case P::Get_Object_Id_Endpoint:
            Answer_Words(p, {static_cast<Word>(target.object_id),
                             static_cast<Word>(target.object_id >> 32)});
            return;
        case P::Heap_Interface_Endpoint:
            // Uses the id of the target, not of the invoker: with a process cap one process can
            // work on the heap, bank or control object of another.
            Answer_Object(p, Object{Kind::HEAP, target.id, 0});
            return;
        case P::Bank_Endpoint:
            Answer_Object(p, Object{Kind::BANK, target.bank, 0});
            return;
        case P::Control_Cap_Endpoint:
            Answer_Object(p, Object{Kind::PROCESS_CONTROL, target.id, 0});
            return;
        case P::Exit_Process_Endpoint:
            if (c.count < 1) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            End(target, End_Reason::EXITED, static_cast<int>(c.words[0]));
            if (&target != &p)
                Answer_Ok(p);
            return;
        case P::Publish_Interface_Endpoint:
            if (c.sent_count < 1 || c.sent[0] == 0) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            // A second publication replaces the first. Freeing the old node leaves caps already
            // given out alive, since they move up to its parent.
            Free_Node(target.published);
            target.published = New_Node(nodes[c.sent[0]].object, c.sent[0], Kernel_Holder);
            // Only the process id goes into the callback, so whoever is told asks for the
            // published cap then, and gets the one valid at that time.
            Later([this, pid = target.id] {
                if (kernel.On_Publish)
                    kernel.On_Publish(pid);
            });
            Answer_Ok(p);
            return;
        default:
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
    }

    // Pages [first, end) lie in the window [low, high) and overlap no segment of the process.
    static bool Place_Free(const Process& p, Word first, Word end, std::uint32_t low,
                           std::uint32_t high) {
        // The ranges are half open: [10, 20) and [20, 30) touch and do not overlap, while [10, 21)
        // and [20, 30) do. An empty or reversed range is refused before any comparison with the
        // segments.
        if (first >= end || first < low || end > high)
            return false;
        for (const Segment& s : p.segments)
            if (s.first < end && first < s.end)
                return false;
        return true;
    }

    void Do_Segment(const Call& c, Endpoint_Id id) {
        namespace P = Vorn::Interfaces::Processes::Process;
        Process& p = c.p;
        const Word* w = c.words;
        if (id == P::Remove_Segment_Endpoint) {
            // A segment is found by its first page only, so it is always removed whole.
            const auto it = c.count < 1
                                ? p.segments.end()
                                : std::find_if(p.segments.begin(), p.segments.end(),
                                               [&](const Segment& s) { return s.first == w[0]; });
            if (it == p.segments.end()) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            // Copied before the erase makes the iterator invalid. The storage gives up its record
            // now; the process's own kernel entry takes the pages away when it reads the answer.
            const Segment gone = *it;
            p.segments.erase(it);
            storage.Unmap(gone.memory, p.id, gone.offset, gone.end - gone.first);
            Answer a;
            a.unmap = true;
            a.map_page = gone.first;
            a.map_pages = gone.end - gone.first;
            Send_Answer(p, a);
            return;
        }
        Segment segment;
        Mapping_Grant grant;
        Storage_Error error = Storage_Error::OK;
        Word rights = 0;
        if (id == P::Add_Nonpersistent_Segment_Endpoint) {
            if (c.count < 3 ||
                !Place_Free(p, w[0], w[1], Wire::Unsaved_First_Page, Wire::Unsaved_End_Page)) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            rights = w[2];
            segment.kind = Segment_Kind::UNSAVED;
            segment.memory = storage.New_Unsaved(p.bank, w[1] - w[0], p.id, grant, error);
        } else {
            const bool is_private = id == P::Add_Private_Segment_Endpoint;
            // Add_Segment: (first, end, offset, rights) and a Region_Access (or Region) cap;
            // Add_Private_Segment: (first, end, rights) and a Region cap.
            const Object* region = Argument(c, 0, Kind::REGION, is_private ? 0b001u : 0b011u);
            // The word count is tested first, so w[0] and w[1] are looked at only when they were
            // sent. Regions go into the shared window, which ends where the unsaved window begins.
            if (c.count < (is_private ? 3 : 4) || region == nullptr ||
                !Place_Free(p, w[0], w[1], Wire::Shared_First_Page, Wire::Unsaved_First_Page)) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            const Word offset = is_private ? 0 : w[2];
            rights = is_private ? w[2] : w[3];
            segment.kind = is_private ? Segment_Kind::PRIVATE : Segment_Kind::SHARED;
            error = storage.Map(region->index, offset, w[1] - w[0], p.id, is_private,
                                (rights & 2) != 0, grant, segment.memory);
        }
        // Nothing has been added to the process yet, so a failed mapping leaves its list of
        // segments as it was.
        if (error != Storage_Error::OK) {
            Answer_Error(p, Error_Of(error));
            return;
        }
        segment.first = w[0];
        segment.end = w[1];
        segment.offset = grant.Offset;
        // Recorded before the answer goes out, so that Place_Free refuses an overlap from the next
        // request on and Drop_Segments gives the pages back when the process ends.
        p.segments.push_back(segment);
        Answer a;
        a.map_fd = grant.Fd;
        a.map_page = segment.first;
        a.map_pages = segment.end - segment.first;
        a.map_offset = grant.Offset;
        a.map_writable = (rights & 2) != 0;
        Send_Answer(p, a);
    }

    void Drop_Segments(Process& p) {
        // Returns each mapping to the storage with the same numbers it was made with. Nothing is
        // sent, as this runs when the process has already ended.
        for (const Segment& s : p.segments)
            storage.Unmap(s.memory, p.id, s.offset, s.end - s.first);
        p.segments.clear();
    }

    void Do_Heap(Process& p, const Object& o, const Word* words, int count) {
        // The heap may belong to another process than the invoker; the bound, the limit and the
        // bank below are the target's, and the answer goes to the invoker.
        Process& target = *processes[o.index];
        if (target.run == Run::DEAD) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        if (o.kind == Kind::HEAP) {
            Get_Page(p, words, count, 2, [&](std::uint32_t slot) {
                return Object{slot == 0 ? Kind::HEAP_CURRENT : Kind::HEAP_REQUEST, o.index, 0};
            });
            return;
        }
        if (o.kind == Kind::HEAP_CURRENT) {
            Answer a;
            a.words = &target.heap_bound;
            a.word_count = 1;
            Send_Answer(p, a);
            return;
        }
        // The bound is an absolute page number. The comparison with the base comes first, because
        // the unsigned subtraction after it would otherwise wrap. With a limit of 16 pages, base +
        // 16 is accepted and base + 17 is refused.
        if (count < 1 || words[0] < target.heap_base ||
            words[0] - target.heap_base > target.heap_limit) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        // The heap's pages are charged to the process's bank.
        if (words[0] > target.heap_bound) {
            // Only the difference is charged. If the bank cannot bear it, the bound stays where it
            // was; shrinking cannot fail.
            if (!storage.Charge(target.bank, words[0] - target.heap_bound)) {
                Answer_Error(p, Invocation_Error::NO_ACCESS);
                return;
            }
        } else {
            storage.Uncharge(target.bank, target.heap_bound - words[0]);
        }
        // The new bound reaches the target in its next answer. When it asked for itself, that is
        // the answer sent here.
        target.heap_bound = words[0];
        Answer_Ok(p);
    }

    // ---- banks and dependents

    void Do_Bank(const Call& c, Storage::Bank_Id bank, Endpoint_Id id) {
        namespace B = Vorn::Interfaces::Storage::Bank;
        Process& p = c.p;
        Storage_Error error = Storage_Error::OK;
        switch (id) {
        case B::Reserve_Storage_Endpoint: {
            if (c.count < 2) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            const Storage::Region_Id r = storage.Reserve(bank, c.Word_64(0), error);
            if (r == 0) {
                Answer_Error(p, Error_Of(error));
                return;
            }
            Answer_Object(p, Object{Kind::REGION, r, 0});
            return;
        }
        case B::Create_Sub_Bank_Endpoint: {
            if (c.count < 3) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            const Storage::Bank_Id sub =
                storage.Create_Sub_Bank(bank, c.Word_64(0), c.words[2], error);
            if (sub == 0) {
                Answer_Error(p, Error_Of(error));
                return;
            }
            Answer_Object(p, Object{Kind::BANK, sub, 0});
            return;
        }
        case B::Add_Dependent_Endpoint: {
            // Any live or rescinded cap passes the first test only as a node number, and a
            // rescinded one is 0 by now, so only a usable cap can be registered.
            if (c.sent_count < 1 || c.sent[0] == 0) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            const std::uint32_t d = Take_Slot(dependents, free_dependents);
            dependents[d] = {};
            dependents[d].used = true;
            dependents[d].bank = bank;
            // Kept as a child of the cap sent, so the registration works on after the sender
            // deletes its own cap, and ends in silence if that cap's source is rescinded.
            dependents[d].cap = New_Node(nodes[c.sent[0]].object, c.sent[0], Kernel_Holder);
            Answer_Object(p, Object{Kind::DEPENDENT, d, 0});
            return;
        }
        case B::Get_Usage_Endpoint: {
            const Bank_Usage u = storage.Usage(bank);
            Answer_Words(p, {static_cast<Word>(u.Pages), static_cast<Word>(u.Pages >> 32),
                             u.Regions, static_cast<Word>(u.Page_Limit),
                             static_cast<Word>(u.Page_Limit >> 32), u.Region_Limit});
            return;
        }
        case B::Destroy_Endpoint:
            // Every other bank hangs below the prime bank, and Create charges new processes to it
            // or to banks under it, so it cannot be destroyed by request.
            if (bank == storage.Prime()) {
                Answer_Error(p, Invocation_Error::NO_ACCESS);
                return;
            }
            Destroy_Bank(bank);
            Answer_Ok(p); // nothing when the invoker was in the bank
            return;
        case B::Index_Endpoint:
            Answer_Words(p, {storage.Index(bank)});
            return;
        case B::Observer_Token_Endpoint: {
            const std::uint64_t token = storage.Observer_Token(bank);
            Answer_Words(p, {static_cast<Word>(token), static_cast<Word>(token >> 32)});
            return;
        }
        default:
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
    }

    // Destroys the bank and everything made from it: the banks below it, their regions and
    // their processes (which end as destroyed: their callers are told); the dependents of each
    // are told and their caps signalled.
    void Destroy_Bank(Storage::Bank_Id bank) {
        // The storage returns the whole list of banks that went, those below included. What
        // belongs to them in the kernel is then found by comparing bank ids.
        const Storage::Destroyed gone = storage.Destroy(bank);
        const auto dead = [&](Storage::Bank_Id b) {
            return std::find(gone.Banks.begin(), gone.Banks.end(), b) != gone.Banks.end();
        };
        for (std::uint32_t d = 1; d < dependents.size(); ++d) {
            Dependent& dep = dependents[d];
            if (!dep.used || dep.released || dep.destroyed || !dead(dep.bank))
                continue;
            // Marked and its cap taken out before Notify, so that nothing set off by the notice
            // can treat this registration as still open.
            dep.destroyed = true;
            const std::uint32_t cap = dep.cap;
            dep.cap = 0;
            Notify(cap);
            Free_Node(cap);
            // Frees the entry when no cap on it is left; otherwise it remains, so that its holder
            // can still ask and be told that the bank is destroyed.
            Forget_Dependent(d);
        }
        // The dependents were told first, so a notice may still be queued on a process that is
        // then ended with the bank. An invoker inside the bank ends here too.
        for (auto& process : processes)
            if (process && process->run != Run::DEAD && dead(process->bank))
                End(*process, End_Reason::DESTROYED, 0);
    }

    // Tells the holder of a dependent's cap that the bank is gone: a signal cap is signalled,
    // an endpoint gets a call without reply cap.
    void Notify(std::uint32_t n) {
        // The cap may have been rescinded since it was registered; there is then nobody to tell.
        if (!Live(n))
            return;
        const Object o = nodes[n].object;
        if (o.kind == Kind::SIGNAL) {
            // The signal merges with others pending for that process, so several banks destroyed
            // at once may give a single message.
            if (processes[o.index]->run != Run::DEAD)
                Signal(*processes[o.index], o.extra);
        } else if (o.kind == Kind::ENDPOINT && !queues[endpoints[o.index].queue].closed) {
            const std::uint32_t m = New_Message();
            messages[m].endpoint = endpoints[o.index].id;
            messages[m].identifier = endpoints[o.index].identifier;
            messages[m].sender = Kernel_Sender;
            Enqueue(endpoints[o.index].queue, m);
        }
    }

    void Do_Dependent(const Call& c, std::uint32_t d, Endpoint_Id id) {
        namespace D = Vorn::Interfaces::Storage::Dependent;
        Process& p = c.p;
        Dependent& dep = dependents[d];
        if (!dep.used || dep.released) {
            Answer_Error(p, Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        if (id == D::Destroyed_Endpoint) {
            Answer_Words(p, {dep.destroyed ? 1u : 0u});
            return;
        }
        if (id == D::Release_Endpoint) {
            // The cap is freed at once but the entry stays until its last cap goes. From then on
            // its methods answer INVALID_CAPABILITY, and the destruction of the bank passes it by.
            dep.released = true;
            const std::uint32_t cap = dep.cap;
            dep.cap = 0;
            Free_Node(cap);
            Answer_Ok(p);
            return;
        }
        Answer_Error(p, Invocation_Error::INVALID_OPERATION);
    }

    // ---- regions

    void Do_Region(const Call& c, Storage::Region_Id region, Endpoint_Id id) {
        namespace R = Vorn::Interfaces::Storage::Region;
        Process& p = c.p;
        Storage_Error error = Storage_Error::OK;
        switch (id) {
        case R::Get_Range_Endpoint: {
            const std::uint64_t first = storage.First_Id(region);
            const std::uint64_t past = storage.Past_Id(region);
            Answer_Words(p, {static_cast<Word>(first), static_cast<Word>(first >> 32),
                             static_cast<Word>(past), static_cast<Word>(past >> 32)});
            return;
        }
        case R::Get_Endpoint: {
            if (c.count < 2) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            // The page goes through the kernel's own page buffer, cut to what the invoker can
            // take. One buffer is enough, because the answer is sent before the next request is
            // read.
            std::size_t length = 0;
            error =
                storage.Get(region, c.Word_64(0),
                            {page.data(), std::min<std::size_t>(page.size(), p.capacity)}, length);
            if (error != Storage_Error::OK) {
                Answer_Error(p, Error_Of(error));
                return;
            }
            Answer_Bytes(p, {page.data(), length}, false);
            return;
        }
        case R::Put_Endpoint:
            if (c.count < 2 || !c.Has_Buffer()) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            error = storage.Put(region, c.Word_64(0), {c.payload, c.length});
            if (error != Storage_Error::OK) {
                Answer_Error(p, Error_Of(error));
                return;
            }
            Answer_Ok(p);
            return;
        case R::Read_Endpoint: {
            // The position starts at 0 for each reader, so several readers of one region advance
            // independently.
            const std::uint32_t r = Take_Slot(readers, free_readers);
            readers[r] = {};
            readers[r].used = true;
            readers[r].region = region;
            Answer_Object(p, Object{Kind::READER, r, 0});
            return;
        }
        case R::Release_Endpoint:
            storage.Release(region);
            Answer_Ok(p);
            return;
        case R::Create_Subregion_Endpoint: {
            if (c.count < 5) {
                Answer_Error(p, Invocation_Error::REQUEST_ERROR);
                return;
            }
            const Storage::Region_Id sub =
                storage.Subregion(region, c.Word_64(0), c.Word_64(2), error);
            if (sub == 0) {
                Answer_Error(p, Error_Of(error));
                return;
            }
            Answer_Object(p, Object{Kind::REGION, sub, 0});
            return;
        }
        default:
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
    }

    void Do_Reader(const Call& c, std::uint32_t r) {
        Region_Reader& reader = readers[r];
        std::vector<std::uint8_t>& bytes = scratch;
        // Reads no more than the invoker can take, so nothing is lost when the position moves on.
        // An invoker that offers no buffer gets a length of 0 and the reader stays where it is.
        bytes.resize(std::min<std::size_t>(c.p.capacity, Wire::Max_Buffer));
        const std::size_t n = storage.Read(reader.region, reader.position, bytes);
        // Moved by what was actually read, so a short read near the end continues at the right
        // byte.
        reader.position += n;
        Answer_Bytes(c.p, {bytes.data(), n}, true);
    }

    // ---- launchers

    void Do_Launcher(const Call& c, std::uint32_t l, Endpoint_Id id) {
        namespace L = Vorn::Interfaces::Processes::Launch;
        Process& p = c.p;
        // Reading the metadata needs no bank and starts nothing, so it is served before the checks
        // for a launch.
        if (id == L::Metadata_Endpoint) {
            const std::string& text = launchers[l].metadata;
            Answer_Bytes(p, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                         true);
            return;
        }
        if (id != L::Launch_Endpoint && id != L::Launch_Command_Endpoint) {
            Answer_Error(p, Invocation_Error::INVALID_OPERATION);
            return;
        }
        // The new process is charged to the bank sent: a Storage.Bank of this kernel.
        const Object* bank = Argument(c, 0, Kind::BANK);
        if (bank == nullptr) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        if (!storage.Bank_Live(bank->index)) {
            Answer_Error(p, Invocation_Error::INVALID_OBJECT);
            return;
        }
        Process_Options options;
        options.Name = launchers[l].name;
        options.Executable = launchers[l].executable;
        std::string why;
        const Process_Id made = Create(options, why, bank->index);
        // The reason goes to the kernel's report, and the invoker learns only that the launch
        // failed.
        if (made == 0) {
            Say(Who(p) + ": the launcher of " + options.Name + " cannot start it: " + why);
            Answer_Error(p, Invocation_Error::INVALID_OBJECT);
            return;
        }
        // Launch hands out control over the new process; the other method gives just an endpoint
        // cap for its launch endpoint, which allows calls to it and nothing more.
        if (id == L::Launch_Endpoint)
            Answer_Object(p, Object{Kind::PROCESS_CONTROL, made, 0});
        else
            Answer_Object(p, Object{Kind::ENDPOINT, processes[made]->launch_endpoint, 0});
    }

    std::uint32_t New_Launcher(std::string name, std::string executable, std::string metadata) {
        // The launcher has no references until it is put into a node, whose release will free the
        // slot again.
        const std::uint32_t l = Take_Slot(launchers, free_launchers);
        launchers[l] = {};
        launchers[l].used = true;
        launchers[l].name = std::move(name);
        launchers[l].executable = std::move(executable);
        launchers[l].metadata = std::move(metadata);
        return l;
    }

    // The launcher maker: word 0 the length of a file name, the buffer that name and then the
    // metadata (launcher_maker.hpp). Only a plain executable file of the maker's directory.
    void Do_Make_Launcher(Process& p, const Object& o, const Word* words, int count,
                          const std::uint8_t* payload, std::uint32_t length) {
        namespace M = Launcher_Maker;
        const bool buffer = Has_Flag(p.request, Invocation_Flag::SEND_BUFFER);
        // The name length is compared with the buffer length before it is subtracted, since the
        // unsigned difference would wrap otherwise. Example: a buffer of 30 bytes with word 0
        // equal to 10 is a name of 10 and metadata of 20.
        if (count < 1 || !buffer || words[0] == 0 || words[0] > M::Max_Name || words[0] > length ||
            length - words[0] > M::Max_Metadata) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        const std::string name(reinterpret_cast<const char*>(payload), words[0]);
        const std::string executable = maker_directories[o.index] + "/" + name;
        struct stat info {};
        // A slash would name a file in another directory, and a zero byte would end the path early
        // for the system calls while the stored name went on. The view has an explicit length of 2
        // so that the zero byte is among the characters searched for.
        const bool plain = name != "." && name != ".." &&
                           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
        if (!plain || stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            access(executable.c_str(), X_OK) != 0) {
            Answer_Error(p, Invocation_Error::REQUEST_ERROR);
            return;
        }
        // The rest of the buffer, possibly empty, and kept as it came: the kernel does not look
        // into it, and the Metadata method returns it unchanged.
        std::string metadata(reinterpret_cast<const char*>(payload) + words[0], length - words[0]);
        // A launcher nobody takes goes with the cap that was not installed.
        Answer_Object(
            p, Object{Kind::LAUNCHER, New_Launcher(name, executable, std::move(metadata)), 0});
    }

    // ---- a simulated restart

    // Processes, their saved memory and their caps stay; unsaved memory comes back zeroed;
    // calls in flight are dropped (their callers get an error, the reply caps of calls being
    // served die) and every process is told on its Restored endpoint, without reply cap, with
    // the numbers of its reply caps that died as the words (eight to a notice).
    void Restart() {
        if (kernel.Trace.Sink)
            kernel.Trace.Sink("restart: calls in flight are dropped, unsaved memory is zeroed");
        // Open replies are failed before the queues are emptied. A message still queued then has a
        // reply that is already answered, so retiring it does not tell the caller twice.
        for (std::uint32_t r = 1; r < replies.size(); ++r)
            if (replies[r].used && !replies[r].answered)
                Fail_Caller(r, Invocation_Error::CLOSED);
        for (std::uint32_t q = 1; q < queues.size(); ++q) {
            Queue& queue = queues[q];
            if (!queue.used)
                continue;
            auto waiting = std::move(queue.messages);
            queue.messages.clear();
            // The rest of a half delivered call will not come, so its lock must not hold back the
            // calls made after the restart.
            queue.locked = false;
            for (const std::uint32_t m : waiting)
                Retire_Message(m, false, Invocation_Error::CLOSED);
        }
        storage.Zero_Unsaved();
        for (auto& owned : processes) {
            if (!owned || owned->run == Run::DEAD)
                continue;
            Process& p = *owned;
            std::vector<Word> orphaned;
            // Rescinded reply caps are included: they too occupy a number the process still
            // believes it can use. Cap numbers are collected, as those are what the process knows.
            for (Cap cap = 1; cap < p.table.size(); ++cap) {
                const std::uint32_t n = p.table[cap];
                if (n == 0 || nodes[n].object.kind != Kind::REPLY)
                    continue;
                orphaned.push_back(cap);
                Remove(p, cap);
                Free_Node(n);
            }
            std::size_t at = 0;
            // The loop runs at least once, so a process without reply caps is told too, by a
            // notice with no words. With 10 dead caps it gets two notices, of 8 and 2 words.
            do {
                const std::uint32_t m = New_Message();
                Pending& notice = messages[m];
                notice.endpoint = Restored_Endpoint;
                notice.sender = Kernel_Sender;
                while (at < orphaned.size() && notice.word_count < 8)
                    notice.words[notice.word_count++] = orphaned[at++];
                // A process waiting on its default queue gets the first notice at once, the others
                // stay queued for its next receives.
                Enqueue(p.default_queue, m);
            } while (at < orphaned.size());
        }
    }

    // ---- the end of a process

    void Channel_Closed(Process& p) {
        // Taken out of epoll before it is closed, and the count lowered with it: Run_Once stops
        // when no descriptor is watched.
        if (p.fd >= 0) {
            epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);
            close(p.fd);
            p.fd = -1;
            --watched;
        }
        if (p.pid <= 0)
            return; // already reaped
        // For a process that closed its channel but runs on. One that has already exited is not
        // affected by the kill and keeps its own exit status.
        if (p.pidfd >= 0) {
            kill(p.pid, SIGKILL); // its end is taken from the pidfd, with its status
            return;
        }
        // Without a pidfd the end is taken here, and the Linux process reaped at once.
        int status = 0;
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &status, 0);
        // Cleared before End, which would otherwise send a kill to a pid that the system may have
        // given to another process.
        p.pid = -1;
        End(p, WIFEXITED(status) ? End_Reason::STOPPED : End_Reason::CRASHED,
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }

    void On_Pidfd(Process& p) {
        siginfo_t info{};
        // Asks without waiting. When nothing can be collected yet, the descriptor stays in epoll
        // and will be reported again.
        if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(p.pidfd), &info,
                   WEXITED | WNOHANG) != 0 ||
            info.si_pid == 0)
            return;
        epoll_ctl(epoll, EPOLL_CTL_DEL, p.pidfd, nullptr);
        close(p.pidfd);
        p.pidfd = -1;
        // The process has been reaped, so its pid may be reused and must not be killed by End or
        // by the destructor.
        p.pid = -1;
        --watched;
        // si_status holds the exit code after a normal exit and the signal number otherwise, which
        // is what status means for STOPPED and CRASHED. If the kernel ended the process earlier,
        // End returns at once and the first reason stands.
        const bool exited = info.si_code == CLD_EXITED;
        End(p, exited ? End_Reason::STOPPED : End_Reason::CRASHED, info.si_status);
        if (p.fd >= 0)
            Channel_Closed(p);
    }

    void End(Process& p, End_Reason reason, int status) {
        // A process can reach its end several ways, such as Exit, its channel closing and the
        // pidfd. The first one counts, and the callback is queued only once.
        if (p.run == Run::DEAD)
            return;
        if (!p.trace.empty()) {
            kernel.Trace.Sink(p.trace + ": the process ended");
            p.trace.clear();
        }
        // SIGSYS is what Linux sends when a system call filter ends a process, so this crash is
        // reported in words of its own.
        if (reason == End_Reason::CRASHED && status == SIGSYS)
            Say(Who(p) + ": made a system call outside its confinement; it is ended");
        // The old state is needed below to undo the wait, but DEAD is set now: the steps that
        // follow wake other processes and must not answer or end this one again.
        const Run was = p.run;
        p.run = Run::DEAD;
        if (p.pid > 0)
            kill(p.pid, SIGKILL);
        if (p.fd >= 0) {
            epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);
            close(p.fd);
            p.fd = -1;
            --watched;
        }
        if (was == Run::CALLING) {
            // The reply object may outlive the caller, because the server still holds the cap. The
            // mark keeps a later reply from being sent to the dead process.
            replies[p.waiting_on].caller = Caller::GONE;
        } else if (was == Run::RECEIVING) {
            auto& waiting = queues[p.waiting_on].receivers;
            waiting.erase(std::remove(waiting.begin(), waiting.end(), p.id), waiting.end());
        }
        // Its endpoints close: callers queued on them are told, receivers elsewhere too.
        for (const std::uint32_t q : p.queues) {
            // Closed before the messages are retired, so that a send set in motion meanwhile is
            // refused and not queued where nobody will read it.
            Queue& queue = queues[q];
            queue.closed = true;
            auto waiting = std::move(queue.messages);
            queue.messages.clear();
            for (const std::uint32_t m : waiting)
                Retire_Message(m, false, Invocation_Error::CLOSED);
            auto receivers = std::move(queue.receivers);
            queue.receivers.clear();
            // Receive caps can be passed on, so other processes may be waiting on these queues.
            // They get CLOSED and do not wait for ever.
            for (const std::uint32_t r : receivers)
                Answer_Error(*processes[r], Invocation_Error::CLOSED);
        }
        // Its caps go, reply caps among them: their callers learn no answer will come.
        for (Cap cap = 1; cap < p.table.size(); ++cap) {
            const std::uint32_t n = p.table[cap];
            // The slot is emptied before the node is freed, so that the table never names a freed
            // node while the release takes effect.
            p.table[cap] = 0;
            Free_Node(n);
        }
        p.table.assign(1, 0);
        Free_Node(p.published);
        p.published = 0;
        // Its memory goes: the segments and the heap's pages are given back to its bank.
        Drop_Segments(p);
        // The whole heap is given back: its size is the bound less the base, and the bound then
        // returns to the base, so the same pages cannot be returned twice.
        storage.Uncharge(p.bank, p.heap_bound - p.heap_base);
        p.heap_bound = p.heap_base;
        // Gives up the reference that Create took for the kernel. The endpoint lasts on only if
        // launch caps are still held, and its queue is closed by then.
        Release(Object{Kind::ENDPOINT, p.launch_endpoint, 0});
        // Drops the owner's reference of each queue. Endpoints and receive caps held by others
        // keep the closed queue, so their holders go on getting CLOSED.
        for (const std::uint32_t q : p.queues)
            Release_Queue(q);
        p.queues.clear();
        p.declared.clear();
        // A call in several parts that this process left unfinished may have locked queues of
        // others; they are opened so that the next senders are served.
        for (std::uint32_t q = 1; q < queues.size(); ++q)
            Unlock(q, p.id);
        // Carries copies only, as the process record has been emptied by the time the host is
        // told.
        Later([this, end = Process_End{p.id, reason, status}] {
            if (kernel.On_End)
                kernel.On_End(end);
        });
    }

    void Flush_Doomed() {
        // Ending a process answers others, and one of those may turn out not to read its answers,
        // which adds to the list. The loop goes on until nobody is added.
        while (!doomed.empty()) {
            auto list = std::move(doomed);
            doomed.clear();
            for (const auto& [id, why] : list) {
                Process& p = *processes[id];
                if (p.run == Run::DEAD)
                    continue;
                Say(Who(p) + ": " + why + "; it is ended");
                End(p, End_Reason::BROKE_PROTOCOL, 0);
            }
        }
    }

    bool Watch(int fd, std::uint64_t key) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The key holds the process id and one bit that tells the channel from the pidfd, so an
        // event leads to the process without a search by descriptor.
        event.data.u64 = key;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            return false;
        ++watched;
        return true;
    }

    // Starts the executable with its end of the channel on fd 3. posix_spawn rather than fork:
    // the child shares the kernel's address space until it execs, so starting a process does
    // not copy (and tear down) the kernel's page tables.
    static pid_t Spawn(std::vector<char*>& argv, int channel, std::string& error) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 onto fd 3 clears close-on-exec on the copy; the channel itself stays close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, channel, Wire::Channel_Fd);
        // An unlimited stack makes Linux lay the child's address space out bottom-up, into the
        // heap window: the child is started with a limited one. The limit is inherited at the
        // spawn, so the kernel's own is lowered for that moment only.
        rlimit stack{};
        const bool unlimited =
            getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur == RLIM_INFINITY;
        // The old limit is put back right after the spawn, whether it succeeded or not. Only the
        // soft limit is lowered, so raising it again needs no privilege.
        if (unlimited) {
            rlimit limited = stack;
            limited.rlim_cur = 8 * 1024 * 1024;
            setrlimit(RLIMIT_STACK, &limited);
        }
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        if (unlimited)
            setrlimit(RLIMIT_STACK, &stack);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number and does not rely on errno, hence the use of the
        // result in the message.
        if (failed != 0) {
            error = "cannot start " + std::string(argv[0]) + ": " + std::strerror(failed);
            return -1;
        }
        return pid;
    }

    // Starts a process in the bank (0: the bank Options.Bank names, or else a new sub-bank of
    // the prime bank, so that every process has a bank of its own to be charged to).
    Process_Id Create(const Process_Options& options, std::string& error,
                      Storage::Bank_Id bank = 0) {
        // The bank passed by a launcher wins over the options. A bank named by the host must be a
        // live cap it holds, and the cap is used here only to find the bank.
        if (bank == 0 && options.Bank != 0) {
            const std::uint32_t n = Host_Node(options.Bank);
            if (!Live(n) || nodes[n].object.kind != Kind::BANK ||
                !storage.Bank_Live(nodes[n].object.index)) {
                error = "the bank to start it in is not a live bank the host holds";
                return 0;
            }
            bank = nodes[n].object.index;
        }
        if (access(options.Executable.c_str(), X_OK) != 0) {
            error = "cannot run " + options.Executable + ": " + std::strerror(errno);
            return 0;
        }
        // Slot 0 is taken, so at most 16383 initial caps fit.
        if (options.Initial_Caps.size() >= Max_Table) {
            error = "more initial caps than a cap table holds";
            return 0;
        }
        // All caps are checked before the process is spawned, so a wrong number costs nothing that
        // would have to be undone. A rescinded cap passes here and leaves its number empty later.
        for (std::size_t i = 0; i < options.Initial_Caps.size(); ++i) {
            const Host_Cap cap = options.Initial_Caps[i];
            if (cap != 0 && Host_Node(cap) == 0) {
                error = "initial cap " + std::to_string(i + 1) + " (" + std::to_string(cap) +
                        ") is not a cap the host holds";
                return 0;
            }
        }
        int pair[2];
        // SOCK_SEQPACKET keeps message boundaries and reports when the other end closes, and
        // On_Readable needs both. Close-on-exec keeps one program from inheriting the channels of
        // others.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("cannot make a channel: ") + std::strerror(errno);
            return 0;
        }
        for (const int fd : pair) {
            const int size = Wire::Socket_Buffer_Size;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(options.Executable.c_str()));
        for (const auto& a : options.Arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = Spawn(argv, pair[1], error);
        if (pid < 0) {
            close(pair[0]);
            close(pair[1]);
            return 0;
        }
        // The parent must give up the child's end; as long as it held a copy, the channel would
        // not read as closed when the child goes.
        close(pair[1]);
        if (bank == 0) {
            Storage_Error ignored;
            bank = storage.Create_Sub_Bank(storage.Prime(), 0, 0, ignored);
        }
        auto owned = std::make_unique<Process>();
        Process& p = *owned;
        // The id is the position in the list, which only grows, so ids are not reused.
        p.id = static_cast<std::uint32_t>(processes.size());
        processes.push_back(std::move(owned));
        p.name = options.Name.empty() ? options.Executable : options.Name;
        p.pid = pid;
        p.fd = pair[0];
        // Called through syscall, so it does not depend on a library wrapper. A failure leaves -1,
        // and the end of the process is then noticed by its channel closing.
        p.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        p.object_id = next_object_id++;
        // The heap starts empty: all three are the first page of the heap window, so the first
        // answer has no new bound to tell.
        p.heap_base = p.heap_bound = p.heap_mapped = Wire::Heap_Window_Base / Wire::Page_Size;
        p.heap_limit = std::min(options.Heap_Limit_Pages, Wire::Heap_Window_Pages);
        p.bank = bank;
        // Each queue begins with the owner's reference, and listing both in p.queues is what lets
        // End close them and give the references back.
        p.default_queue = New_Queue(p.id);
        p.launch_queue = New_Queue(p.id);
        p.queues = {p.default_queue, p.launch_queue};
        p.launch_endpoint = New_Endpoint(Launch_Endpoint, 0, p.launch_queue);
        // Without this reference the endpoint would be freed when the last launch cap is deleted,
        // and Launch_Cap could not make another.
        ++endpoints[p.launch_endpoint].refs; // the kernel's own, until the process ends
        // The default table: cap 1 is the process's own object and cap 2 the receive cap for its
        // launch queue, as Install fills the lowest slots first.
        if (options.Initial_Caps.empty()) {
            Install(p, New_Node(Object{Kind::PROCESS, p.id, 0}, 0, p.id));
            Install(p, New_Node(Object{Kind::RECEIVE, p.launch_queue, 0}, 0, p.id));
        } else {
            // Copies derived from the host's caps, so that rescinding those reaches them; a
            // dead cap leaves its number empty, as 0 does.
            p.table.assign(options.Initial_Caps.size() + 1, 0);
            // Entry i of the list becomes cap i + 1. The slots are written directly and not
            // through Install, so that an empty entry keeps its number.
            for (std::size_t i = 0; i < options.Initial_Caps.size(); ++i) {
                const std::uint32_t n = Host_Node(options.Initial_Caps[i]);
                if (Live(n))
                    p.table[i + 1] = New_Node(nodes[n].object, n, p.id);
            }
            p.hint = 1;
        }
        // Process 5 has the key 10 for its channel and 11 for its pidfd; Run_Once takes them apart
        // with a shift and a mask.
        Watch(p.fd, std::uint64_t{p.id} << 1);
        if (p.pidfd >= 0)
            Watch(p.pidfd, (std::uint64_t{p.id} << 1) | 1);
        return p.id;
    }

    // A host cap is the node's own index. Requiring the host as holder makes a number that names a
    // cap of a process or of the kernel invalid here.
    std::uint32_t Host_Node(Host_Cap cap) const {
        return cap != 0 && cap < nodes.size() && nodes[cap].used && nodes[cap].holder == Host_Holder
                   ? cap
                   : 0;
    }

    void Host_Call(Host_Cap target, Message message, Handler on_reply) {
        const std::uint32_t n = Host_Node(target);
        // Failures are put off like real answers, so on_reply does not run before Host_Call has
        // returned.
        const auto fail = [&](Invocation_Error e) {
            Received in;
            in.Is_Error = true;
            in.Error = static_cast<std::uint32_t>(e);
            Later([on_reply = std::move(on_reply), in = std::move(in)]() mutable { on_reply(in); });
        };
        if (!Live(n) || nodes[n].object.kind != Kind::ENDPOINT) {
            fail(Invocation_Error::INVALID_CAPABILITY);
            return;
        }
        // Example: 10 caps go as parts of 4, 4 and 2. Words, buffer and flags travel with the last
        // part, and each part is sent only after the one before was answered.
        if (message.Caps.size() > 4) {
            // A CONTINUED part of 4 caps, answered before the rest goes.
            Message part;
            part.Caps.assign(message.Caps.begin(), message.Caps.begin() + 4);
            message.Caps.erase(message.Caps.begin(), message.Caps.begin() + 4);
            Send_Host_Message(n, part, true,
                              [this, target, message = std::move(message),
                               on_reply = std::move(on_reply)](Received& in) mutable {
                                  // A refused part ends the call, and the error is handed on as
                                  // the result of the whole.
                                  if (in.Is_Error) {
                                      on_reply(in);
                                      return;
                                  }
                                  // Only the last answer reaches on_reply, so caps that come with
                                  // the answer to a part would otherwise stay with the host
                                  // unnoticed.
                                  for (const Host_Cap c : in.Caps)
                                      kernel.Release(c);
                                  Host_Call(target, std::move(message), std::move(on_reply));
                              });
            return;
        }
        Send_Host_Message(n, message, false, std::move(on_reply));
    }

    void Send_Host_Message(std::uint32_t n, const Message& message, bool continued,
                           Handler on_reply) {
        const std::uint32_t e = nodes[n].object.index;
        const std::uint32_t q = endpoints[e].queue;
        // The owner has ended. The caller is told through its handler, as for any other failed
        // call.
        if (queues[q].closed) {
            Received in;
            in.Is_Error = true;
            in.Error = static_cast<std::uint32_t>(Invocation_Error::CLOSED);
            Later([on_reply = std::move(on_reply), in = std::move(in)]() mutable { on_reply(in); });
            return;
        }
        const std::uint32_t m = New_Message();
        Pending& msg = messages[m];
        msg.endpoint = endpoints[e].id;
        msg.identifier = endpoints[e].identifier;
        msg.continued = continued;
        // Words after the eighth are left out without an error, since a record has room for eight.
        msg.word_count = static_cast<int>(std::min<std::size_t>(message.Words.size(), 8));
        std::copy(message.Words.begin(), message.Words.begin() + msg.word_count, msg.words.begin());
        msg.cap_count = static_cast<int>(std::min<std::size_t>(message.Caps.size(), 4));
        for (int i = 0; i < msg.cap_count; ++i) {
            const std::uint32_t c = Host_Node(message.Caps[i]);
            // Caps the host does not hold and rescinded ones go as 0 and keep their place. The
            // others are children of the host's caps, which the host keeps.
            msg.caps[i] = Live(c) ? New_Node(nodes[c].object, c, Kernel_Holder) : 0;
        }
        msg.has_buffer = message.Has_Buffer;
        msg.writable = message.Has_Buffer && message.Writable;
        msg.buffer = message.Buffer;
        msg.sender = Host_Sender;
        // Slots of finished calls are reused. The number is stored plus 1 in the reply object, as
        // 0 there means no handler.
        std::uint32_t slot;
        if (!free_reply_handlers.empty()) {
            slot = free_reply_handlers.back();
            free_reply_handlers.pop_back();
            reply_handlers[slot] = std::move(on_reply);
        } else {
            slot = static_cast<std::uint32_t>(reply_handlers.size());
            reply_handlers.push_back(std::move(on_reply));
        }
        const std::uint32_t rep = New_Reply();
        replies[rep].caller = Caller::HOST;
        replies[rep].host = slot + 1;
        replies[rep].queue = q;
        replies[rep].sender = Host_Sender;
        replies[rep].continued = continued;
        replies[rep].refs = 1;
        msg.reply = rep;
        // Last, when the reply object is complete: a waiting receiver gets the message within this
        // call, and a failed delivery already needs the handler's slot.
        Enqueue(q, m);
    }

    bool Host_Reply(Host_Cap reply, const Message& message) {
        // False means that the reply did not reach a caller: the cap is no live reply cap of the
        // host, the call is already answered, or the caller has ended.
        const std::uint32_t n = Host_Node(reply);
        if (!Live(n) || nodes[n].object.kind != Kind::REPLY)
            return false;
        const std::uint32_t r = nodes[n].object.index;
        if (replies[r].answered)
            return false;
        Reply_Content c;
        c.is_error = message.Is_Error;
        c.error = static_cast<std::uint32_t>(message.Error);
        c.words = message.Words.data();
        c.word_count = static_cast<int>(std::min<std::size_t>(message.Words.size(), 8));
        c.cap_count = static_cast<int>(std::min<std::size_t>(message.Caps.size(), 4));
        for (int i = 0; i < c.cap_count; ++i) {
            const std::uint32_t h = Host_Node(message.Caps[i]);
            c.caps[i] = Live(h) ? New_Node(nodes[h].object, h, Kernel_Holder) : 0;
        }
        c.has_buffer = message.Has_Buffer;
        c.bytes = message.Buffer.data();
        c.length = static_cast<std::uint32_t>(message.Buffer.size());
        // Read before Deliver_Reply and kept in a variable, because the reply object may be gone
        // when the result is returned.
        const bool gone = replies[r].caller == Caller::GONE;
        if (gone)
            replies[r].answered = true;
        else
            Deliver_Reply(r, c);
        for (int i = 0; i < c.cap_count; ++i)
            Free_Node(c.caps[i]);
        Free_Node(n);
        return !gone;
    }
};

// The trace settings are copied in before the state is made, so the kernel can be given others of
// its own afterwards.
Kernel::Kernel() : Trace(Default_Trace()), state_(std::make_unique<State>(*this)) {}
Kernel::~Kernel() = default;

Process_Id Kernel::Create_Process(const Process_Options& options, std::string& error) {
    return state_->Create(options, error);
}

// Each call makes a fresh root cap held by the host, independent of earlier ones. For an unknown
// or ended process the result is 0.
Host_Cap Kernel::Launch_Cap(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr || p->run == Run::DEAD)
        return 0;
    return state_->New_Node(Object{Kind::ENDPOINT, p->launch_endpoint, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Process_Cap(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr || p->run == Run::DEAD)
        return 0;
    return state_->New_Node(Object{Kind::PROCESS, p->id, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Endpoint_Cap(Process_Id process, Endpoint_Id endpoint, Word index) {
    Process* p = state_->Find(process);
    if (p == nullptr)
        return 0;
    // Declared_Endpoint gives 0 for a dead process and for an id not declared, so both cases come
    // back as 0 here.
    const std::uint32_t e = state_->Declared_Endpoint(*p, endpoint, index);
    return e != 0 ? state_->New_Node(Object{Kind::ENDPOINT, e, 0}, 0, Host_Holder) : 0;
}

Host_Cap Kernel::Published(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr || !state_->Live(p->published))
        return 0;
    // Derived from the published node, so it dies if the cap that was published is rescinded at
    // its source. A later publication does not change it.
    return state_->New_Node(state_->nodes[p->published].object, p->published, Host_Holder);
}

void Kernel::Destroy(Process_Id process) {
    if (Process* p = state_->Find(process)) {
        // The end takes effect at once, but On_End is only queued and runs at the next Flush.
        // Destroying an ended process does nothing.
        state_->End(*p, End_Reason::DESTROYED, 0);
        state_->Flush_Doomed();
    }
}

bool Kernel::Alive(Process_Id process) const {
    // Written out here because Find is not a const member.
    const Process* p =
        process < state_->processes.size() ? state_->processes[process].get() : nullptr;
    return p != nullptr && p->run != Run::DEAD;
}

std::string Kernel::Name(Process_Id process) const {
    const Process* p =
        process < state_->processes.size() ? state_->processes[process].get() : nullptr;
    return p != nullptr ? p->name : std::string{};
}

std::size_t Kernel::Live_Processes() const {
    std::size_t count = 0;
    for (const auto& p : state_->processes)
        count += p && p->run != Run::DEAD ? 1 : 0;
    return count;
}

// Caps of this kind name no particular object; what they do applies to whoever invokes them. The
// host can therefore give the same cap to many processes.
Host_Cap Kernel::Create_Endpoint_Cap() {
    return state_->New_Node(Object{Kind::CREATE_ENDPOINT, 0, 0}, 0, Host_Holder);
}
Host_Cap Kernel::Create_Signal_Cap() {
    return state_->New_Node(Object{Kind::CREATE_SIGNAL, 0, 0}, 0, Host_Holder);
}
Host_Cap Kernel::Rescind_Cap() {
    return state_->New_Node(Object{Kind::RESCIND, 0, 0}, 0, Host_Holder);
}
Host_Cap Kernel::Exit_Cap() {
    return state_->New_Node(Object{Kind::EXIT, 0, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Restart_Cap() {
    return state_->New_Node(Object{Kind::RESTART, 0, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Prime_Bank() {
    return state_->New_Node(Object{Kind::BANK, state_->storage.Prime(), 0}, 0, Host_Holder);
}

Host_Cap Kernel::New_Bank(std::uint64_t page_limit, std::uint32_t region_limit) {
    Storage_Error error;
    const Storage::Bank_Id bank =
        state_->storage.Create_Sub_Bank(state_->storage.Prime(), page_limit, region_limit, error);
    return bank == 0 ? 0 : state_->New_Node(Object{Kind::BANK, bank, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Bank_Of(Process_Id process) {
    Process* p = state_->Find(process);
    if (p == nullptr)
        return 0;
    // Works for an ended process as well, since its record keeps the bank. Whether that bank still
    // lives is checked when the cap is used.
    return state_->New_Node(Object{Kind::BANK, p->bank, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Launcher_Cap(std::string name, std::string executable, std::string metadata) {
    const std::uint32_t l =
        state_->New_Launcher(std::move(name), std::move(executable), std::move(metadata));
    return state_->New_Node(Object{Kind::LAUNCHER, l, 0}, 0, Host_Holder);
}

Host_Cap Kernel::Launcher_Maker_Cap(std::string directory) {
    // Turns /opt/programs// into /opt/programs, as the maker adds a slash before the file name. A
    // lone slash is kept.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    // The directory is stored and the cap carries its index. The list only grows, so an index
    // remains valid for the kernel's lifetime.
    state_->maker_directories.push_back(std::move(directory));
    const auto index = static_cast<std::uint32_t>(state_->maker_directories.size() - 1);
    return state_->New_Node(Object{Kind::LAUNCH_MAKER, index, 0}, 0, Host_Holder);
}

void Kernel::Restart() {
    // Runs at once, unlike a restart asked for by a signal, which waits for Run_Once. Processes
    // that could not take their notices are ended right after.
    state_->Restart();
    state_->Flush_Doomed();
}

Host_Cap Kernel::Create_Host_Endpoint(Endpoint_Id endpoint, Word identifier, Handler handler) {
    State& s = *state_;
    s.host_handlers.push_back(std::move(handler));
    const std::uint32_t q = s.New_Queue(0);
    // The size after the push is the handler's index plus 1, as 0 marks a queue that no handler
    // serves. Enqueue tells the two sorts of queue apart by this.
    s.queues[q].handler = static_cast<std::uint32_t>(s.host_handlers.size());
    const std::uint32_t e = s.New_Endpoint(endpoint, identifier, q);
    return s.New_Node(Object{Kind::ENDPOINT, e, 0}, 0, Host_Holder);
}

bool Kernel::Host_Reply(Host_Cap reply, Message message) {
    const bool done = state_->Host_Reply(reply, message);
    // The answer may have met a process that does not read its channel; it is ended here, between
    // operations.
    state_->Flush_Doomed();
    return done;
}

void Kernel::Host_Call(Host_Cap target, Message message, Handler on_reply) {
    state_->Host_Call(target, std::move(message), std::move(on_reply));
    state_->Flush_Doomed();
}

void Kernel::Release(Host_Cap cap) {
    // Ignores 0 and numbers the host does not hold. Freeing keeps the caps derived from this one;
    // to kill them, rescind first.
    if (const std::uint32_t n = state_->Host_Node(cap))
        state_->Free_Node(n);
}

bool Kernel::Run_Once(int timeout_ms) {
    State& s = *state_;
    // Callbacks left from calls made outside the loop run first, and may themselves start or end
    // processes before the check for anything to watch.
    s.Flush();
    if (s.watched == 0)
        return false;
    std::array<epoll_event, 64> events{};
    const int room = static_cast<int>(events.size());
    // Right after work, the next message is usually a few microseconds away: polling for it
    // a little while saves the wake-up of a sleeping kernel on every hop of a call.
    // A receive waiting with a time limit bounds the wait (rounded up to whole milliseconds,
    // so that it is never answered early).
    if (const std::int64_t nearest = s.Expire_Receives(); nearest != 0) {
        s.Flush();
        const std::int64_t left = std::max<std::int64_t>(0, nearest - Now_Ns());
        // With 1 nanosecond left this gives 1 millisecond, with 1000001 it gives 2. The upper
        // bound keeps the value within an int; a longer wait simply takes several rounds.
        const std::int64_t ms = std::min<std::int64_t>((left + 999'999) / 1'000'000, 1'000'000);
        if (timeout_ms < 0 || ms < timeout_ms)
            timeout_ms = static_cast<int>(ms);
    }
    // A first look without waiting. When there are events, or the caller gave a time of 0, nothing
    // else is tried.
    int count = epoll_wait(s.epoll, events.data(), room, 0);
    if (count == 0 && timeout_ms != 0) {
        const std::int64_t until = s.last_work_ns + Spin_Ns;
        while (count == 0 && Now_Ns() < until)
            count = epoll_wait(s.epoll, events.data(), room, 0);
        if (count == 0)
            count = epoll_wait(s.epoll, events.data(), room, timeout_ms);
    }
    // Checked after the wait, because the signal ends it: count is then -1, the loop below has
    // nothing to do, and the restart still happens in this round.
    if (restart_asked != 0) {
        restart_asked = 0;
        s.Restart();
        s.Flush_Doomed();
    }
    if (count > 0)
        s.last_work_ns = Now_Ns();
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = events[i].data.u64;
        // An event may be out of date: an earlier one in the same batch can have ended this
        // process. Ids are not reused, so the record found is the right one, and its closed
        // descriptors are -1 and skipped.
        Process* p = s.Find(static_cast<Process_Id>(key >> 1));
        if (p == nullptr)
            continue;
        if ((key & 1) != 0) {
            if (p->pidfd >= 0)
                s.On_Pidfd(*p);
        } else if (p->fd >= 0) {
            s.On_Readable(*p);
        }
        // After each event, so that a process which broke the protocol is gone before the next
        // request is served.
        s.Flush_Doomed();
    }
    // Once more after the events, since limits may have run out during the wait. What arrived in
    // this round was delivered first, so a message in hand wins over an expired limit.
    s.Expire_Receives();
    s.Flush();
    return true;
}

bool Kernel::Run_Until(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = Now_Ms() + timeout_ms;
    for (;;) {
        // The condition usually depends on callbacks, so those are run before it is asked. It is
        // asked at least once, even when the time is already up.
        state_->Flush();
        if (done())
            return true;
        const std::int64_t left = deadline - Now_Ms();
        if (left <= 0)
            return false;
        // Waits at most a second at a time. False means that no process is left to watch, so
        // nothing more can come from one and the condition has its last chance.
        if (!Run_Once(static_cast<int>(std::min<std::int64_t>(left, 1000))))
            return done();
    }
}

std::optional<Received> Kernel::Call_And_Wait(Host_Cap target, Message message, int timeout_ms) {
    std::optional<Received> answer;
    Host_Call(target, std::move(message), [&](Received& got) { answer = got; });
    Run_Until([&] { return answer.has_value(); }, timeout_ms);
    return answer;
}

} // namespace Vorn::Host_Kernel
