// The checkpoint: taken when every process is inside a kernel entry. Each process that is not
// transient keeps the context of the entry it waits in (the entry backend does that when told)
// while the kernel reads its private memory; the kernel's records of those processes, their
// regions and their pages make one entry of the checkpoint log (checkpoint_tables.hpp). Requests
// that processes sent meanwhile are carried out afterwards.
//
// Kernel cap 14 takes a checkpoint and keeps its entry's pages; the checkpoint module reads them
// through kernel cap 15 into the page log and tells kernel cap 35 once the entry is on the disk.
// The host's Kernel::Checkpoint writes the same entry into the log file itself.
//
// A checkpoint is taken against the last one on the disk: a page whose digest is the one it had
// then is not saved again (the entry names that checkpoint as its base); a page that became all
// zeros is saved as zeros. The first checkpoint of a kernel that restored none is whole.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/kernel/checkpoint_log_file.hpp"
#include "platform/kernel/checkpoint_tables.hpp"
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/kernel/page_tracking.hpp"
#include "platform/kernel/side_by_side.hpp"

namespace Vorn::Host_Kernel {

namespace {

namespace T = Checkpoint_Tables;
static_assert(Storage::Prime_Bank == T::Prime_Bank_Ref);

// How long a process may take to reach its next kernel entry, or to answer the checkpoint.
constexpr int Entry_Wait_Ms = 3000;
// At most this many pages through kernel cap 15 at once (the page log's Append_Pages takes 64).
constexpr std::uint32_t Pages_A_Read = 64;

std::string Describe_Checkpoint(const State&, const Object& o) {
    switch (o.kind) {
    case Kind::CHECKPOINT_PAGES:
        return "the taken checkpoint's pages";
    case Kind::CHECKPOINT_DONE:
        return "the checkpoint on the disk";
    default:
        return "checkpoint";
    }
}

// Whether the process's channel has something to read within ms; faults on its paged-out pages
// are served meanwhile (a process touching one cannot reach its kernel entry before).
bool Readable_Within(State& k, Process& p, int ms) {
    const std::int64_t until = Now_Ns() / 1'000'000 + ms;
    for (;;) {
        pollfd watch[2] = {{p.fd, POLLIN, 0}, {k.pager.Descriptor(p), POLLIN, 0}};
        const int left = static_cast<int>(std::max<std::int64_t>(0, until - Now_Ns() / 1'000'000));
        const int n = poll(watch, watch[1].fd >= 0 ? 2 : 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if ((watch[0].revents & POLLIN) != 0)
            return true;
        k.pager.On_Fault(k, p);
        if (left == 0)
            return false;
    }
}

// Brings a running process into its next kernel entry within ms: its request, taken from its
// request page or its channel, is parked (with the bytes it names); faults on its paged-out pages
// are served meanwhile. False, with the reason, when it does not come.
bool Park_Request(State& k, Process& p, int ms, std::string& why) {
    const std::int64_t until = Now_Ns() / 1'000'000 + ms;
    p.parked.resize(k.inbox.size());
    for (;;) {
        std::size_t length = 0;
        bool too_long = false;
        if (p.request_page != nullptr &&
            Take_Posted(*p.request_page, p.parked.data(), p.parked.size(), length, too_long)) {
            if (too_long) {
                p.parked.clear();
                why = "its request page held no sound request during a checkpoint";
                return false;
            }
            k.Bring_In_Place(p, p.parked.data(), length, p.parked.size());
            p.parked.resize(length);
            return true;
        }
        const std::int64_t left = std::max<std::int64_t>(0, until - Now_Ns() / 1'000'000);
        // With a request page the socket is waited on a millisecond at a time, between looks
        // at the page.
        const int slice =
            static_cast<int>(p.request_page != nullptr ? std::min<std::int64_t>(left, 1) : left);
        pollfd watch[2] = {{p.fd, POLLIN, 0}, {k.pager.Descriptor(p), POLLIN, 0}};
        const int n = poll(watch, watch[1].fd >= 0 ? 2 : 1, slice);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && (watch[0].revents & POLLIN) != 0) {
            iovec part{p.parked.data(), p.parked.size()};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            const ssize_t got = recvmsg(p.fd, &message, MSG_DONTWAIT);
            if (got <= 0 || (message.msg_flags & MSG_TRUNC) != 0) {
                p.parked.clear();
                why = "its channel failed during a checkpoint";
                return false;
            }
            length = static_cast<std::size_t>(got);
            // A request that names its bytes is parked with them: after a restore they are
            // read from nowhere else.
            k.Bring_In_Place(p, p.parked.data(), length, p.parked.size());
            p.parked.resize(length);
            return true;
        }
        if (n > 0)
            k.pager.On_Fault(k, p);
        if (n < 0 || (left == 0 && (p.request_page == nullptr ||
                                    __atomic_load_n(&p.request_page->State, __ATOMIC_ACQUIRE) !=
                                        Wire::REQUEST_POSTED))) {
            p.parked.clear();
            why = "never came to a kernel entry during a checkpoint";
            return false;
        }
    }
}

bool Send_Order(int fd, std::uint32_t flags) {
    Wire::Reply_Head head{};
    head.Flags = flags;
    return send(fd, &head, sizeof head, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof head);
}

// Which of a process's pages a checkpoint saves: those that differ from the base's (a page
// not in the base counts as zeros), each digest noted for the next checkpoint.
struct Page_Filter {
    const std::unordered_map<std::uint32_t, std::uint64_t>* base = nullptr;
    std::unordered_map<std::uint32_t, std::uint64_t>* next = nullptr;
    std::uint64_t key = 0;

    // nonzero: the page's digest, none for a page of zeros (T::Digest_Unless_Zero with key).
    bool Save(std::uint32_t page, const std::optional<std::uint64_t>& nonzero) const {
        if (!nonzero)
            return base != nullptr && base->count(page) != 0;
        const std::uint64_t digest = *nonzero;
        (*next)[page] = digest;
        if (base == nullptr)
            return true;
        const auto found = base->find(page);
        return found == base->end() || found->second != digest;
    }
};

// The pages a checkpoint saves of one process, read once while it waits in its kernel entry
// and kept, in the order of its saved pages, until the entry is on the disk. The room is an
// anonymous mapping that grows by moving its pages (nothing is copied), so that only the pages
// read into it take memory.
class Kept_Pages {
  public:
    Kept_Pages() = default;
    Kept_Pages(const Kept_Pages&) = delete;
    Kept_Pages& operator=(const Kept_Pages&) = delete;
    ~Kept_Pages() {
        if (base_ != nullptr)
            munmap(base_, room_ * Wire::Page_Size);
    }

    // Room for count pages after the kept ones; nullptr when the host has no memory for them.
    std::uint8_t* Room(std::size_t count) {
        if (count > room_ - kept_) {
            constexpr std::size_t Most = (std::size_t{1} << 31) / Wire::Page_Size;
            if (count > Most - kept_)
                return nullptr;
            const std::size_t pages = std::min(Most, std::max(kept_ + count, room_ * 2));
            void* moved = base_ == nullptr
                              ? mmap(nullptr, pages * Wire::Page_Size, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                              : mremap(base_, room_ * Wire::Page_Size, pages * Wire::Page_Size,
                                       MREMAP_MAYMOVE);
            if (moved == MAP_FAILED)
                return nullptr;
            base_ = static_cast<std::uint8_t*>(moved);
            room_ = pages;
            // Large pages where the host has them: a few faults for the room instead of one
            // a page.
            madvise(base_, room_ * Wire::Page_Size, MADV_HUGEPAGE);
        }
        return base_ + kept_ * Wire::Page_Size;
    }
    // The first count pages of the room are kept.
    void Keep(std::size_t count) { kept_ += count; }
    std::span<const std::uint8_t> Pages() const { return {base_, kept_ * Wire::Page_Size}; }
    bool Holds(const std::uint8_t* bytes) const {
        return base_ != nullptr && bytes >= base_ && bytes < base_ + kept_ * Wire::Page_Size;
    }

  private:
    std::uint8_t* base_ = nullptr;
    std::size_t room_ = 0, kept_ = 0; // in pages
};

// The pages given (ascending) of a process, read in runs into the room after its kept pages;
// each one the filter saves is named and kept. A run's pages are read and digested by a few
// threads side by side, each its own part of the room.
bool Look_At_Pages(const State& k, const Process& process, const std::uint32_t* pages,
                   std::size_t count, const Page_Filter& filter, T::Saved_Memory& memory,
                   Kept_Pages& kept, std::string& why) {
    constexpr std::size_t Run_Pages = 2048;
    std::vector<std::optional<std::uint64_t>> digests;
    std::mutex failing;
    for (std::size_t at = 0; at < count;) {
        const std::size_t taken = std::min(Run_Pages, count - at);
        std::uint8_t* room = kept.Room(taken);
        if (room == nullptr) {
            why = "the host has no memory for its pages";
            return false;
        }
        digests.assign(taken, std::nullopt);
        bool read = true;
        Side_By_Side::Share_Out(taken, 256, [&](std::uint64_t from, std::uint64_t to) {
            std::uint8_t* part = room + from * Wire::Page_Size;
            // The room's new pages are made at once rather than one fault at a time (a host
            // without this has them made as they are read into).
            madvise(part, (to - from) * Wire::Page_Size, MADV_POPULATE_WRITE);
            std::string wrong;
            if (!k.pager.Read_Pages(process, pages + at + from, to - from, part, wrong)) {
                const std::lock_guard<std::mutex> one_at_a_time(failing);
                read = false;
                why = wrong;
                return;
            }
            for (std::uint64_t i = from; i < to; ++i)
                digests[i] = T::Digest_Unless_Zero(room + i * Wire::Page_Size, filter.key);
        });
        if (!read)
            return false;
        std::size_t saved = 0;
        for (std::size_t i = 0; i < taken; ++i) {
            const std::uint8_t* bytes = room + i * Wire::Page_Size;
            if (!filter.Save(pages[at + i], digests[i]))
                continue;
            memory.pages.push_back(pages[at + i]);
            if (saved != i)
                std::memcpy(room + saved * Wire::Page_Size, bytes, Wire::Page_Size);
            ++saved;
        }
        kept.Keep(saved);
        at += taken;
    }
    return true;
}

// The process's private mappings that a restore lays out again, with their pages that the
// filter saves: everything but code, the vDSO, the kernel's windows and the restore's scratch
// stack. Where the host tracks a mapping's writes and the process is in the checkpoint taken
// against, only the pages written since that one (written, kept across checkpoints that did not
// reach the disk) are looked at; the others keep their digests. Any other mapping is looked at
// whole, and registered for tracking from then on where the host lets it.
bool Read_Memory(State& k, const Process& process, T::Saved_Memory& memory,
                 const Page_Filter& filter, Kept_Pages& kept, std::vector<std::uint32_t>& written,
                 Page_Tracking::Written& counts, std::string& why) {
    const pid_t pid = process.pid;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) {
        why = "cannot read its mappings";
        return false;
    }
    const std::string pagemap_path = "/proc/" + std::to_string(pid) + "/pagemap";
    struct Descriptors {
        int pagemap = -1, tracking = -1;
        ~Descriptors() {
            for (const int fd : {pagemap, tracking})
                if (fd >= 0)
                    close(fd);
        }
    } fds;
    fds.pagemap = open(pagemap_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool asked = false;
    // The pages are read a run at a time; the saved ones are kept for the entry, the others'
    // room is used again.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tracked; // looked at by written pages
    std::vector<std::uint32_t> found, whole;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string span, perms, offset, device, inode, path;
        in >> span >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const auto dash = span.find('-');
        if (dash == std::string::npos || perms.size() < 4)
            continue;
        const std::uint64_t start = std::stoull(span.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(span.substr(dash + 1), nullptr, 16);
        if (perms[3] != 'p' || perms[0] != 'r' || perms[2] == 'x' || path == "[vvar]" ||
            path == "[vvar_vclock]" || path == "[vdso]" || path == "[vsyscall]")
            continue;
        if (start >= Wire::Scratch_Stack_Base &&
            end <= Wire::Scratch_Stack_Base + Wire::Scratch_Stack_Size)
            continue;
        Wire::Restore_Range range;
        range.First_Page = static_cast<std::uint32_t>(start / Wire::Page_Size);
        range.Pages = static_cast<std::uint32_t>((end - start) / Wire::Page_Size);
        range.Protection = (perms[0] == 'r' ? 1u : 0u) | (perms[1] == 'w' ? 2u : 0u);
        range.Kind = path == "[heap]" ? Wire::Range_Kind::BRK : Wire::Range_Kind::MAPPING;
        memory.ranges.push_back(range);
        const std::uint32_t first = range.First_Page, last = first + range.Pages;
        found.clear();
        const Page_Tracking::Look look =
            Page_Tracking::Written_Pages(fds.pagemap, first, last, found);
        // A page out is as it was when it went (the host counts a dropped page as written).
        k.pager.Keep_Resident(process, found);
        Page_Tracking::Merge(written, found);
        k.pager.Written(process, found);
        if (look == Page_Tracking::Look::WRITTEN && filter.base != nullptr) {
            const auto from = std::lower_bound(written.begin(), written.end(), first);
            const auto to = std::lower_bound(from, written.end(), last);
            if (!Look_At_Pages(k, process, written.data() + (from - written.begin()),
                               static_cast<std::size_t>(to - from), filter, memory, kept, why))
                return false;
            counts.read += static_cast<std::uint64_t>(to - from);
            counts.unwritten += range.Pages - static_cast<std::uint64_t>(to - from);
            tracked.emplace_back(first, last);
            continue;
        }
        if (look == Page_Tracking::Look::UNTRACKED)
            k.pager.Forget_Range(process, first, last);
        if (look == Page_Tracking::Look::UNTRACKED && found.empty()) {
            if (!asked) {
                fds.tracking = Page_Tracking::Process_Descriptor(process.pidfd);
                asked = true;
            }
            Page_Tracking::Track(fds.tracking, fds.pagemap, first, last);
        }
        counts.read += range.Pages;
        constexpr std::uint32_t Piece = 4096;
        for (std::uint32_t at = first; at < last; at += Piece) {
            whole.resize(std::min(Piece, last - at));
            for (std::uint32_t i = 0; i < whole.size(); ++i)
                whole[i] = at + i;
            if (!Look_At_Pages(k, process, whole.data(), whole.size(), filter, memory, kept, why))
                return false;
        }
    }
    // The pages of tracked mappings not written since the checkpoint taken against are as they
    // were then.
    if (filter.base != nullptr && !tracked.empty()) {
        for (const auto& [page, digest] : *filter.base) {
            const auto after = std::upper_bound(
                tracked.begin(), tracked.end(), page,
                [](std::uint32_t p, const std::pair<std::uint32_t, std::uint32_t>& r) {
                    return p < r.first;
                });
            if (after == tracked.begin() || page >= std::prev(after)->second ||
                std::binary_search(written.begin(), written.end(), page))
                continue;
            (*filter.next)[page] = digest;
        }
    }
    return true;
}

// The kept pages of each process a checkpoint saves (by saved process ref).
using Kept_Processes = std::map<std::uint32_t, std::unique_ptr<Kept_Pages>>;

// The saved pages of the processes a checkpoint holds, kept since each was read, and the
// processes keeping their contexts until the entry is made.
class Process_Reader final : public T::Page_Reader {
  public:
    Kept_Processes kept{};
    std::string failure{};
    std::vector<Process*> keeping{}; // each keeping its context, told when its pages are read

    void Done() override {
        for (Process* p : keeping)
            Send_Order(p->fd, Wire::Reply_Checkpoint_Done);
        keeping.clear();
    }

    std::span<const std::uint8_t> Kept(const T::Saved_Process& process) override {
        const auto found = kept.find(process.ref);
        if (found == kept.end() ||
            found->second->Pages().size() != process.memory.pages.size() * Wire::Page_Size) {
            failure = "the saved pages of " + process.name + " are not its own";
            return {};
        }
        return found->second->Pages();
    }
};

// The executable of a saved process, kept in the program store under its name and size and a
// digest of its bytes, so that a later boot starts the same program.
std::string Keep_Program_File(const std::string& store, const std::string& executable,
                              const std::string& name) {
    // A program that cannot be read whole is not kept. It is read into room kept from one
    // program to the next (programs are about the same size), so that its pages are made once.
    static std::vector<std::uint8_t> room;
    std::size_t size = 0;
    const int in = open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {};
    struct stat status {};
    if (fstat(in, &status) == 0 && status.st_size > 0 && status.st_size < (off_t{1} << 30))
        room.resize(std::max(room.size(), static_cast<std::size_t>(status.st_size) + 1));
    for (;;) {
        if (size == room.size())
            room.resize(std::max<std::size_t>(room.size() * 2, 1 << 16));
        const ssize_t n = read(in, room.data() + size, room.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(in);
            return {};
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    close(in);
    const std::span<const std::uint8_t> bytes(room.data(), size);
    // The digest of each page in turn, keyed by the one before (the last page padded with
    // zeros), and the size.
    std::uint64_t digest = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += T::Page_Size) {
        const std::size_t length = std::min<std::size_t>(T::Page_Size, bytes.size() - at);
        if (length == T::Page_Size) {
            digest = T::Digest(bytes.data() + at, digest);
            continue;
        }
        T::Page page{};
        std::memcpy(page.data(), bytes.data() + at, length);
        digest = T::Digest(page.data(), digest);
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    // A program started from an image (a descriptor of the kernel's) is named by its process.
    std::string base =
        executable.rfind("/proc/", 0) == 0 ? name : executable.substr(executable.rfind('/') + 1);
    for (char& c : base)
        if (c == '/' || c == '\0' || c == '.')
            c = '_';
    const std::string kept = store + "/" + base + "-" + hex;
    if (access(kept.c_str(), X_OK) == 0)
        return kept;
    mkdir(store.c_str(), 0755);
    const std::string part = kept + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return {};
    }
    if (chmod(part.c_str(), 0755) != 0 || rename(part.c_str(), kept.c_str()) != 0)
        return {};
    return kept;
}

// The same, once for each program file as long as it does not change.
std::string Keep_Program(const std::string& store, const std::string& executable,
                         const std::string& name) {
    if (store.empty())
        return executable;
    // A program of the store already (a restored process's) is kept there under its digest; its
    // file is never written again.
    if (executable.rfind(store + "/", 0) == 0 &&
        executable.find('/', store.size() + 1) == std::string::npos)
        return executable;
    // A program file kept before and not changed since (its file, size and time) is not read
    // again. An image's descriptor (/proc/...) names whatever file has that number now, so its
    // file is told by its device and inode; an image is sealed and never changes.
    using Kept_Key = std::tuple<std::string, std::string, unsigned long long, unsigned long long,
                                long long, long long, long>;
    static std::map<Kept_Key, std::string> kept_before;
    struct stat status {};
    std::optional<Kept_Key> key;
    if (stat(executable.c_str(), &status) == 0)
        key = Kept_Key{store,
                       executable.rfind("/proc/", 0) == 0 ? name : executable,
                       static_cast<unsigned long long>(status.st_dev),
                       static_cast<unsigned long long>(status.st_ino),
                       static_cast<long long>(status.st_size),
                       static_cast<long long>(status.st_mtim.tv_sec),
                       status.st_mtim.tv_nsec};
    if (key)
        if (const auto found = kept_before.find(*key);
            found != kept_before.end() && access(found->second.c_str(), X_OK) == 0)
            return found->second;
    const std::string kept = Keep_Program_File(store, executable, name);
    if (key && !kept.empty())
        kept_before[*key] = kept;
    return kept;
}

// The kernel's records of the saved processes, as Saved_System keeps them.
class Collector {
  public:
    Collector(State& k, T::Saved_System& s, const T::Page_Digests* base, T::Page_Digests& next)
        : k_(k), s_(s), base_(base), next_(next) {}

    void Process_Record(Process& p, T::Saved_Process& out) {
        out.ref = p.id.Value();
        out.object_id = p.object_id;
        out.name = p.name;
        out.arguments = p.arguments;
        out.heap_base = p.heap_base;
        out.heap_bound = p.heap_bound;
        out.heap_mapped = p.heap_mapped;
        out.heap_limit = p.heap_limit;
        out.run = static_cast<std::uint8_t>(p.run);
        out.request = p.request;
        out.capacity = p.capacity;
        out.offered = p.offered;
        out.waiting_reply = Reply(p.waiting_reply);
        out.waiting_queue = p.waiting_queue.Value();
        out.parked = p.parked;
        out.table.resize(p.table.size());
        for (std::size_t c = 1; c < p.table.size(); ++c)
            out.table[c] = Node(p.table[c]);
        // The table as far as its last cap: the empty slots a server left behind after holding
        // many caps for a while are not saved, so that its cap pages stay as few as it needs.
        while (out.table.size() > 1 && out.table.back() == 0)
            out.table.pop_back();
        out.default_queue = p.default_queue.Value();
        out.launch_queue = p.launch_queue.Value();
        out.launch_endpoint = Endpoint(p.launch_endpoint);
        out.signal_queue = p.signal_queue.Value();
        for (const Queue_Ref q : p.queues) {
            out.queues.push_back(q.Value());
            Queue_Record(q);
        }
        for (const auto& [id, q] : p.declared)
            out.declared.emplace_back(id, q.Value());
        out.endpoints_made = p.endpoints_made;
        out.published = Node(p.published);
        for (const Segment& g : p.segments) {
            T::Saved_Segment& x = out.segments.emplace_back();
            x.first = g.first;
            x.end = g.end;
            x.kind = static_cast<std::uint8_t>(g.kind);
            x.offset = g.offset;
            x.writable = g.writable;
            if (g.kind != Segment_Kind::UNSAVED && g.kind != Segment_Kind::DEVICE)
                x.region = Memory(g.memory);
        }
    }

    // The banks: each one needed with the banks above it, parents first; and the bank each
    // saved process runs in.
    void Finish_Banks() {
        for (const std::uint32_t p : saved_processes) {
            const Storage::Bank_Id bank = k_.Of(Process_Ref{p}).bank;
            if (!k_.storage.Bank_Live(bank))
                continue;
            Need_Bank(bank);
            s_.process_banks.emplace_back(p, bank);
        }
        std::set<Storage::Bank_Id> wanted;
        for (Storage::Bank_Id b : banks_)
            for (; b != 0 && b != k_.storage.Prime() && wanted.insert(b).second;)
                b = k_.storage.Parent(b);
        k_.storage.For_Each_Bank([&](Storage::Bank_Id bank, Storage::Bank_Id parent) {
            if (wanted.count(bank) == 0)
                return;
            const Bank_Usage usage = k_.storage.Usage(bank);
            s_.banks.push_back({bank, parent, usage.Page_Limit, usage.Region_Limit});
        });
        s_.banks_saved = true;
    }

    bool Saved(Process_Ref p) const { return saved_processes.count(p.Value()) != 0; }
    std::set<std::uint32_t> saved_processes{};

  private:
    std::uint32_t Node(Node_Ref n) {
        if (!n || !k_.caps.Has(n))
            return 0;
        if (!nodes_.insert(n.Value()).second)
            return n.Value();
        const Vorn::Host_Kernel::Node& node = k_.caps[n];
        T::Saved_Node out;
        out.ref = n.Value();
        out.kind = static_cast<std::uint8_t>(node.object.kind);
        out.index = node.object.index;
        out.extra = node.object.extra;
        out.dead = node.dead || !Keep(node.object, out.index);
        s_.nodes.push_back(out);
        return n.Value();
    }

  public:
    // The vectors whose signal goes to a saved process: the kernel's cap for each, saved.
    void Interrupt_Records() {
        for (std::uint32_t i = 0; i < k_.machine.interrupt_holders.size(); ++i) {
            const Node_Ref holder = k_.machine.interrupt_holders[i];
            if (!k_.Live(holder) || k_.caps[holder].object.kind != Kind::SIGNAL)
                continue;
            const Process_Ref owner{k_.caps[holder].object.index};
            if (!Saved(owner))
                continue;
            s_.interrupts.push_back(
                {Machine::First_Vector + i, Node(holder), k_.Of(owner).object_id});
        }
    }

    // The derivations the saved live caps share, numbered so that each comes after the one it
    // was derived from (the nearest one that is saved too: those between no saved cap shares
    // any more), each with its depth. False when there are more than the records hold.
    bool Derivation_Records(std::string& why) {
        std::map<std::uint32_t, std::uint32_t> numbers; // by the kernel's derivation
        const std::function<std::uint32_t(Derivation_Ref)> number =
            [&](Derivation_Ref d) -> std::uint32_t {
            if (const auto found = numbers.find(d.Value()); found != numbers.end())
                return found->second;
            Derivation_Ref up = k_.caps.Derivation_Of(d).parent;
            while (up && !shared_.count(up.Value()))
                up = k_.caps.Derivation_Of(up).parent;
            const std::uint32_t parent = up ? number(up) : 0;
            s_.derivations.push_back({parent, k_.caps.Derivation_Of(d).depth});
            return numbers[d.Value()] = static_cast<std::uint32_t>(s_.derivations.size());
        };
        for (const T::Saved_Node& out : s_.nodes)
            if (!out.dead)
                if (const Derivation_Ref d = k_.caps[Node_Ref{out.ref}].derivation)
                    shared_.insert(d.Value());
        if (shared_.size() > T::Max_Derivations) {
            why = std::to_string(shared_.size()) +
                  " derivations are more than a checkpoint holds (" +
                  std::to_string(T::Max_Derivations) + ")";
            return false;
        }
        for (T::Saved_Node& out : s_.nodes)
            if (!out.dead)
                if (const Derivation_Ref d = k_.caps[Node_Ref{out.ref}].derivation)
                    out.derivation = number(d);
        return true;
    }

    // Each saved cap below the nearest saved cap it was copied from, so that rescinding that
    // one still reaches it.
    void Link_Parents() {
        for (T::Saved_Node& out : s_.nodes) {
            for (Node_Ref up = k_.caps[Node_Ref{out.ref}].parent; up && k_.caps.Has(up);
                 up = k_.caps[up].parent) {
                if (nodes_.count(up.Value()) != 0) {
                    out.parent = up.Value();
                    break;
                }
            }
        }
    }

  private:
    // Whether the object can be restored; index becomes the saved record it names.
    bool Keep(const Object& o, std::uint32_t& index) {
        switch (o.kind) {
        case Kind::ENDPOINT:
            index = Endpoint(Endpoint_Ref{o.index});
            return index != 0;
        case Kind::RECEIVE:
            return Saved(k_.queues[Queue_Ref{o.index}].owner);
        case Kind::REPLY:
            index = Reply(Reply_Ref{o.index});
            return index != 0;
        case Kind::PROCESS:
        case Kind::PROCESS_CONTROL:
        case Kind::HEAP:
        case Kind::HEAP_CURRENT:
        case Kind::HEAP_REQUEST:
        case Kind::SIGNAL:
            return Saved(Process_Ref{o.index});
        case Kind::REGION: {
            std::uint32_t offset = 0;
            const Storage::Memory_Id m = k_.storage.Region_Memory(o.index, offset);
            std::uint32_t pages = 0;
            if (m == 0 || offset != 0 || k_.storage.Memory_Fd(m, pages) < 0 ||
                pages != k_.storage.Region_Pages(o.index))
                return false;
            index = Memory(m);
            return index != 0;
        }
        case Kind::BANK:
            if (!k_.storage.Bank_Live(o.index))
                return false;
            Need_Bank(o.index);
            return true;
        case Kind::METHOD: {
            // A method cap of a kernel object: kept while its object is.
            const Object object{static_cast<Kind>(o.extra >> 16), o.index, 0};
            return object.kind != Kind::METHOD && object.kind < Kind::COUNT && Keep(object, index);
        }
        case Kind::DEPENDENT:
        case Kind::READER:
        case Kind::LAUNCHER:
        case Kind::LAUNCH_MAKER:
            return false;
        default:
            return true; // the kernel's own caps, whose index is a value
        }
    }

    void Need_Bank(Storage::Bank_Id bank) {
        if (bank != k_.storage.Prime())
            banks_.insert(bank);
    }

    std::uint32_t Endpoint(Endpoint_Ref e) {
        if (!e || !k_.endpoints.Has(e))
            return 0;
        if (endpoints_.insert(e.Value()).second) {
            const Vorn::Host_Kernel::Endpoint& x = k_.endpoints[e];
            T::Saved_Endpoint out;
            out.ref = e.Value();
            out.id = x.id;
            out.identifier = x.identifier;
            const bool served = k_.queues.Has(x.queue) && Saved(k_.queues[x.queue].owner) &&
                                !k_.queues[x.queue].closed;
            out.queue = served ? x.queue.Value() : 0;
            out.maker = Saved(x.maker) ? x.maker.Value() : 0;
            out.retired = x.retired;
            s_.endpoints.push_back(out);
        }
        return e.Value();
    }

    void Queue_Record(Queue_Ref q) {
        Queue& queue = k_.queues[q];
        T::Saved_Queue out;
        out.ref = q.Value();
        out.owner = queue.owner.Value();
        out.held = queue.held;
        for (const Message_Ref m : queue.Messages()) {
            const Pending_Message& msg = k_.messages[m];
            T::Saved_Message& x = out.messages.emplace_back();
            x.endpoint = msg.endpoint;
            x.identifier = msg.identifier;
            x.is_error = msg.is_error;
            x.error = msg.error;
            x.continued = msg.continued;
            x.writable = msg.writable;
            x.words.assign(msg.words.begin(), msg.words.begin() + msg.word_count);
            for (int c = 0; c < msg.cap_count; ++c)
                x.caps.push_back(Node(msg.caps[c]));
            x.has_buffer = msg.has_buffer;
            x.buffer = msg.buffer;
            x.reply = Reply(msg.reply);
            x.sender = msg.sender == Sender::HOST ? 0 : static_cast<std::uint64_t>(msg.sender);
        }
        s_.queues.push_back(std::move(out));
    }

    std::uint32_t Reply(Reply_Ref r) {
        if (!r || !k_.replies.Has(r))
            return 0;
        if (replies_.insert(r.Value()).second) {
            const Pending_Reply& x = k_.replies[r];
            T::Saved_Reply out;
            out.ref = r.Value();
            out.process = x.caller == Caller::PROCESS && Saved(x.process) ? x.process.Value() : 0;
            out.queue = x.queue.Value();
            out.sender = x.sender == Sender::HOST ? 0 : static_cast<std::uint64_t>(x.sender);
            out.continued = x.continued;
            out.answered = x.answered;
            s_.replies.push_back(out);
        }
        return r.Value();
    }

    // A memory a saved segment or region cap names, saved once with its pages (all of them
    // that are not zeros, and the ones saved before that are zeros now as released).
    std::uint32_t Memory(Storage::Memory_Id m) {
        if (const auto found = memories_.find(m); found != memories_.end())
            return found->second;
        std::uint32_t pages = 0;
        const int fd = k_.storage.Memory_Fd(m, pages);
        if (fd < 0)
            return 0;
        T::Saved_Region& r = s_.regions.emplace_back();
        r.number = static_cast<std::uint32_t>(s_.regions.size());
        std::uint32_t& key = k_.region_keys[m];
        if (key == 0)
            key = k_.next_region_key++;
        r.key = key;
        r.pages = pages;
        const std::set<std::uint32_t>* before = nullptr;
        if (base_ != nullptr)
            if (const auto found = base_->regions.find(key); found != base_->regions.end())
                before = &found->second;
        std::set<std::uint32_t>& now = next_.regions[key];
        // Read in runs (a page at a time where a run cannot be read whole); a page that cannot
        // be read is not saved.
        constexpr std::uint32_t Run_Pages = 256;
        std::vector<std::uint8_t> run;
        for (std::uint32_t first = 0; first < pages; first += Run_Pages) {
            const std::uint32_t count = std::min(Run_Pages, pages - first);
            run.resize(std::size_t{count} * Wire::Page_Size);
            const bool whole = Read_At(fd, run, std::uint64_t{first} * Wire::Page_Size);
            for (std::uint32_t n = 0; n < count; ++n) {
                const std::uint32_t i = first + n;
                const std::span<std::uint8_t> page(run.data() + std::size_t{n} * Wire::Page_Size,
                                                   Wire::Page_Size);
                if (!whole && !Read_At(fd, page, std::uint64_t{i} * Wire::Page_Size))
                    continue;
                if (T::All_Zero(page.data())) {
                    if (before != nullptr && before->count(i) != 0)
                        r.released.push_back(i);
                    continue;
                }
                r.saved.push_back(i);
                r.bytes.insert(r.bytes.end(), page.begin(), page.end());
                now.insert(i);
            }
        }
        memories_[m] = r.number;
        return r.number;
    }

    State& k_;
    T::Saved_System& s_;
    const T::Page_Digests* base_;
    T::Page_Digests& next_;
    std::set<std::uint32_t> nodes_{}, endpoints_{}, replies_{}, shared_{};
    std::set<Storage::Bank_Id> banks_{};
    std::map<Storage::Memory_Id, std::uint32_t> memories_{};
};

// Every process to save brought into a kernel entry and read: the saved system, and the digests
// the next checkpoint is taken against once this one is on the disk. False with the reason when
// no checkpoint can be taken.
// The processes a checkpoint holds in their kernel entries until its entry is written.
struct Held {
    std::vector<Process*> in_entry{}; // each brought into an entry (with a request parked)
    Process_Reader reader;
};

// Lets the held processes go on (when the entry's writing has not already), and carries out
// what they had sent meanwhile.
void Release_Held(State& k, Held& held) {
    held.reader.Done();
    for (Process* p : held.in_entry) {
        if (p->parked.empty() || p->run == Run::DEAD)
            continue;
        const std::size_t n = p->parked.size();
        std::memcpy(k.inbox.data(), p->parked.data(), n);
        p->parked.clear();
        k.Handle(*p, n, false);
    }
    held.in_entry.clear();
}

bool Collect(State& k, Process* invoker, T::Saved_System& system, T::Page_Digests& next, Held& held,
             std::string& why) {
    // 1. Every process to save reaches a kernel entry: one still computing is waited for, and
    // its request kept for afterwards.
    std::vector<Process*> saved;
    k.processes.For_Each([&](Process_Ref, Process& p) {
        if (p.run != Run::DEAD && !p.transient && p.pid > 0 && p.fd >= 0 && !p.suspended)
            saved.push_back(&p);
    });
    std::vector<Process*>& in_entry = held.in_entry;
    for (Process* p : saved) {
        if (p->run == Run::RUNNING && p != invoker) {
            if (std::string why; !Park_Request(k, *p, Entry_Wait_Ms, why)) {
                k.Say(k.Who(*p) + ": " + why + "; it is not saved");
                continue;
            }
        }
        in_entry.push_back(p);
    }
    // 2. Each keeps its context; its memory is read while it waits for the kernel to be done
    // (its saved pages are read once more when the entry is written).
    const T::Page_Digests* base = k.checkpoint_base.get();
    system.checkpoint_id = (k.boot_id & ~std::uint64_t{0xFFFF}) | ((k.checkpoints + 1) & 0xFFFF);
    system.base_id = base != nullptr ? base->checkpoint_id : 0;
    next.checkpoint_id = system.checkpoint_id;
    Collector collect(k, system, base, next);
    k.written_pages.read = k.written_pages.unwritten = 0;
    std::vector<Process*> kept;
    for (Process* p : in_entry) {
        if (!Send_Order(p->fd, Wire::Reply_Checkpoint)) {
            k.Say(k.Who(*p) + ": cannot be told of the checkpoint; it is not saved");
            continue;
        }
        kept.push_back(p);
    }
    std::uint32_t number = 0;
    for (Process* p : kept) {
        Wire::Request_Head head{};
        const bool ready = Readable_Within(k, *p, Entry_Wait_Ms) &&
                           recv(p->fd, &head, sizeof head, MSG_DONTWAIT) ==
                               static_cast<ssize_t>(Wire::Head_Size) &&
                           (head.Flags & Wire::Request_Checkpoint_Ready) != 0;
        if (!ready) {
            k.doomed.emplace_back(p->id, "did not keep its context for a checkpoint");
            continue;
        }
        held.reader.keeping.push_back(p);
        T::Saved_Process& out = system.processes.emplace_back();
        out.number = ++number;
        Page_Filter filter;
        filter.key = k.boot_id;
        filter.next = &next.processes[p->object_id];
        if (base != nullptr)
            if (const auto found = base->processes.find(p->object_id);
                found != base->processes.end())
                filter.base = &found->second;
        std::string failed;
        auto kept = std::make_unique<Kept_Pages>();
        if (!Read_Memory(k, *p, out.memory, filter, *kept, k.written_pages.pages[p->object_id],
                         k.written_pages, failed)) {
            k.Say(k.Who(*p) + ": " + failed + "; it is not saved");
            next.processes.erase(p->object_id);
            system.processes.pop_back();
            --number;
        } else {
            collect.saved_processes.insert(p->id.Value());
            out.ref = p->id.Value();
            held.reader.kept[out.ref] = std::move(kept);
        }
    }
    // 3. The kernel's records of them, and the program store.
    bool kept_all = true;
    for (T::Saved_Process& out : system.processes) {
        Process& p = k.Of(Process_Ref{out.ref});
        collect.Process_Record(p, out);
        out.executable = Keep_Program(k.program_store, p.executable, p.name);
        if (&p == invoker) {
            // It waits for this checkpoint's answer: restored, it gets the word 1.
            out.run = static_cast<std::uint8_t>(Run::RUNNING);
            out.parked.clear();
            out.resume_answer = 1;
        }
        if (out.executable.empty() && kept_all) {
            why = k.Who(p) + ": its program cannot be kept in the program store";
            kept_all = false;
        }
    }
    collect.Interrupt_Records();
    collect.Link_Parents();
    collect.Finish_Banks();
    if (kept_all && !collect.Derivation_Records(why))
        kept_all = false;
    if (kept_all)
        ++k.checkpoints;
    return kept_all;
}

} // namespace

// A checkpoint kernel cap 14 took, until its entry is on the disk: the entry's pages in order,
// the saved processes' ones where they are kept, the others made for it.
struct State::Taken_Checkpoint {
    std::uint64_t id = 0;
    std::vector<const std::uint8_t*> pages{};
    Checkpoint_Tables::Page_Digests next{};
    Kept_Processes kept{};
    std::deque<Checkpoint_Tables::Page> made{};
    std::vector<std::uint8_t> run{}; // pages handed out together that do not lie together
};

namespace {

// The entry's pages as they are made: a kept page is named where it lies, any other copied.
class Entry_Sink final : public T::Page_Sink {
  public:
    Entry_Sink(State::Taken_Checkpoint& taken, const Kept_Processes& kept)
        : taken_(taken), kept_(kept) {}
    bool Put(std::span<const std::uint8_t, T::Page_Size> page) override {
        if (Kept(page.data())) {
            taken_.pages.push_back(page.data());
            return true;
        }
        T::Page& copy = taken_.made.emplace_back();
        std::memcpy(copy.data(), page.data(), T::Page_Size);
        taken_.pages.push_back(copy.data());
        return true;
    }

  private:
    bool Kept(const std::uint8_t* bytes) {
        if (last_ != nullptr && last_->Holds(bytes))
            return true;
        for (const auto& [ref, pages] : kept_)
            if (pages->Holds(bytes)) {
                last_ = pages.get();
                return true;
            }
        return false;
    }

    State::Taken_Checkpoint& taken_;
    const Kept_Processes& kept_;
    const Kept_Pages* last_ = nullptr;
};

// Kernel cap 14. No words: a checkpoint is taken and its entry kept until it is on the disk (a
// checkpoint taken before and not told done is dropped). Answers three words: the entry's page
// count and the checkpoint's 64-bit id; an error when none could be taken.
void Take(Request& c) {
    State& k = c.kernel;
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    k.taken_checkpoint.reset();
    auto taken = std::make_shared<State::Taken_Checkpoint>();
    T::Saved_System system;
    std::string why;
    Held held;
    if (!Collect(k, &c.caller, system, taken->next, held, why)) {
        Release_Held(k, held);
        k.Say("checkpoint: " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Entry_Sink sink(*taken, held.reader.kept);
    const bool written = T::Write_Entry(system, sink, &held.reader);
    Release_Held(k, held);
    if (!written) {
        k.Say("checkpoint: " + held.reader.failure);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    taken->kept = std::move(held.reader.kept);
    taken->id = system.checkpoint_id;
    const auto count = static_cast<Word>(taken->pages.size());
    k.taken_checkpoint = std::move(taken);
    c.Words({count, static_cast<Word>(system.checkpoint_id),
             static_cast<Word>(system.checkpoint_id >> 32)});
}

// Kernel cap 15. Words: the first page (from 1) and a count of 1 to 64, with a writable buffer
// of that many pages: the taken entry's pages. Answers the count of pages put there.
void Read_Pages(Request& c) {
    State& k = c.kernel;
    State::Taken_Checkpoint* taken = k.taken_checkpoint.get();
    if (c.count != 2 || c.words[1] == 0 || c.words[1] > Pages_A_Read || c.words[0] == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (taken == nullptr) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    const std::uint64_t pages = taken->pages.size();
    const std::uint64_t first = c.words[0], count = c.words[1];
    if (first > pages || count > pages - first + 1 || c.caller.capacity < count * T::Page_Size) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    // Handed out from where they lie when they lie together (a kept process's run), else
    // gathered.
    const std::uint8_t* const* asked = taken->pages.data() + (first - 1);
    const std::uint8_t* bytes = asked[0];
    for (std::uint64_t i = 1; i < count && bytes != nullptr; ++i)
        if (reinterpret_cast<std::uintptr_t>(asked[i]) !=
            reinterpret_cast<std::uintptr_t>(asked[0]) + i * T::Page_Size)
            bytes = nullptr;
    if (bytes == nullptr) {
        taken->run.resize(count * T::Page_Size);
        for (std::uint64_t i = 0; i < count; ++i)
            std::memcpy(taken->run.data() + i * T::Page_Size, asked[i], T::Page_Size);
        bytes = taken->run.data();
    }
    Answer a;
    const Word put = static_cast<Word>(count);
    a.words = &put;
    a.word_count = 1;
    a.has_buffer = true;
    a.bytes = bytes;
    a.length = static_cast<std::uint32_t>(count * T::Page_Size);
    k.Send_Answer(c.caller, a);
}

// Kernel cap 35. Words: the checkpoint's 64-bit id and the entry's 64-bit position in the log:
// the taken checkpoint is on the disk, and the next one is taken against it.
void Checkpoint_Done(Request& c) {
    State& k = c.kernel;
    if (c.count != 4 || c.Word_64(2) == 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!k.taken_checkpoint || k.taken_checkpoint->id != c.Word_64(0)) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    k.checkpoint_base = std::make_shared<T::Page_Digests>(std::move(k.taken_checkpoint->next));
    k.taken_checkpoint.reset();
    k.written_pages.pages.clear();
    k.pager.Balance(k);
    c.Ok();
}

} // namespace

const Kind_Operations Checkpoint_Kind{
    .Describe = Describe_Checkpoint,
    .Invoke = Take,
};
const Kind_Operations Checkpoint_Pages_Kind{
    .Describe = Describe_Checkpoint,
    .Invoke = Read_Pages,
};
const Kind_Operations Checkpoint_Done_Kind{
    .Describe = Describe_Checkpoint,
    .Invoke = Checkpoint_Done,
};

std::uint64_t State::Take_Checkpoint(Process* invoker, std::string& why) {
    if (log_path.empty()) {
        why = "there is no checkpoint log";
        return 0;
    }
    // A checkpoint kernel cap 14 took and that is not on the disk yet is dropped: this one is
    // taken after it.
    taken_checkpoint.reset();
    T::Saved_System system;
    T::Page_Digests next;
    Held held;
    if (!Collect(*this, invoker, system, next, held, why)) {
        Release_Held(*this, held);
        return 0;
    }
    std::uint64_t position = 0;
    {
        Checkpoint_Log_File log(log_path, log_first, log_bytes);
        position = log.Write(system, why, &held.reader);
    }
    Release_Held(*this, held);
    if (position == 0 && !held.reader.failure.empty())
        why = held.reader.failure;
    if (position != 0) {
        checkpoint_base = std::make_shared<T::Page_Digests>(std::move(next));
        written_pages.pages.clear();
        pager.Balance(*this);
    }
    return position;
}

std::uint64_t Kernel::Checkpoint(std::string& error) {
    const std::uint64_t entry = state_->Take_Checkpoint(nullptr, error);
    state_->Flush_Doomed();
    state_->Flush();
    return entry;
}

bool Kernel::Set_Resident_Budget(const std::string& path, std::uint64_t first, std::uint64_t bytes,
                                 std::uint64_t budget_pages, std::string& why) {
    return state_->pager.Start(path, first, bytes, budget_pages, why);
}

Kernel::Paging_Counts Kernel::Paging() const {
    const Pager::Counts c = state_->pager.Totals();
    return {state_->pager.Active(), state_->pager.Budget_Pages(), c.Out, c.In, c.Dropped};
}

Kernel::Checkpoint_Reading Kernel::Last_Checkpoint_Reading() const {
    return {state_->written_pages.read, state_->written_pages.unwritten};
}

void Kernel::Set_Checkpoint_Log(std::string path, std::uint64_t first, std::uint64_t bytes) {
    state_->log_path = std::move(path);
    state_->log_first = first;
    state_->log_bytes = bytes;
    state_->Read_Checkpoint_Ahead();
}

void Kernel::Set_Program_Store(std::string directory) {
    state_->program_store = std::move(directory);
}

} // namespace Vorn::Host_Kernel
