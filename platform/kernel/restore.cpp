// The restore: restore's kernel caps. Cap 18 restores a process of a checkpoint (the first call
// of a checkpoint reads its entry from the log and re-creates every saved process: its records,
// caps, queues with their messages, endpoints, replies and segments, and its Linux process,
// started from its executable in restore mode with its image, where it waits in the kernel entry
// it was in); cap 19 resumes one (its wait goes on, it is told it was restored); cap 28 takes the
// derivation records before the first process (the derivations the restored caps share, so that
// a rescind revokes what it did before the restart), and cap 20 gives each saved interrupt's
// vector back to the restored process its signal went to.
//
// The log is outside input: a process whose executable is not in the program store, a range
// outside the process's own memory (in the kernel's windows, or read-only where its executable
// has nothing), overlapping ranges, a page outside its ranges, or a record naming what the entry
// does not hold is refused with a message, and nothing of it is mapped.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/kernel/checkpoint_log_file.hpp"
#include "platform/kernel/checkpoint_tables.hpp"
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Host_Kernel {

namespace T = Checkpoint_Tables;
static_assert(T::Max_Derivation_Depth == Cap_Tree::Max_Depth);

struct State::Restoring {
    std::uint64_t checkpoint_id = 0;
    T::Saved_System system{};
    std::map<std::uint32_t, Process_Ref> processes{}; // by saved ref
    std::map<std::uint64_t, Process_Ref> by_object{};
    std::set<std::uint64_t> handed{}, resumed{};
    // The regions made again, by their number in the entry (0 unused), and the blocks the
    // storage tables gave each.
    std::vector<Storage::Region_Id> regions{};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks{};
    // What the next checkpoint is taken against once the restored system runs: the pages put
    // back.
    std::shared_ptr<T::Page_Digests> base{};
    // The saved records made again, by their saved refs; the derivations by record (n at n - 1);
    // the vectors whose interrupts were restored.
    std::map<std::uint32_t, Queue_Ref> queues{};
    std::map<std::uint32_t, Endpoint_Ref> endpoints{};
    std::map<std::uint32_t, Reply_Ref> replies{};
    std::map<std::uint32_t, Node_Ref> nodes{};
    std::map<std::uint32_t, Storage::Bank_Id> banks{};
    std::map<std::uint32_t, const T::Saved_Node*> saved_nodes{};
    std::vector<Derivation_Ref> derivations{};
    std::set<std::uint32_t> interrupts{};
};

// The log's last checkpoint read by a thread of its own while the boot goes on: what the first
// cap 18 call of a restore mostly asks for. The worker touches nothing but its log file and
// these fields, which are read once it is joined.
struct State::Read_Ahead {
    std::uint64_t checkpoint_id = 0;
    std::uint64_t position = 0;
    std::optional<T::Saved_System> system{};
    std::string why{};
    std::thread worker{};

    ~Read_Ahead() {
        if (worker.joinable())
            worker.join();
    }
    // The system read ahead when it is the checkpoint's; nullopt when the read was of another
    // one or failed (the caller reads the log itself then, and says why it fails).
    std::optional<T::Saved_System> Take(std::uint64_t id, std::uint64_t& at) {
        if (worker.joinable())
            worker.join();
        if (!system || checkpoint_id != id)
            return std::nullopt;
        at = position;
        return std::move(system);
    }
};

namespace {

// The restored processes read their pages from the log where it lies on whole pages of its
// file: the kernel only checks them then, and keeps their digests under this key.
std::optional<std::uint64_t> Log_Digest_Key(const State& k) {
    if (k.log_first % Wire::Page_Size == 0)
        return k.boot_id;
    return std::nullopt;
}

std::string Describe_Restore(const State&, const Object& o) {
    switch (o.kind) {
    case Kind::RESTORE_PROCESS:
        return "process restore";
    case Kind::RESUME_PROCESS:
        return "process resumption";
    case Kind::RESTORE_INTERRUPT:
        return "interrupt restore";
    default:
        return "derivation records restore";
    }
}

// The pages of an executable's loaded parts, where read-only saved data may lie; parts whose
// pages meet are one span (a restored process's read-only data and RELRO pages lie in one
// mapping, which the next checkpoint saves as one range).
std::vector<std::pair<std::uint32_t, std::uint32_t>> Loaded_Pages(const std::string& path) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    std::ifstream in(path, std::ios::binary);
    Elf32_Ehdr head{};
    if (!in.read(reinterpret_cast<char*>(&head), sizeof head) ||
        std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 || head.e_ident[EI_CLASS] != ELFCLASS32 ||
        head.e_phentsize != sizeof(Elf32_Phdr) || head.e_phnum > 64)
        return spans;
    for (int i = 0; i < head.e_phnum; ++i) {
        Elf32_Phdr ph{};
        in.seekg(head.e_phoff + i * sizeof ph);
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return {};
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        const std::uint32_t first = ph.p_vaddr / Wire::Page_Size;
        const std::uint64_t end =
            (std::uint64_t{ph.p_vaddr} + ph.p_memsz + Wire::Page_Size - 1) / Wire::Page_Size;
        spans.emplace_back(first, static_cast<std::uint32_t>(end));
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> joined;
    for (const auto& span : spans) {
        if (!joined.empty() && span.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, span.second);
        else
            joined.push_back(span);
    }
    return joined;
}

// What is wrong with a saved process's memory, empty when nothing is.
std::string Check_Memory(const T::Saved_Process& p) {
    const auto loaded = Loaded_Pages(p.executable);
    if (loaded.empty())
        return "its executable is no program of this machine";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    const std::pair<std::uint32_t, std::uint32_t> windows[] = {
        {Wire::Shared_First_Page, Wire::Unsaved_End_Page},
        {Wire::Low_Device_First_Page, Wire::Low_Device_End_Page},
        {Wire::Framebuffer_First_Page, Wire::Framebuffer_End_Page},
        {Wire::Scratch_Stack_Base / Wire::Page_Size,
         (Wire::Scratch_Stack_Base + Wire::Scratch_Stack_Size) / Wire::Page_Size},
        {0, 0x10}};
    for (const auto& r : p.memory.ranges) {
        const std::uint64_t end = std::uint64_t{r.First_Page} + r.Pages;
        if (r.Pages == 0 || end > 0xFFFFF || (r.Protection & ~3u) != 0 ||
            (r.Protection & 1u) == 0 ||
            (r.Kind != Wire::Range_Kind::MAPPING && r.Kind != Wire::Range_Kind::BRK))
            return "a range of pages it cannot have";
        for (const auto& [first, past] : windows)
            if (r.First_Page < past && end > first)
                return "a range of pages in the kernel's windows";
        for (const auto& [first, past] : taken)
            if (r.First_Page < past && end > first)
                return "ranges of pages that overlap";
        if ((r.Protection & 2u) == 0) {
            const bool inside = std::any_of(loaded.begin(), loaded.end(), [&](const auto& s) {
                return r.First_Page >= s.first && end <= s.second;
            });
            if (!inside)
                return "read-only pages where its executable has none";
        }
        taken.emplace_back(r.First_Page, static_cast<std::uint32_t>(end));
    }
    for (const std::uint32_t page : p.memory.pages) {
        const bool inside = std::any_of(taken.begin(), taken.end(), [&](const auto& s) {
            return page >= s.first && page < s.second;
        });
        if (!inside)
            return "a saved page outside its memory";
    }
    for (const T::Saved_Segment& g : p.segments) {
        if (g.kind == static_cast<std::uint8_t>(Segment_Kind::DEVICE)) {
            const bool low = g.first < g.end && g.end <= Wire::Low_Device_End_Page &&
                             Machine::Device_Run_Allowed({g.first, g.end - g.first});
            const bool frame = g.first < g.end && g.first >= Wire::Framebuffer_First_Page &&
                               g.end <= Wire::Framebuffer_End_Page;
            if (!low && !frame)
                return "device pages outside the machine's device windows";
            continue;
        }
        if (g.end <= g.first || g.first < Wire::Shared_First_Page || g.end > Wire::Unsaved_End_Page)
            return "a segment outside the shared and unsaved windows";
    }
    return {};
}

// Where a restored process reads its saved pages from when they lie in the log as it was read:
// the log file's descriptor among those after the image, and the log's first page in the file.
struct Log_Pages {
    std::uint32_t descriptor = 0; // 0: the pages are copied into the image
    std::uint64_t first_page = 0;
};

// The image a restored process reads on fd 4 (wire.hpp): its ranges, its segments (memfds on
// the descriptors after the image), its chunks of saved pages and the pages (or, for pages read
// from the log, where they lie in the log's file).
int Make_Image(const T::Saved_Process& p, const std::vector<Wire::Restore_Range>& segments,
               const Log_Pages& log) {
    std::vector<Wire::Restore_Range> ranges = p.memory.ranges;
    ranges.insert(ranges.end(), segments.begin(), segments.end());
    const bool from_log =
        log.descriptor != 0 && !p.memory.pages.empty() &&
        p.memory.log_pages.size() == p.memory.pages.size() &&
        log.first_page + *std::max_element(p.memory.log_pages.begin(), p.memory.log_pages.end()) <
            0xFFFF'FFFFu;
    // Pages left in the log can only be read from there.
    if (!from_log && p.memory.bytes.size() != p.memory.pages.size() * Wire::Page_Size)
        return -1;
    std::vector<Wire::Restore_Chunk> chunks;
    for (std::size_t i = 0; i < p.memory.pages.size(); ++i) {
        const auto image_page =
            static_cast<std::uint32_t>(from_log ? log.first_page + p.memory.log_pages[i] : i);
        if (!chunks.empty() &&
            chunks.back().First_Page + chunks.back().Pages == p.memory.pages[i] &&
            (!from_log || chunks.back().Image_Page + chunks.back().Pages == image_page)) {
            ++chunks.back().Pages;
            continue;
        }
        chunks.push_back(
            {p.memory.pages[i], 1, image_page, from_log ? log.descriptor : std::uint32_t{0}});
    }
    const std::size_t table = Wire::Restore_Head_Size +
                              ranges.size() * sizeof(Wire::Restore_Range) +
                              chunks.size() * sizeof(Wire::Restore_Chunk);
    const auto data_page =
        static_cast<std::uint32_t>((table + Wire::Page_Size - 1) / Wire::Page_Size);
    if (!from_log)
        for (auto& c : chunks)
            c.Image_Page += data_page;
    Wire::Restore_Head head;
    head.Range_Count = static_cast<std::uint32_t>(ranges.size());
    head.Chunk_Count = static_cast<std::uint32_t>(chunks.size());
    head.Data_Page = data_page;
    std::vector<std::uint8_t> front(std::size_t{data_page} * Wire::Page_Size);
    std::memcpy(front.data(), &head, sizeof head);
    std::memcpy(front.data() + Wire::Restore_Head_Size, ranges.data(),
                ranges.size() * sizeof(Wire::Restore_Range));
    std::memcpy(front.data() + Wire::Restore_Head_Size +
                    ranges.size() * sizeof(Wire::Restore_Range),
                chunks.data(), chunks.size() * sizeof(Wire::Restore_Chunk));
    const int fd = static_cast<int>(syscall(SYS_memfd_create, "vorn-restore", MFD_CLOEXEC));
    if (fd < 0)
        return -1;
    const auto put = [&](const std::uint8_t* bytes, std::size_t length, off_t at) {
        while (length > 0) {
            const ssize_t n = pwrite(fd, bytes, length, at);
            if (n <= 0)
                return false;
            bytes += n;
            length -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    };
    if (!put(front.data(), front.size(), 0) ||
        (!from_log &&
         !put(p.memory.bytes.data(), p.memory.bytes.size(), static_cast<off_t>(front.size())))) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace {

bool Running_Boot_Module(const State& k, const Process& p) {
    return p.run != Run::DEAD && !p.suspended &&
           std::any_of(k.boot_modules.begin(), k.boot_modules.end(),
                       [&](const auto& module) { return module.second == p.executable; });
}

// Where this boot's modules serve what the last boot's modules served. Boot modules start afresh
// at every boot, so a saved cap on one of their endpoints is served by this boot's module that
// declares the same id or that made one of the same id and identifier: identifier 0 for a method
// endpoint of a module's own interface, a stable one (Host_Wire::First_Stable_Identifier on) for
// an object a module serves again under the identifier it had (the store's kept regions). Other
// identifiers are handed out afresh each boot and name other objects then: calls on them stay
// closed. None when no module or more than one does.
class Boot_Module_Queues {
  public:
    explicit Boot_Module_Queues(State& k) : k_(k) {}

    Queue_Ref Of(std::uint64_t id, Word identifier) {
        if (!looked_)
            Look();
        if (const auto d = declared_.find(id); d != declared_.end() && d->second.modules == 1)
            return d->second.queue;
        if (const auto m = made_.find({id, identifier}); m != made_.end() && m->second.modules == 1)
            return m->second.queue;
        return {};
    }

  private:
    struct Served {
        Queue_Ref queue{};
        Process_Ref module{};
        int modules = 0;
    };

    void Count(Served& served, Process_Ref module, Queue_Ref queue) {
        if (served.modules != 0 && served.module == module)
            return;
        served.queue = queue;
        served.module = module;
        ++served.modules;
    }

    bool Open(Queue_Ref q) const { return q && k_.queues.Has(q) && !k_.queues[q].closed; }

    void Look() {
        looked_ = true;
        k_.processes.For_Each([&](Process_Ref ref, Process& p) {
            if (!Running_Boot_Module(k_, p))
                return;
            for (const auto& [declared, queue] : p.declared)
                if (Open(queue))
                    Count(declared_[declared], ref, queue);
        });
        k_.endpoints.For_Each([&](Endpoint_Ref, Endpoint& e) {
            if (e.retired ||
                (e.identifier != 0 && e.identifier < Host_Wire::First_Stable_Identifier) ||
                !e.maker || !k_.processes.Has(e.maker) || !Open(e.queue) ||
                !Running_Boot_Module(k_, k_.processes[e.maker]))
                return;
            Count(made_[{e.id, e.identifier}], e.maker, e.queue);
        });
    }

    State& k_;
    bool looked_ = false;
    std::map<std::uint64_t, Served> declared_;
    // By interface id and identifier, 0 or stable ones only: a module that serves an object
    // under the identifier it had before (the store's kept regions) takes the calls on its
    // saved endpoints.
    std::map<std::pair<std::uint64_t, Word>, Served> made_;
};

// The saved cap ref made again (a cap held by a process once, each held by the kernel anew),
// below its saved parent and in its derivation; none when it names nothing restored.
Node_Ref Restored_Node(State& k, State::Restoring& r, std::uint32_t ref, Holder holder, int depth) {
    const T::Saved_System& s = r.system;
    auto& queues = r.queues;
    auto& endpoints = r.endpoints;
    auto& replies = r.replies;
    auto& nodes = r.nodes;
    auto& banks = r.banks;
    const auto& regions = r.regions;
    const auto process_of = [&](std::uint32_t saved) {
        const auto found = r.processes.find(saved);
        return found != r.processes.end() ? found->second : Process_Ref{};
    };
    const auto node = [&](std::uint32_t parent, Holder h, int d) {
        return Restored_Node(k, r, parent, h, d);
    };
    // The restored object's index for a saved one of that kind; none when it was not restored.
    const auto restored_index = [&](Kind kind,
                                    std::uint32_t index) -> std::optional<std::uint32_t> {
        switch (kind) {
        case Kind::ENDPOINT:
            if (endpoints.count(index) == 0)
                return std::nullopt;
            return endpoints[index].Value();
        case Kind::RECEIVE:
            if (queues.count(index) == 0)
                return std::nullopt;
            return queues[index].Value();
        case Kind::REPLY:
            if (replies.count(index) == 0)
                return std::nullopt;
            return replies[index].Value();
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
        case Kind::HEAP:
        case Kind::HEAP_CURRENT:
        case Kind::HEAP_REQUEST:
        case Kind::SIGNAL:
            if (!process_of(index))
                return std::nullopt;
            return process_of(index).Value();
        case Kind::REGION:
            if (index == 0 || index >= regions.size() || regions[index] == 0)
                return std::nullopt;
            return regions[index];
        case Kind::BANK:
            if (s.banks_saved) {
                const auto bank = banks.find(index);
                if (bank == banks.end())
                    return std::nullopt;
                return bank->second;
            }
            // Written before banks were saved: the index is the process whose bank it is.
            if (!process_of(index))
                return std::nullopt;
            return k.Of(process_of(index)).bank;
        case Kind::METHOD:
        case Kind::DEPENDENT:
        case Kind::READER:
        case Kind::LAUNCHER:
        case Kind::LAUNCH_MAKER:
        case Kind::CHECKPOINT:
        case Kind::RESTORE_PROCESS:
        case Kind::RESUME_PROCESS:
        case Kind::RESTORE_INTERRUPT:
        case Kind::RESTORE_DERIVATIONS:
            return std::nullopt;
        default:
            return index; // the kernel's own caps, whose index is a value
        }
    };
    if (const auto made = nodes.find(ref); made != nodes.end() && holder != Holder::KERNEL)
        return made->second;
    const auto found = r.saved_nodes.find(ref);
    if (found == r.saved_nodes.end() || found->second->dead || depth > 64)
        return {};
    const T::Saved_Node& n = *found->second;
    Object o{static_cast<Kind>(n.kind), n.index, n.extra};
    if (n.kind == 0 || n.kind >= static_cast<std::uint8_t>(Kind::COUNT))
        return {};
    // A method cap names its object's kind in its extra word and the object by its index.
    const Kind named = o.kind == Kind::METHOD ? static_cast<Kind>(n.extra >> 16) : o.kind;
    if (static_cast<std::uint32_t>(named) == 0 || named >= Kind::COUNT ||
        (o.kind == Kind::METHOD && named == Kind::METHOD))
        return {};
    const std::optional<std::uint32_t> index = restored_index(named, n.index);
    if (!index)
        return {};
    o.index = *index;
    const Node_Ref parent = n.parent != 0 ? node(n.parent, Holder::PROCESS, depth + 1) : Node_Ref{};
    const Node_Ref made = k.New_Node(o, parent, holder);
    k.caps.Place(made, n.derivation != 0 && n.derivation <= r.derivations.size()
                           ? r.derivations[n.derivation - 1]
                           : Derivation_Ref{});
    if (holder != Holder::KERNEL)
        nodes[ref] = made;
    return made;
}

// The derivation records restore handed over must be the checkpoint's own (none handed over
// when it has none): what is wrong, empty when nothing is.
std::string Check_Derivations(State& k, const State::Restoring& r) {
    const auto& saved = r.system.derivations;
    if (!k.handed_derivations)
        return saved.empty() ? std::string{}
                             : "its " + std::to_string(saved.size()) +
                                   " derivation records were not handed over";
    if (*k.handed_derivations != saved)
        return "the derivation records handed over are not the checkpoint's";
    return {};
}

// Re-creates the saved system in this kernel: every process suspended in its kernel entry.
bool Restore_System(State& k, State::Restoring& r, std::string& why) {
    T::Saved_System& s = r.system;
    // Processes first, all checked before anything is made.
    for (T::Saved_Process& p : s.processes) {
        if (!k.program_store.empty()) {
            // Found by its file name in this machine's store, whatever the machine's folder was
            // called when it was saved (a relative path, or a folder moved since).
            const std::string file = p.executable.substr(p.executable.rfind('/') + 1);
            if (file.empty() || file == "." || file == "..") {
                why = p.name + ": its program is not in the machine's program store";
                return false;
            }
            p.executable = k.program_store + "/" + file;
        }
        if (access(p.executable.c_str(), X_OK) != 0) {
            why = p.name + ": its program " + p.executable + " is not there";
            return false;
        }
        if (const std::string wrong = Check_Memory(p); !wrong.empty()) {
            why = p.name + ": " + wrong;
            return false;
        }
        if (p.run > static_cast<std::uint8_t>(Run::RECEIVING) || p.table.size() > Wire::Max_Table) {
            why = p.name + ": a process record this kernel cannot have written";
            return false;
        }
    }
    auto& queues = r.queues;
    auto& endpoints = r.endpoints;
    auto& replies = r.replies;
    // The banks, each below its restored parent with its limits.
    auto& banks = r.banks;
    banks = {{T::Prime_Bank_Ref, k.storage.Prime()}};
    for (const T::Saved_Bank& b : s.banks) {
        const auto parent = banks.find(b.parent);
        Storage_Error error = Storage_Error::OK;
        const Storage::Bank_Id made =
            parent != banks.end()
                ? k.storage.Create_Sub_Bank(parent->second, b.page_limit, b.region_limit, error)
                : 0;
        if (made == 0) {
            why = "a bank cannot be made again";
            return false;
        }
        banks[b.ref] = made;
    }
    std::map<std::uint32_t, Storage::Bank_Id> process_banks;
    for (const auto& [process, bank] : s.process_banks)
        if (const auto found = banks.find(bank); found != banks.end())
            process_banks[process] = found->second;
    for (T::Saved_Process& saved : s.processes) {
        const Process_Ref id = k.processes.Make();
        if (k.generations.size() <= id.Value())
            k.generations.resize(id.Value() + 1);
        k.Retain_Process(id);
        Process& p = k.processes[id];
        p.id = id;
        p.public_id = id.Value() | (Process_Id{k.generations[id.Value()]} << 16);
        p.name = saved.name;
        p.executable = saved.executable;
        p.arguments = saved.arguments;
        p.object_id = saved.object_id;
        k.next_object_id = std::max(k.next_object_id, saved.object_id + 1);
        p.heap_base = saved.heap_base;
        p.heap_bound = saved.heap_bound;
        p.heap_mapped = saved.heap_mapped;
        p.heap_limit = saved.heap_limit;
        Storage_Error ignored;
        // In the bank it ran in; an entry without banks gives each process a bank of its own.
        const auto bank = process_banks.find(saved.ref);
        p.bank = bank != process_banks.end()
                     ? bank->second
                     : k.storage.Create_Sub_Bank(k.storage.Prime(), 0, 0, ignored);
        k.storage.Charge(p.bank, p.heap_bound - p.heap_base, p.heap_bound > p.heap_base ? 1 : 0);
        p.request = saved.request;
        p.capacity = saved.capacity;
        p.offered = saved.offered;
        p.parked = saved.parked;
        p.suspended = true;
        p.run = static_cast<Run>(saved.run);
        ++k.live_processes;
        r.processes[saved.ref] = id;
        r.by_object[saved.object_id] = id;
        for (const std::uint32_t q : saved.queues) {
            if (queues.count(q) != 0) {
                why = saved.name + ": a queue of two processes";
                return false;
            }
            queues[q] = k.New_Queue(id);
            p.queues.push_back(queues[q]);
        }
        const auto queue_of = [&](std::uint32_t q) {
            const auto found = queues.find(q);
            return found != queues.end() ? found->second : Queue_Ref{};
        };
        p.default_queue = queue_of(saved.default_queue);
        p.launch_queue = queue_of(saved.launch_queue);
        p.signal_queue = queue_of(saved.signal_queue);
        if (!p.default_queue || !p.launch_queue) {
            why = saved.name + ": its queues are not in the checkpoint";
            return false;
        }
        for (const auto& [endpoint, q] : saved.declared)
            p.declared.emplace_back(endpoint, queue_of(q));
        p.endpoints_made = saved.endpoints_made;
    }
    const auto process_of = [&](std::uint32_t ref) {
        const auto found = r.processes.find(ref);
        return found != r.processes.end() ? found->second : Process_Ref{};
    };
    for (const T::Saved_Queue& q : s.queues) {
        if (queues.count(q.ref) == 0)
            continue;
        k.queues[queues[q.ref]].held = q.held;
    }
    Boot_Module_Queues modules(k);
    for (const T::Saved_Endpoint& e : s.endpoints) {
        Queue_Ref q = queues.count(e.queue) != 0 ? queues[e.queue] : Queue_Ref{};
        // Its server was not saved: a boot module's (made by no saved process) is served by
        // this boot's module.
        if (!q && e.maker == 0)
            q = modules.Of(e.id, e.identifier);
        if (!q) {
            // Otherwise calls on it are answered CLOSED.
            q = k.New_Queue({});
            k.queues[q].closed = true;
        }
        endpoints[e.ref] = k.New_Endpoint(e.id, e.identifier, q);
        Endpoint& x = k.endpoints[endpoints[e.ref]];
        x.retired = e.retired;
        x.maker = process_of(e.maker);
        if (x.maker)
            x.maker_id = k.Of(x.maker).object_id;
    }
    for (const T::Saved_Reply& reply : s.replies) {
        Pending_Reply x;
        x.process = process_of(reply.process);
        x.caller = x.process ? Caller::PROCESS : Caller::GONE;
        x.queue = queues.count(reply.queue) != 0 ? queues[reply.queue] : Queue_Ref{};
        x.sender = static_cast<Sender>(reply.sender);
        x.continued = reply.continued;
        x.answered = reply.answered;
        replies[reply.ref] = k.New_Reply(x);
    }
    // The regions, each with its saved pages, in the bank of a process that maps it (a region
    // only held goes into a bank of its own). Blocks are numbered from 1 in their order, as the
    // storage tables did.
    std::vector<Storage::Region_Id>& regions = r.regions;
    regions.assign(s.regions.size() + 1, 0);
    r.blocks.assign(s.regions.size() + 1, {0, 0});
    std::uint64_t block = 1;
    for (const T::Saved_Region& region : s.regions) {
        r.blocks[region.number] = {block, block + region.pages - 1};
        block += region.pages;
    }
    const auto make_region = [&](std::uint32_t number, Storage::Bank_Id bank) {
        const T::Saved_Region& region = s.regions[number - 1];
        Storage_Error error = Storage_Error::OK;
        regions[number] =
            k.storage.Reserve(bank, std::uint64_t{region.pages} * Wire::Page_Size, error);
        if (regions[number] == 0)
            return false;
        for (std::size_t i = 0; i < region.saved.size(); ++i)
            k.storage.Put(regions[number], k.storage.First_Id(regions[number]) + region.saved[i],
                          std::span<const std::uint8_t>(region.bytes.data() + i * Wire::Page_Size,
                                                        Wire::Page_Size));
        std::uint32_t offset = 0;
        const Storage::Memory_Id memory = k.storage.Region_Memory(regions[number], offset);
        k.region_keys[memory] = region.key;
        k.next_region_key = std::max(k.next_region_key, region.key + 1);
        return true;
    };
    for (const T::Saved_Process& saved : s.processes)
        for (const T::Saved_Segment& g : saved.segments)
            if (g.region != 0 && g.region <= s.regions.size() && regions[g.region] == 0 &&
                !make_region(g.region, k.Of(process_of(saved.ref)).bank)) {
                why = saved.name + ": a region it maps cannot be made again";
                return false;
            }
    for (const T::Saved_Region& region : s.regions) {
        Storage_Error ignored;
        if (regions[region.number] == 0 &&
            !make_region(region.number,
                         k.storage.Create_Sub_Bank(k.storage.Prime(), 0, 0, ignored))) {
            why = "a region cannot be made again";
            return false;
        }
    }
    // Caps: a node for each saved one that names something restored, below its saved parent,
    // in the derivation it shared (restore handed the records of the derivations over).
    if (const std::string wrong = Check_Derivations(k, r); !wrong.empty()) {
        why = wrong;
        return false;
    }
    for (const T::Saved_Derivation& d : s.derivations)
        r.derivations.push_back(k.caps.Restore_Derivation(
            d.parent != 0 ? r.derivations[d.parent - 1] : Derivation_Ref{}, d.depth));
    for (const T::Saved_Node& n : s.nodes)
        r.saved_nodes[n.ref] = &n;
    const auto node = [&](std::uint32_t ref, Holder holder, int depth) {
        return Restored_Node(k, r, ref, holder, depth);
    };
    for (const T::Saved_Process& saved : s.processes) {
        Process& p = k.Of(process_of(saved.ref));
        p.table.assign(std::max<std::size_t>(saved.table.size(), 1), Node_Ref{});
        for (std::size_t c = 1; c < saved.table.size(); ++c)
            if (saved.table[c] != 0)
                p.table[c] = node(saved.table[c], Holder::PROCESS, 0);
        if (saved.published != 0)
            p.published = node(saved.published, Holder::PROCESS, 0);
        const Endpoint_Ref launch = endpoints.count(saved.launch_endpoint) != 0
                                        ? endpoints[saved.launch_endpoint]
                                        : Endpoint_Ref{};
        p.launch_endpoint = launch ? launch : k.New_Endpoint(Launch_Endpoint, 0, p.launch_queue);
        k.endpoints.Retain(p.launch_endpoint);
        if (p.run == Run::CALLING) {
            const auto reply = replies.find(saved.waiting_reply);
            if (reply == replies.end()) {
                why = saved.name + ": it waits for a reply the checkpoint does not hold";
                return false;
            }
            p.waiting_reply = reply->second;
        } else if (p.run == Run::RECEIVING) {
            p.waiting_queue =
                queues.count(saved.waiting_queue) != 0 ? queues[saved.waiting_queue] : Queue_Ref{};
            if (!p.waiting_queue) {
                why = saved.name + ": it waits on a queue the checkpoint does not hold";
                return false;
            }
        }
    }
    // The messages that waited, in their order, with their caps and replies.
    for (const T::Saved_Queue& q : s.queues) {
        if (queues.count(q.ref) == 0)
            continue;
        for (const T::Saved_Message& saved : q.messages) {
            const Message_Ref m = k.New_Message();
            Pending_Message& msg = k.messages[m];
            msg.endpoint = saved.endpoint;
            msg.identifier = saved.identifier;
            msg.is_error = saved.is_error;
            msg.error = saved.error;
            msg.continued = saved.continued;
            msg.writable = saved.writable;
            msg.word_count = static_cast<int>(std::min<std::size_t>(saved.words.size(), 8));
            std::copy_n(saved.words.begin(), msg.word_count, msg.words.begin());
            msg.cap_count = static_cast<int>(std::min<std::size_t>(saved.caps.size(), 4));
            for (int c = 0; c < msg.cap_count; ++c)
                msg.caps[c] =
                    saved.caps[c] != 0 ? node(saved.caps[c], Holder::KERNEL, 0) : Node_Ref{};
            msg.has_buffer = saved.has_buffer;
            msg.buffer = saved.buffer;
            msg.sender = static_cast<Sender>(saved.sender);
            if (replies.count(saved.reply) != 0) {
                msg.reply = replies[saved.reply];
                k.replies.Retain(msg.reply);
            }
            k.queues[queues[q.ref]].Push(m, msg.sender, msg.identifier, msg.endpoint_serial);
        }
    }
    // A reply's first reference was for its message: the messages and caps hold theirs now.
    for (const auto& [ref, reply] : replies)
        k.Release(Object{Kind::REPLY, reply.Value(), 0});
    // The Linux processes, each in restore mode with its image and its segments' memfds, and the
    // log's file to read the pages from where they lie (read-only; the backend closes it before
    // the program runs).
    int log_fd = -1;
    if (!k.log_path.empty() && k.log_first % Wire::Page_Size == 0)
        log_fd = open64(k.log_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                close(fd);
        }
    } log_closer{log_fd};
    for (const T::Saved_Process& saved : s.processes) {
        Process& p = k.Of(process_of(saved.ref));
        std::vector<int> fds{-1};
        std::vector<Wire::Restore_Range> segments;
        for (const T::Saved_Segment& g : saved.segments) {
            Segment segment;
            segment.first = g.first;
            segment.end = g.end;
            segment.kind = static_cast<Segment_Kind>(g.kind);
            segment.writable = g.writable;
            Mapping_Grant grant;
            Storage_Error error = Storage_Error::OK;
            if (segment.kind == Segment_Kind::DEVICE) {
                // The device's pages of this boot's machine, at the same physical address.
                const auto backing =
                    k.machine.pc == nullptr
                        ? std::nullopt
                        : k.machine.pc->Memory().Backing_Of({g.first, g.end - g.first});
                if (!backing) {
                    why = saved.name + ": the device pages it maps are not on this machine";
                    return false;
                }
                grant.Fd = backing->Fd;
                grant.Offset = backing->Offset;
                segment.offset = backing->Offset;
            } else if (segment.kind == Segment_Kind::UNSAVED)
                segment.memory =
                    k.storage.New_Unsaved(p.bank, g.end - g.first, p.id.Value(), grant, error);
            else if (g.region != 0 && g.region < regions.size() && regions[g.region] != 0)
                error = k.storage.Map(regions[g.region], g.offset, g.end - g.first, p.id.Value(),
                                      segment.kind == Segment_Kind::PRIVATE, g.writable, grant,
                                      segment.memory);
            else
                error = Storage_Error::GONE;
            if (error != Storage_Error::OK) {
                why = saved.name + ": a segment of its cannot be made again";
                return false;
            }
            segment.offset = grant.Offset;
            p.segments.push_back(segment);
            Wire::Restore_Range range;
            range.First_Page = g.first;
            range.Pages = g.end - g.first;
            range.Protection = g.writable ? 3 : 1;
            range.Kind = Wire::Range_Kind::SEGMENT;
            range.Descriptor = static_cast<std::uint32_t>(fds.size());
            range.Offset = grant.Offset;
            segments.push_back(range);
            fds.push_back(grant.Fd);
        }
        Log_Pages log;
        if (log_fd >= 0) {
            log.descriptor = static_cast<std::uint32_t>(fds.size());
            log.first_page = k.log_first / Wire::Page_Size;
            fds.push_back(log_fd);
        }
        fds[0] = Make_Image(saved, segments, log);
        int pair[2];
        if (fds[0] < 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            why = saved.name + ": cannot make its image or its channel";
            return false;
        }
        for (const int fd : pair) {
            const int size = Wire::Socket_Buffer_Size;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        pid_t pid = -1;
        const int started =
            k.Spawn_Program(saved.executable, saved.arguments, pair[1], fds, pid, why);
        close(pair[1]);
        close(fds[0]);
        if (started != 0) {
            close(pair[0]);
            return false;
        }
        p.pid = pid;
        p.fd = pair[0];
        p.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        k.Watch(p.fd, std::uint64_t{p.id.Value()} << 1);
        if (p.pidfd >= 0)
            k.Watch(p.pidfd, (std::uint64_t{p.id.Value()} << 1) | 1);
    }
    // The pages put back are what the next checkpoint is taken against.
    r.base = std::make_shared<T::Page_Digests>();
    r.base->checkpoint_id = s.checkpoint_id;
    for (const T::Saved_Process& saved : s.processes) {
        auto& digests = r.base->processes[saved.object_id];
        digests.reserve(saved.memory.pages.size());
        const bool known = saved.memory.digests.size() == saved.memory.pages.size();
        for (std::size_t i = 0; i < saved.memory.pages.size(); ++i) {
            if (known) {
                if (saved.memory.digests[i] != 0)
                    digests[saved.memory.pages[i]] = saved.memory.digests[i];
                continue;
            }
            const std::uint8_t* bytes = saved.memory.bytes.data() + i * Wire::Page_Size;
            if (const auto digest = T::Digest_Unless_Zero(bytes, k.boot_id))
                digests[saved.memory.pages[i]] = *digest;
        }
    }
    for (const T::Saved_Region& region : s.regions)
        r.base->regions[region.key].insert(region.saved.begin(), region.saved.end());
    return true;
}

// The vector's signal goes to the restored process again (restore's interrupt record). False
// with the reason when the record is not one of the checkpoint being restored, or was restored.
bool Give_Back_Interrupt(State& k, const T::Saved_Interrupt& record, std::string& why) {
    if (!k.restoring || (k.restoring->base == nullptr && k.restoring->resumed.empty())) {
        why = "no checkpoint is being restored";
        return false;
    }
    State::Restoring& r = *k.restoring;
    if (!r.resumed.empty()) {
        why = "the restored processes run already";
        return false;
    }
    const auto& saved = r.system.interrupts;
    if (std::find(saved.begin(), saved.end(), record) == saved.end()) {
        why = "not an interrupt record of the checkpoint";
        return false;
    }
    if (!r.interrupts.insert(record.vector).second) {
        why = "restored already";
        return false;
    }
    if (k.machine.pc == nullptr) {
        why = "no machine is attached";
        return false;
    }
    const Node_Ref holder = Restored_Node(k, r, record.node, Holder::KERNEL, 0);
    if (!holder || k.caps[holder].object.kind != Kind::SIGNAL) {
        if (holder)
            k.Free_Node(holder);
        why = "its signal was not restored";
        return false;
    }
    Node_Ref& slot = k.machine.interrupt_holders[record.vector - Machine::First_Vector];
    if (slot)
        k.Free_Node(slot);
    slot = holder;
    return true;
}

// The derivation records for the restore to come. False with the reason when one of them is
// not a record the kernel can have written, or a restore has begun.
bool Take_Derivations(State& k, std::uint32_t count, std::span<const std::uint8_t> pages,
                      std::string& why) {
    if (k.restoring) {
        why = "derivation records after the restore has begun";
        return false;
    }
    if (k.handed_derivations) {
        why = "derivation records were handed over already";
        return false;
    }
    std::vector<T::Saved_Derivation> records;
    why = T::Read_Derivations(count, pages, records);
    if (!why.empty())
        return false;
    k.handed_derivations = std::move(records);
    return true;
}

} // namespace

// The process of the checkpoint whose "PROCESS1" page (and cap pages) restore read: the first
// one re-creates the whole checkpoint. Its record, or null with the reason said.
Process* Restore_From_Page(State& k, std::uint64_t id, std::span<const std::uint8_t> pages) {
    if (pages.size() < T::Page_Size || pages.size() % T::Page_Size != 0)
        return nullptr;
    if (!k.restoring || k.restoring->checkpoint_id != id) {
        if (k.restoring) {
            k.Say("restore: a process of another checkpoint than the one being restored");
            return nullptr;
        }
        std::string why = "there is no checkpoint log";
        std::uint64_t position = 0;
        std::optional<T::Saved_System> system;
        if (k.read_ahead) {
            system = k.read_ahead->Take(id, position);
            k.read_ahead.reset();
        }
        if (!system && !k.log_path.empty()) {
            Checkpoint_Log_File log(k.log_path, k.log_first, k.log_bytes);
            system = log.Read(id, position, why, Log_Digest_Key(k));
        }
        if (!system) {
            k.Say("restore: checkpoint " + Hex_Id(id) + ": " + why);
            return nullptr;
        }
        k.restoring = std::make_shared<State::Restoring>();
        k.restoring->checkpoint_id = id;
        k.restoring->system = std::move(*system);
        const bool restored = Restore_System(k, *k.restoring, why);
        k.handed_derivations.reset();
        if (!restored) {
            k.Say("restore: checkpoint " + Hex_Id(id) + ": " + why + "; nothing more is restored");
            return nullptr;
        }
    }
    std::uint64_t object = 0;
    std::memcpy(&object, pages.data() + 8, 8);
    const auto found = k.restoring->by_object.find(object);
    if (found == k.restoring->by_object.end() || !k.restoring->handed.insert(object).second)
        return nullptr;
    // The page restore read must be the one this kernel wrote for the process.
    for (const T::Saved_Process& saved : k.restoring->system.processes) {
        if (saved.object_id != object)
            continue;
        const auto expected = T::Process_Pages(saved, k.restoring->system);
        if (pages.size() != expected.size() * T::Page_Size ||
            std::memcmp(pages.data(), expected[0].data(), T::Page_Size) != 0) {
            k.Say("restore: " + saved.name + ": its process page is not the one in the checkpoint");
            k.restoring->handed.erase(object);
            return nullptr;
        }
    }
    return &k.Of(found->second);
}

// The process's wait goes on: a receive takes the next call, a request it had sent is carried
// out, and it is told it was restored (the reply caps whose callers are gone as the words).
bool Resume(State& k, std::uint64_t object) {
    if (!k.restoring || k.restoring->by_object.count(object) == 0 ||
        k.restoring->handed.count(object) == 0 || !k.restoring->resumed.insert(object).second)
        return false;
    if (k.restoring->base) {
        // The restored system runs: its pages are what the next checkpoint is taken against,
        // and the derivations that no restored cap shares go.
        k.checkpoint_base = std::move(k.restoring->base);
        k.restoring->base.reset();
        for (const Derivation_Ref d : k.restoring->derivations)
            k.caps.Drop_If_Unshared(d);
        k.restoring->derivations.clear();
    }
    Process& p = k.Of(k.restoring->by_object[object]);
    if (p.run == Run::DEAD)
        return true;
    p.suspended = false;
    std::vector<Word> orphaned;
    for (Cap cap = 1; cap < p.table.size(); ++cap) {
        const Node_Ref n = p.table[cap];
        if (n && k.Live(n) && k.caps[n].object.kind == Kind::REPLY &&
            k.replies[Reply_Ref{k.caps[n].object.index}].caller != Caller::PROCESS)
            orphaned.push_back(cap);
    }
    std::size_t at = 0;
    do {
        const Message_Ref m = k.New_Message();
        Pending_Message& notice = k.messages[m];
        notice.endpoint = Restored_Endpoint;
        notice.sender = Sender::KERNEL;
        while (at < orphaned.size() && notice.word_count < 8)
            notice.words[notice.word_count++] = orphaned[at++];
        k.queues[p.default_queue].Push(m, Sender::KERNEL);
    } while (at < orphaned.size());
    if (p.run == Run::RECEIVING) {
        k.queues[p.waiting_queue].Add_Receiver(p.id);
        k.Pump(p.waiting_queue);
    } else if (p.run == Run::RUNNING && !p.parked.empty()) {
        const std::size_t n = p.parked.size();
        std::memcpy(k.inbox.data(), p.parked.data(), n);
        p.parked.clear();
        k.Handle(p, n, false);
    } else if (p.run == Run::RUNNING) {
        k.Answer_Words(p, {1}); // the checkpoint it asked for was taken
    }
    k.Pump(p.default_queue);
    return true;
}

namespace {

// Words: the checkpoint's 64-bit value (KTABLES1 words 6-7); buffer: the process's "PROCESS1"
// page and its cap pages. Answers two words (its process number here, 0) and its process object.
void Restore_One(Request& c) {
    State& k = c.kernel;
    if (c.count != 2 || !c.Has_Buffer()) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Process* restored = Restore_From_Page(k, c.Word_64(0), {c.payload, c.length});
    if (restored == nullptr) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Answer a;
    const Word words[2] = {restored->public_id, 0};
    a.words = words;
    a.word_count = 2;
    k.Give(c.caller, a, {{Object{Kind::PROCESS, restored->id.Value(), 0}, Node_Ref{}}});
    k.Send_Answer(c.caller, a);
}

// Words: the process's 64-bit id.
void Resume_One(Request& c) {
    if (c.count != 2) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    State& k = c.kernel;
    const std::uint64_t object = c.Word_64(0);
    if (!k.restoring || k.restoring->by_object.count(object) == 0 ||
        k.restoring->handed.count(object) == 0 || k.restoring->resumed.count(object) != 0) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    c.Ok();
    Resume(k, object);
}

// Words: an interrupt record of the checkpoint being restored (its vector, the 64-bit object id
// of the process its signal goes to, the saved signal cap): the vector's signal goes to that
// process again, through a cap the kernel holds below the restored cap it was copied from.
void Restore_Interrupt_Call(Request& c) {
    if (c.count != 4) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const T::Saved_Interrupt record{c.words[0], c.words[3], c.Word_64(1)};
    std::string why;
    if (!Give_Back_Interrupt(c.kernel, record, why)) {
        c.kernel.Say("restore: interrupt " + std::to_string(record.vector) + ": " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    c.Ok();
}

// Word 0 the count of derivation records; buffer: their pages. Taken for the restore to come
// when each record is one the kernel can have written.
void Restore_Derivations_Call(Request& c) {
    if (c.count != 1 || (c.words[0] != 0 && !c.Has_Buffer())) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    std::string why;
    if (!Take_Derivations(c.kernel, c.words[0],
                          c.Has_Buffer() ? std::span<const std::uint8_t>(c.payload, c.length)
                                         : std::span<const std::uint8_t>{},
                          why)) {
        c.kernel.Say("restore: " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    c.Ok();
}

// The live process of an object id; null for none.
Process* By_Object_Id(State& k, std::uint64_t object_id) {
    Process* found = nullptr;
    k.processes.For_Each([&](Process_Ref, Process& p) {
        if (found == nullptr && p.run != Run::DEAD && p.object_id == object_id)
            found = &p;
    });
    return found;
}

// Kernel cap 34 (restore's cap 26). Words: a process's 64-bit object id, an interface id (two
// words) and an index: a cap on that id of what the process declared, with the index as its
// identifier; no cap when the process declared no such id.
void Lookup_Interface(Request& c) {
    State& k = c.kernel;
    if (c.count != 5) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Process* target = By_Object_Id(k, c.Word_64(0));
    if (target == nullptr) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Answer a;
    if (const Endpoint_Ref e = k.Declared_Endpoint(*target, c.Word_64(2), c.words[4]))
        k.Give(c.caller, a, {{Object{Kind::ENDPOINT, e.Value(), 0}, Node_Ref{}}});
    k.Send_Answer(c.caller, a);
}

// Kernel cap 36 (the store's). Two words, a process's 64-bit object id: the bank the process was
// made in. Four words, the first and last block of a region in the storage tables of the
// checkpoint being restored (two words each): that region as it was made again.
void Lookup_Storage(Request& c) {
    State& k = c.kernel;
    if (c.count == 2) {
        Process* target = By_Object_Id(k, c.Word_64(0));
        if (target == nullptr || !k.storage.Bank_Live(target->bank)) {
            c.Error(Error_Kind::INVALID_OBJECT);
            return;
        }
        c.Give(Object{Kind::BANK, target->bank, 0});
        return;
    }
    if (c.count != 4) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const std::pair<std::uint64_t, std::uint64_t> blocks{c.Word_64(0), c.Word_64(2)};
    if (k.restoring) {
        const auto& r = *k.restoring;
        for (std::size_t n = 1; n < r.blocks.size(); ++n) {
            if (r.blocks[n] == blocks && r.regions[n] != 0 && k.storage.Region_Live(r.regions[n])) {
                c.Give(Object{Kind::REGION, r.regions[n], 0});
                return;
            }
        }
    }
    c.Error(Error_Kind::INVALID_OBJECT);
}

std::string Describe_Lookup(const State&, const Object& o) {
    return o.kind == Kind::INTERFACE_LOOKUP ? "the interfaces of processes"
                                            : "the banks of processes and restored regions";
}

} // namespace

Process_Id Kernel::Restore_Process(std::uint64_t checkpoint, std::span<const std::uint8_t> pages) {
    Process* p = Restore_From_Page(*state_, checkpoint, pages);
    state_->Flush();
    return p != nullptr ? p->public_id : 0;
}

bool Kernel::Resume_Process(std::uint64_t object_id) {
    const bool resumed = Resume(*state_, object_id);
    state_->Flush_Doomed();
    state_->Flush();
    return resumed;
}

const Kind_Operations Restore_Process_Kind{.Describe = Describe_Restore, .Invoke = Restore_One};
const Kind_Operations Resume_Process_Kind{.Describe = Describe_Restore, .Invoke = Resume_One};
bool Kernel::Restore_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages) {
    std::string why;
    const bool taken = Take_Derivations(*state_, count, pages, why);
    if (!taken)
        state_->Say("restore: " + why);
    state_->Flush();
    return taken;
}

bool Kernel::Restore_Interrupt(std::uint32_t vector, std::uint64_t process, std::uint32_t cap) {
    std::string why;
    const bool restored = Give_Back_Interrupt(*state_, {vector, cap, process}, why);
    if (!restored)
        state_->Say("restore: interrupt " + std::to_string(vector) + ": " + why);
    state_->Flush();
    return restored;
}

const Kind_Operations Restore_Interrupt_Kind{.Describe = Describe_Restore,
                                             .Invoke = Restore_Interrupt_Call};
const Kind_Operations Restore_Derivations_Kind{.Describe = Describe_Restore,
                                               .Invoke = Restore_Derivations_Call};
const Kind_Operations Interface_Lookup_Kind{.Describe = Describe_Lookup,
                                            .Invoke = Lookup_Interface};
const Kind_Operations Storage_Lookup_Kind{.Describe = Describe_Lookup, .Invoke = Lookup_Storage};

// A log set before any restore: its last checkpoint is read ahead. Checkpoint ids are unique (a
// kernel's boot id in each), so a read of the id a restore asks for is of the entry it finds.
void State::Read_Checkpoint_Ahead() {
    read_ahead.reset();
    if (log_path.empty() || restoring)
        return;
    auto ahead = std::make_shared<Read_Ahead>();
    Read_Ahead* into = ahead.get();
    // The worker takes no signal: they stay the kernel thread's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        into->worker = std::thread([into, path = log_path, first = log_first, bytes = log_bytes,
                                    key = Log_Digest_Key(*this)] {
            try {
                Checkpoint_Log_File log(path, first, bytes);
                const std::optional<std::uint64_t> id = log.Last_Checkpoint();
                if (!id)
                    return;
                into->checkpoint_id = *id;
                into->system = log.Read(*id, into->position, into->why, key);
            } catch (...) {
                into->system.reset(); // the restore reads the log itself
            }
        });
    } catch (...) {
        // No thread to be had: the restore reads the log itself.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    read_ahead = std::move(ahead);
}

} // namespace Vorn::Host_Kernel
