// The host kernel's state and the records it keeps, shared by the kernel's rooms: every object
// lives in a slab and is named by a typed id; caps are nodes of the derivation tree, each held
// by one process table slot, by the host, or by the kernel itself. Host callbacks never run in
// the middle of a kernel operation: they are queued (Later) and run when the operation is done.
//
// The rooms: kernel_state.cpp (this state, answering a process), caps.cpp (caps in tables and
// the tree), messages.cpp (queues, delivery and replies), requests.cpp (request checking, send,
// receive, reply), kinds.cpp (the table of object kinds), interfaces.cpp (objects served through
// interfaces), one file per group of kinds, processes.cpp (their end), spawn.cpp (their start),
// restart.cpp, host_side.cpp (class Kernel) and tracing.cpp.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/kernel/invocation.hpp"
#include "platform/kernel/cap_numbers.hpp"
#include "platform/kernel/cap_tree.hpp"
#include "platform/kernel/checkpoint_tables.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/kernel/host_storage.hpp"
#include "platform/kernel/image_processes.hpp"
#include "platform/kernel/machine_room.hpp"
#include "platform/kernel/objects.hpp"
#include "platform/kernel/page_tracking.hpp"
#include "platform/kernel/pager.hpp"
#include "platform/kernel/queues.hpp"
#include "platform/kernel/slab.hpp"
#include "platform/kernel/wire.hpp"

namespace Vorn::Host_Kernel {

namespace Wire = Host_Wire;
using Invocation::Cap;
using Invocation::Flag_Bit;
using Invocation::Has_Flag;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

using Wire::Max_Table;
// Where signals and restart notices arrive.
using Interfaces::Processes::Restorable::Restored_Endpoint;
using Interfaces::Processes::Signalled::Signal_Endpoint;
constexpr std::uint32_t Max_Endpoints = 65536; // endpoints a process may make

// An endpoint object: what endpoint caps name. Calls on it go to its queue.
struct Endpoint {
    Endpoint_Id id = 0;
    Word identifier = 0;
    Queue_Ref queue{};
    // The process that made it with the create-endpoint cap (it counts against that process's
    // endpoints while it lives), by its record and object id.
    Process_Ref maker{};
    Invocation::Object_Id maker_id = 0;
    // Its process was swapped out for another, or it was its new version's own copy of an
    // object the old version served (rehoming.cpp): calls on it are refused.
    bool retired = false;
    // When it was made: endpoints are numbered from 1 in the order they are made.
    std::uint64_t serial = 0;
};

// Who waits for a pending reply: a process in a call, the host, nobody (a call that did not
// wait), or a process that is gone.
enum class Caller : std::uint8_t { PROCESS, HOST, NONE, GONE };

struct Pending_Reply {
    Caller caller = Caller::NONE;
    Process_Ref process{};
    Handler_Ref host{}; // the host's handler of the reply
    Queue_Ref queue{};  // where the call went, for the lock of a CONTINUED call
    Sender sender = Sender::KERNEL;
    bool continued = false;
    bool answered = false;
};

enum class Run : std::uint8_t { RUNNING, CALLING, RECEIVING, DEAD };

// How a process answered its launch call (the last part of it): not yet, with a success that
// carries caps, or otherwise. A replacement tells by it whether a new version took over.
enum class Launch_Answer : std::uint8_t { NONE, TOOK_OVER, REFUSED };

// A replacement of a running process O by a new version N (replacement.cpp): O's calls are held
// back from its start until the commit (or its end), when O's endpoints are re-homed on N and O
// is retired. N runs in a bank of its own below O's, which a replacement that ends uncommitted
// destroys.
struct Replacement {
    enum class Stage : std::uint8_t { HOLDING, COMMITTED, ENDED };
    Stage stage = Stage::HOLDING;
    Process_Ref old_process{}; // a reference of the replacement's own while it lives
    Invocation::Object_Id old_id = 0;
    Word replaceable = 0;     // the identifier of O's Processes.Replaceable object
    std::uint64_t serial = 0; // endpoints made from then on are the take-over's own
    Storage::Bank_Id bank = 0;
    Process_Ref allowed{}; // N, once Allow named it (a reference of the replacement's own)
    Invocation::Object_Id allowed_id = 0;
};

// DEVICE: the machine's own pages (a device run, mapped at their physical address), which the
// storage does not hold; a restore maps them again from this boot's machine.
enum class Segment_Kind : std::uint8_t { SHARED, PRIVATE, UNSAVED, DEVICE };

// Pages [first, end) of a process mapped from a memory of the storage, or a device run.
struct Segment {
    std::uint32_t first = 0, end = 0;
    Storage::Memory_Id memory = 0;
    std::uint32_t offset = 0; // in the memory, in pages
    Segment_Kind kind = Segment_Kind::SHARED;
    bool writable = true;
};

// A registration with a bank: told (Destroyed, and a signal on its cap) when the bank goes.
struct Dependent {
    Storage::Bank_Id bank = 0;
    Node_Ref cap{}; // held by the kernel: the cap given with the registration
    bool released = false;
    bool destroyed = false;
};

// A reader over a region's bytes, from the start.
struct Region_Reader {
    Storage::Region_Id region = 0;
    std::uint64_t position = 0;
};

// A program's launcher: each launch makes a new process of the executable.
struct Launcher {
    std::string name{};
    std::string executable{};
    std::string metadata{};
};

struct Process {
    Process_Ref id{};
    // The id the host and the reports know it by: its record, and how often that record was used
    // before (a record is used again once the process is gone and nothing names it).
    Process_Id public_id = 0;
    std::string name{};
    pid_t pid = -1;
    int fd = -1;
    int pidfd = -1;
    Invocation::Object_Id object_id = 0;
    Run run = Run::RUNNING;
    Invocation_Record request{};
    std::uint32_t capacity = 0;
    bool offered = false;
    std::uint32_t landing = 0; // where the offered bytes go in its memory (0: the socket only)
    // Its channel pages, mapped here too (wire.hpp); taken when a request says they are made.
    Wire::Answer_Page* answer = nullptr;
    Wire::Request_Page* request_page = nullptr;
    Reply_Ref waiting_reply{}; // CALLING: the reply it waits for
    Queue_Ref waiting_queue{}; // RECEIVING: the queue it waits on
    std::vector<Node_Ref> table = std::vector<Node_Ref>(1);
    Cap_Numbers numbers{}; // the table's free numbers
    Queue_Ref default_queue{}, launch_queue{};
    Endpoint_Ref launch_endpoint{};
    std::vector<Queue_Ref> queues{};
    // Endpoint ids the process declared, with the queue their calls go to; its creator fetches
    // caps on them through its process object.
    std::vector<std::pair<Endpoint_Id, Queue_Ref>> declared{};
    std::uint32_t endpoints_made = 0; // endpoints it made that live, and ids it declared
    std::uint32_t heap_base = 0, heap_bound = 0, heap_mapped = 0, heap_limit = 0;
    // The bank the process was made in: its heap and unsaved pages are charged to it.
    Storage::Bank_Id bank = 0;
    std::vector<Segment> segments{};
    Node_Ref published{};
    Message_Ref pending_signal{};
    // The queue of the process's own signal endpoint (made with a queue of its own); none: its
    // signals go to the default queue.
    Queue_Ref signal_queue{};
    // While it waits in a receive with a time limit: when the limit is up (monotonic ns).
    std::int64_t receive_deadline = 0;
    std::string trace{}; // the invocation being handled, while tracing
    // What the process readings count (readings.cpp): every request it made.
    std::uint64_t invocations = 0;
    // Time its backend spent polling for answers (not the program's work), and the ticks last
    // read for it (what it is charged never goes down).
    std::uint64_t polled_us = 0, ticks_read = 0;
    // A boot module's words from its creator (boot.cpp): word 2 and the owner number.
    Word word_2 = 0, owner = 0;
    bool reaped = false; // dead, and its Linux process reaped: it no longer holds its record
    // What a checkpoint saves to start it again (checkpoint.cpp): its executable, arguments,
    // whether it is left out (transient, or a boot module, which every boot starts afresh).
    std::string executable{};
    std::vector<std::string> arguments{};
    bool transient = false;
    // An image process's executable (image_processes.cpp): the memfd it was started from, kept
    // while its record lives, so that a checkpoint keeps the program (executable names it).
    int image = -1;
    // A request it sent while a checkpoint was taken, carried out after it.
    std::vector<std::uint8_t> parked{};
    // Restored and not yet resumed: it waits in its kernel entry and is told nothing.
    bool suspended = false;
    // The replacement that holds its calls back; none while it is not being replaced.
    Replacement_Ref replacing{};
    // How it answered its launch call, and the identifier of the Processes.Replaceable cap it
    // answered with (0: none), which its old version's Replaceable caps reach after a commit.
    Launch_Answer launch_answer = Launch_Answer::NONE;
    Word launch_replaceable = 0;
    // A boot module until it first receives or ends (boot.cpp): a fetch through its process
    // object of an id it has not declared yet waits for the declaration instead of finding
    // nothing, as on a machine where the module runs up to its first receive before its creator
    // goes on.
    bool starting = false;
    struct Held_Fetch {
        Process_Ref fetcher{};
        Process_Id fetcher_id = 0;
        Endpoint_Id id = 0;
        Word index = 0;
    };
    std::vector<Held_Fetch> held_fetches{};
    // A process its creator started whole (a launcher's Launch or an image process's Start,
    // not a launch call) until it
    // publishes, first waits in a receive, or ends: a Published_Interface of it waits until
    // then, as on a machine where the new process runs up to its first wait before its
    // creator goes on. The waiting callers, by their record and public id.
    bool unpublished_start = false;
    std::vector<std::pair<Process_Ref, Process_Id>> publish_waiters{};

    Sender As_Sender() const { return Process_Sender(object_id); }
};

// What goes back to a process that waits.
struct Answer {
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

Answer Error_Answer(Error_Kind error);

// What a reply carries to its caller.
struct Reply_Content {
    bool is_error = false;
    std::uint32_t error = 0;
    const Word* words = nullptr;
    int word_count = 0;
    std::array<Node_Ref, 4> caps{}; // held by the kernel, given away here
    int cap_count = 0;
    bool has_buffer = false;
    bool write_back = false;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

int Wanted_Words(const Invocation_Record& r);
int Wanted_Caps(const Invocation_Record& r);
std::int64_t Now_Ns();
// Takes the request posted on a request page into `into` (room bytes, n of them): false when
// none is posted (or its backend took it back first); too_long, with nothing copied, when its
// length is not sound.
bool Take_Posted(Wire::Request_Page& page, std::uint8_t* into, std::size_t room, std::size_t& n,
                 bool& too_long);
// 16#60B2083F_1008D3D5#, as the system writes ids.
std::string Hex_Id(Endpoint_Id id);
Error_Kind Error_Of(Storage_Error e);

struct Request;

struct State {
    Kernel& kernel;
    int epoll = -1;
    std::size_t watched = 0; // fds in the epoll set
    // A process record is referenced by the process while it runs (until its Linux process is
    // reaped) and by every cap on an object that names it; it goes when none is left.
    Slab<Process, Process_Ref> processes{};
    std::vector<std::uint16_t> generations{}; // by record: how often it was used before
    std::vector<Process_Ref> unreferenced{};  // records to free at the next safe point
    Cap_Tree caps{};
    Slab<Endpoint, Endpoint_Ref> endpoints{};
    Slab<Queue, Queue_Ref> queues{};
    Slab<Pending_Message, Message_Ref> messages{};
    Slab<Pending_Reply, Reply_Ref> replies{};
    Slab<Kernel::Handler, Handler_Ref> host_handlers{};
    Slab<Kernel::Handler, Handler_Ref> reply_handlers{};
    Slab<Dependent, Dependent_Ref> dependents{};
    Slab<Region_Reader, Reader_Ref> readers{};
    Slab<Launcher, Launcher_Ref> launchers{};
    Slab<Replacement, Replacement_Ref> replacements{};
    std::uint64_t next_endpoint_serial = 1;
    Slab<std::string, Maker_Ref> makers{};
    Slab<Image_Process, Image_Ref> images{}; // image_processes.cpp
    Storage storage{};
    std::vector<std::function<void()>> deferred{};
    std::vector<std::pair<Process_Ref, std::string>> doomed{};
    std::vector<std::uint8_t> inbox =
        std::vector<std::uint8_t>(Wire::Fixed_Size + Wire::Max_Buffer);
    // Buffers of retired messages, kept for the next ones.
    std::vector<std::vector<std::uint8_t>> spare_buffers{};
    Invocation::Object_Id next_object_id = 0x1000;
    std::size_t live_processes = 0;
    // No more processes than this run at once (0: no limit); a launch past it gets no cap.
    std::size_t process_limit = 0;
    // Test switches (Boot_Options): the deliberate defects that are on; none by default.
    Kernel_Defects defects{};
    // The boot set (boot.cpp): boot modules by number, as init numbers them.
    std::map<std::uint32_t, std::string> boot_modules{};
    // The low-memory window init told the kernel of (kernel cap 2), in bytes; 0, 0 until then.
    std::uint32_t low_memory_first = 0, low_memory_end = 0;
    std::int64_t started_ns = 0; // when the kernel was made, on the host's monotonic clock
    std::int64_t last_work_ns = 0;
    // Processes whose request pages the kernel looks at (some may have ended since).
    std::vector<Process_Ref> posting{};
    // Processes that may wait in a receive with a time limit (each at most once).
    std::vector<Process_Ref> timed_receivers{};
    std::array<std::uint8_t, Wire::Page_Size> page{}; // a region page on its way
    Machine_Room machine{}; // the simulated PC under vorn boot (machine_room.hpp)
    // The checkpoint log (checkpoint.cpp): the file holding it and where in it, in bytes; the
    // program store the executables of saved processes are kept in; checkpoints taken.
    std::string log_path{};
    std::uint64_t log_first = 0, log_bytes = 0;
    std::string program_store{};
    std::uint64_t checkpoints = 0;
    std::uint64_t boot_id = 0;
    // What the next checkpoint is taken against (the last one on the disk, or the one restored);
    // the one kernel cap 14 took, whose pages wait to be written; the regions' keys.
    std::shared_ptr<Checkpoint_Tables::Page_Digests> checkpoint_base{};
    struct Taken_Checkpoint; // checkpoint.cpp
    std::shared_ptr<Taken_Checkpoint> taken_checkpoint{};
    // Pages found written since the last checkpoint on the disk (page_tracking.hpp).
    Page_Tracking::Written written_pages{};
    // The machine's resident-page budget, when it has one (pager.hpp).
    Pager::Machine_Pager pager{};
    std::map<Storage::Memory_Id, std::uint32_t> region_keys{};
    std::uint32_t next_region_key = 1;
    // The entry a restore reads from (restore.cpp), once its first process is restored.
    struct Restoring;
    std::shared_ptr<Restoring> restoring{};
    // The log's last checkpoint, read in a thread of its own from when the log is set, for the
    // first process a restore asks for (restore.cpp).
    struct Read_Ahead;
    std::shared_ptr<Read_Ahead> read_ahead{};
    // The derivation records restore handed over (kernel cap 28) for the restore to come.
    std::optional<std::vector<Checkpoint_Tables::Saved_Derivation>> handed_derivations{};
    std::vector<std::uint8_t> scratch{};

    explicit State(Kernel& k);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // kernel_state.cpp: the state, reports and answers
    Process* Find(Process_Id id);
    const Process* Find(Process_Id id) const;
    Process& Of(Process_Ref id) { return processes[id]; }
    void Retain_Process(Process_Ref id) { processes.Retain(id); }
    void Release_Process(Process_Ref id);
    // Frees the records nothing references any more (between events, never inside an operation).
    void Collect_Processes();
    void Later(std::function<void()> work);
    void Flush();
    void Say(const std::string& text);
    std::string Who(const Process& p) const;
    void Refuse(Process& p, Cap cap, const std::string& what, Error_Kind error);
    void Send_Answer(Process& p, const Answer& a);
    void Answer_Ok(Process& p);
    void Answer_Error(Process& p, Error_Kind e);
    void Answer_Words(Process& p, std::initializer_list<Word> values);
    void Answer_Bytes(Process& p, std::span<const std::uint8_t> bytes, bool with_length);
    void Answer_Object(Process& p, const Object& o);
    // The fetches held on a starting boot module whose id it declared now, or all of them once
    // it receives or ends (boot.cpp).
    void Answer_Fetches(Process& module, bool all);
    // Ends the process's unpublished start: each caller waiting for its published interface
    // gets it now (or no cap).
    void Answer_Publish_Waiters(Process& p);

    // caps.cpp: caps, their objects' references and the tables that hold them
    void Retain(const Object& o);
    void Release(const Object& o);
    Node_Ref New_Node(const Object& o, Node_Ref parent, Holder holder);
    void Free_Node(Node_Ref n);
    void Rescind(Node_Ref n);
    bool Live(Node_Ref n) const { return caps.Live(n); }
    Node_Ref Lookup(const Process& p, Cap cap) const;
    Cap Install(Process& p, Node_Ref n);
    void Remove(Process& p, Cap cap);
    void Give(Process& p, Answer& a, std::initializer_list<std::pair<Object, Node_Ref>> objects);
    Node_Ref Host_Node(Host_Cap cap) const;
    Host_Cap Host_Cap_On(const Object& o) { return New_Node(o, {}, Holder::HOST).Value(); }
    // A cap derived from a live cap (one derivation deeper); none past the depth limit.
    Node_Ref Derive(Node_Ref source, Holder holder);

    // messages.cpp: endpoints, queues, delivery and replies
    Endpoint_Ref New_Endpoint(Endpoint_Id id, Word identifier, Queue_Ref queue);
    Queue_Ref New_Queue(Process_Ref owner);
    void Release_Queue(Queue_Ref q);
    Reply_Ref New_Reply(const Pending_Reply& reply);
    Message_Ref New_Message();
    void Retire_Message(Message_Ref m, bool delivered, Error_Kind why);
    void Enqueue(Queue_Ref q, Message_Ref m);
    void Pump(Queue_Ref q);
    void Unlock(Queue_Ref q, Sender sender);
    void Deliver(Process& r, Queue_Ref q, Message_Ref m);
    void Deliver_To_Host(Queue& queue, Message_Ref m);
    void Fail_Caller(Reply_Ref r, Error_Kind why);
    void Reply_Dropped(Reply_Ref r);
    void Deliver_Reply(Reply_Ref r, Reply_Content& c);
    Node_Ref Copy_For_Message(Node_Ref sent);

    // requests.cpp: a process's requests
    void On_Readable(Process& p);
    // A request of n bytes in message (room bytes long) that names its bytes in the process's
    // memory gets them after its record, and n grows by them; one whose bytes cannot be read
    // keeps its Request_In_Place flag, which Handle refuses.
    void Bring_In_Place(Process& p, std::uint8_t* message, std::size_t& n, std::size_t room);
    // Maps the channel pages the process keeps on Answer_Fd, when it has sound ones.
    void Take_Answer_Page(Process& p);
    // Carries out the requests posted on the request pages of running processes; how many.
    std::size_t Serve_Request_Pages();
    // Tells every backend that posts whether the kernel is about to sleep (wire.hpp).
    void Say_Kernel_Sleeping(bool sleeping);
    // Unmaps the process's channel pages.
    void Drop_Channel_Pages(Process& p);
    // Puts the message into the process's answer page when its backend polls it; false when the
    // message must go through the socket.
    bool Answer_Through_Page(Process& p, const iovec (&parts)[3], std::size_t length);
    // Copies length bytes at address in the process's memory; false when they cannot be read.
    bool Read_Process_Bytes(const Process& p, std::uint32_t address, std::uint32_t length,
                            std::uint8_t* into) const;
    void Handle(Process& p, std::size_t n, bool truncated);
    bool Sent_Caps(Process& p, std::array<Node_Ref, 4>& sent, int& count);
    void Do_Send(Process& p, const std::uint8_t* payload, std::uint32_t length);
    void Send_To_Endpoint(Request& c, Endpoint_Ref e);
    void Do_Receive(Process& p);
    std::int64_t Expire_Receives();
    void Do_Reply(Process& p, const std::uint8_t* payload, std::uint32_t length, bool write_back);

    // endpoints.cpp, signals.cpp: endpoints a process declared, signals
    Endpoint_Ref Declared_Endpoint(const Process& target, Endpoint_Id id, Word index);
    void Signal(Process& owner, std::uint32_t bit);

    // rehoming.cpp: the one mechanism of swaps (kernel cap 32) and replacements. The endpoints
    // of from (all but its launch endpoint) reach to's queue for their ids from then on, with
    // their identifiers, and the calls queued on from go there with their reply caps.
    struct Rehoming {
        // Retire every endpoint to had (a swap), else only those that are to's own copies of
        // from's (the same id and identifier; a replacement's new version), whose caps in to's
        // table are turned into caps on from's.
        bool retire_all = true;
        // from's endpoints on this identifier carry to_identifier from then on (0: none).
        Word from_identifier = 0, to_identifier = 0;
        // Test switch (the deliberate defect Swap_Leaves_First): to's endpoints are retired,
        // but from's stay on from's queues, their calls with them.
        bool leave_from = false;
    };
    void Rehome(Process& from, Process& to, const Rehoming& how);
    // Whether the process waits in a receive between calls (not inside a call in parts).
    bool Between_Calls(const Process& p) const;
    // Holds the process's calls back (all but its launch queue's) so that only those that pass
    // the holdback are delivered; or, inactive, lets them all through again.
    void Hold_Back(Process& p, const Holdback& holdback);
    // replacement.cpp: a process's launch call was answered with that reply; a replacement
    // that holds the process back ends (uncommitted: rolled back).
    void Launch_Answered(Process& p, const Reply_Content& reply);
    void End_Replacement(Replacement_Ref r);

    // heap_segments.cpp, banks.cpp, launchers.cpp, restart.cpp
    void Drop_Segments(Process& p);
    void Destroy_Bank(Storage::Bank_Id bank);
    void Forget_Dependent(Dependent_Ref d);
    void Notify(Node_Ref n);
    Launcher_Ref New_Launcher(std::string name, std::string executable, std::string metadata);
    void Restart();

    // processes.cpp: the end of a process
    void Channel_Closed(Process& p);
    void On_Pidfd(Process& p);
    void End(Process& p, End_Reason reason, int status);
    // The Linux process of a dead process is reaped and its channel closed: its record no longer
    // needs to stay for it.
    void Reaped(Process& p);
    void Flush_Doomed();

    // spawn.cpp: the start of a process
    bool Watch(int fd, std::uint64_t key);
    // initial: the caps the process starts with, as copies of these nodes (caps 1, 2, ...; a
    // node that is none leaves its number empty), in place of Options.Initial_Caps.
    Process_Id Create(const Process_Options& options, std::string& error, Storage::Bank_Id bank = 0,
                      const std::vector<Node_Ref>* initial = nullptr);
    bool At_Process_Limit() const { return process_limit != 0 && live_processes >= process_limit; }

    // host_side.cpp: the host's calls and replies
    void Host_Call(Host_Cap target, Message message, Kernel::Handler on_reply);
    void Send_Host_Message(Node_Ref n, const Message& message, bool continued,
                           Kernel::Handler on_reply);
    bool Host_Reply(Host_Cap reply, const Message& message);

    // checkpoint.cpp, restore.cpp
    std::uint64_t Take_Checkpoint(Process* invoker, std::string& why);
    void Read_Checkpoint_Ahead();
    int Spawn_Program(const std::string& executable, const std::vector<std::string>& arguments,
                      int channel, const std::vector<int>& more_fds, pid_t& pid,
                      std::string& error);

    // tracing.cpp
    bool Tracing(const Process& p) const;
    std::string Endpoint_Text(Endpoint_Id id, Word identifier) const;
    std::string Process_Text(Process_Ref id) const;
    std::string Object_Text(const Object& o) const;
    void Trace_Begin(Process& p);
    void Trace_End(Process& p, const Answer& a);
};

// One invocation of a cap by a process (a send), as the cap's kind sees it: who invokes, the cap
// and its object, the words, the caps sent (none for a null or dead one) and the buffer.
struct Request {
    State& kernel;
    Process& caller;
    Node_Ref cap{};
    Object object{};
    const Word* words = nullptr;
    int count = 0;
    std::array<Node_Ref, 4> sent{};
    int sent_count = 0;
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;

    bool Has_Buffer() const { return Has_Flag(caller.request, Invocation_Flag::SEND_BUFFER); }
    std::uint64_t Word_64(int i) const { return (std::uint64_t{words[i + 1]} << 32) | words[i]; }
    // The object behind sent cap i when it is one of kind (in one of the views allowed, a bit
    // per view), else none.
    const Object* Argument(int i, Kind kind, std::uint32_t views = 1) const;

    void Ok() { kernel.Answer_Ok(caller); }
    void Error(Error_Kind e) { kernel.Answer_Error(caller, e); }
    void Words(std::initializer_list<Word> values) { kernel.Answer_Words(caller, values); }
    void Give(const Object& o) { kernel.Answer_Object(caller, o); }
};

// The process object's segment methods, for the invoker's own process (heap_segments.cpp).
void Segment_Method(Request& c, Endpoint_Id method);
// The trace settings every new kernel starts with (Set_Default_Trace).
Trace_Settings& Default_Trace();
// A restart was asked for by the Linux signal of Restart_On_Signal since the last look.
bool Take_Restart_Request();

} // namespace Vorn::Host_Kernel
