// The machine's pager (pager.hpp): the swap partition's blocks, pages out after a checkpoint
// on the disk, pages in on a fault.
#include "platform/kernel/pager.hpp"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/page_tracking.hpp"

namespace Vorn::Host_Kernel::Pager {

namespace {

// Moves clean pages of waiting processes to blocks of a swap file and brings them back when they
// are touched. Until Start has succeeded, Balance does nothing; after that it compares what the
// saved processes hold with the budget and has Page_Out write and drop the excess, and On_Fault
// serves the later touches. Both work on one record per process: blocks maps a page to the block
// with its copy, and out is the set of pages dropped now. A page in out has an entry in blocks; a
// page in blocks but not in out is resident with a copy that is still current, until Written or
// Forget_Range frees it. Records are keyed by process slot, and slots are used again, so the
// object id is compared before a record is trusted.
constexpr std::uint64_t Feature_Wp_Unpopulated = 1u << 13;
constexpr std::uint64_t Feature_Wp_Async = 1u << 15;
// A process's userfaultfd in the kernel's epoll: this bit and the process's record.
constexpr std::uint64_t Fault_Key = 1ull << 63;
// Pages read and written a piece at a time.
constexpr std::uint32_t Piece_Pages = 256;

// The page number is widened before the multiplication: with 4096-byte pages, page 0x100000 lies
// at 4 GiB, which a 32-bit product would wrap to 0.
std::uintptr_t Address(std::uint32_t page) {
    return std::uintptr_t{page} * Wire::Page_Size;
}

// Whether this host catches kernel-mode faults and tracks writes asynchronously: a
// userfaultfd of the kernel's own, a page registered for both, and a look at it.
bool Host_Can_Page(std::string& why) {
    // Opened without UFFD_USER_MODE_ONLY, because faults from the kernel's own copies into a
    // buffer must be caught too; a host that keeps this from unprivileged users fails here.
    const long fd = syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = "this host's userfaultfd cannot catch every fault (" +
              std::string(std::strerror(errno)) + ")";
        return false;
    }
    bool can = false;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = Feature_Wp_Async | Feature_Wp_Unpopulated;
    void* page =
        mmap(nullptr, Wire::Page_Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The UFFDIO_API handshake has to come before any other request on the descriptor, and it
    // fails when the host lacks a feature asked for.
    if (ioctl(static_cast<int>(fd), UFFDIO_API, &api) != 0) {
        why = "this host's userfaultfd does not track writes by itself";
    } else if (page != MAP_FAILED) {
        uffdio_register range{};
        range.range.start = reinterpret_cast<std::uintptr_t>(page);
        range.range.len = Wire::Page_Size;
        // The same pair of modes that Page_Out registers, so a host that refuses the combination
        // is found at the start and not at the first page-out.
        range.mode = UFFDIO_REGISTER_MODE_MISSING | UFFDIO_REGISTER_MODE_WP;
        const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        std::vector<std::uint32_t> pages;
        const auto first = static_cast<std::uint32_t>(range.range.start / Wire::Page_Size);
        can = ioctl(static_cast<int>(fd), UFFDIO_REGISTER, &range) == 0 &&
              Page_Tracking::Clean_Pages(pagemap, first, first + 1, pages) ==
                  Page_Tracking::Look::WRITTEN;
        if (!can)
            why = "this host cannot register pages for missing-page faults and look at them";
        if (pagemap >= 0)
            close(pagemap);
    }
    if (page != MAP_FAILED)
        munmap(page, Wire::Page_Size);
    close(static_cast<int>(fd));
    return can;
}

} // namespace

Machine_Pager::~Machine_Pager() {
    for (auto& [slot, g] : processes_)
        if (g.descriptor >= 0)
            close(g.descriptor);
    if (swap_fd_ >= 0)
        close(swap_fd_);
}

bool Machine_Pager::Start(const std::string& path, std::uint64_t first, std::uint64_t bytes,
                          std::uint64_t budget_pages, std::string& why) {
    // A second Start would replace swap_fd_ while blocks of the first file are still in use, so it
    // is refused.
    if (Active()) {
        why = "the pager runs already";
        return false;
    }
    // Block 0 is never handed out, so at least two blocks are needed: 8192 bytes give two, of
    // which one is usable. The byte count may have a remainder, which the division drops, but the
    // start must lie on a page boundary.
    if (bytes / Wire::Page_Size < 2 || first % Wire::Page_Size != 0 || budget_pages == 0) {
        why = "the swap partition has no blocks to page out to";
        return false;
    }
    if (!Host_Can_Page(why))
        return false;
    const int fd = open64(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set only after each check has passed, since Active() tests this descriptor: a failed Start
    // leaves the pager off.
    swap_fd_ = fd;
    first_ = first;
    // Block numbers are 32 bits wide, so a larger partition is used only up to that many blocks.
    blocks_ = std::min<std::uint64_t>(bytes / Wire::Page_Size, UINT32_MAX);
    budget_ = budget_pages;
    return true;
}

Counts Machine_Pager::Totals() const {
    Counts c;
    c.Out = out_;
    c.In = in_;
    // Counted from the records rather than kept as a running total, so pages of a forgotten
    // process leave the figure without any adjustment. Out and In, by contrast, only grow.
    for (const auto& [slot, g] : processes_)
        c.Dropped += g.out.size();
    return c;
}

// Returns null for a slot whose record belongs to an earlier process, so the const readers see a
// new process in a reused slot as having nothing out.
const Machine_Pager::Paged* Machine_Pager::Of(const Process& p) const {
    const auto found = processes_.find(p.id.Value());
    return found != processes_.end() && found->second.object_id == p.object_id ? &found->second
                                                                               : nullptr;
}

bool Machine_Pager::Has_Pages_Out(const Process& p) const {
    const Paged* g = Of(p);
    return g != nullptr && !g->out.empty();
}

int Machine_Pager::Descriptor(const Process& p) const {
    const Paged* g = Of(p);
    return g != nullptr ? g->descriptor : -1;
}

void Machine_Pager::Forget(State& k, std::uint32_t slot) {
    const auto found = processes_.find(slot);
    if (found == processes_.end())
        return;
    Paged& g = found->second;
    if (g.descriptor >= 0) {
        // Taken out of the epoll before the close: the process may hold another descriptor of the
        // same open file, and the epoll entry would outlive ours.
        epoll_ctl(k.epoll, EPOLL_CTL_DEL, g.descriptor, nullptr);
        close(g.descriptor);
        --k.watched;
    }
    // Going through blocks is enough to give everything back, because a page that is out has its
    // block there as well.
    for (const auto& [page, block] : g.blocks)
        free_blocks_.push_back(block);
    processes_.erase(found);
}

Machine_Pager::Paged* Machine_Pager::Watched(State& k, Process& p) {
    const std::uint32_t slot = p.id.Value();
    // A record left by an earlier process in this slot goes first; otherwise its descriptor and
    // blocks would be taken for those of the new process.
    if (const auto found = processes_.find(slot);
        found != processes_.end() && found->second.object_id != p.object_id)
        Forget(k, slot);
    if (const auto found = processes_.find(slot); found != processes_.end())
        return &found->second;
    const int fd = Page_Tracking::Process_Descriptor(p.pidfd);
    if (fd < 0)
        return nullptr;
    // The key carries the slot beside the top bit, so an event can be led back to the process.
    // When the watch is refused the copied descriptor is closed here, as no record owns it yet.
    if (!k.Watch(fd, Fault_Key | slot)) {
        close(fd);
        return nullptr;
    }
    Paged& g = processes_[slot];
    g.object_id = p.object_id;
    g.descriptor = fd;
    return &g;
}

// Gives the page its block, keeping the one it has if there is one. Freed blocks are used before
// new ones are cut from the partition; false means that both are exhausted. The entry is made
// before the block holds any data, so a caller whose write fails must take it out again.
bool Machine_Pager::Block_For(Paged& g, std::uint32_t page, std::uint32_t& block) {
    if (const auto found = g.blocks.find(page); found != g.blocks.end()) {
        block = found->second;
        return true;
    }
    if (!free_blocks_.empty()) {
        block = free_blocks_.back();
        free_blocks_.pop_back();
    } else if (next_block_ < blocks_) {
        block = next_block_++;
    } else {
        return false;
    }
    g.blocks[page] = block;
    return true;
}

bool Machine_Pager::Read_Block(std::uint32_t block, std::uint8_t* into) const {
    // Block 3 of 4096-byte blocks starts 12288 bytes after first_. Block 0 is refused below, so a
    // page without a block, which a map lookup would give as 0, is reported as a failure and not
    // filled from the header.
    const std::uint64_t at = first_ + std::uint64_t{block} * Wire::Page_Size;
    return block != 0 && block < blocks_ &&
           pread64(swap_fd_, into, Wire::Page_Size, static_cast<off64_t>(at)) ==
               static_cast<ssize_t>(Wire::Page_Size);
}

void Machine_Pager::Balance(State& k) {
    const Checkpoint_Tables::Page_Digests* base = k.checkpoint_base.get();
    if (!Active() || base == nullptr)
        return;
    // Processes gone (or their records used again) give their blocks back.
    std::vector<std::uint32_t> gone;
    // Slots are collected first and forgotten afterwards, because Forget erases from the map being
    // walked here.
    for (const auto& [slot, g] : processes_) {
        const Process_Ref ref{slot};
        if (!k.processes.Has(ref) || k.processes[ref].object_id != g.object_id ||
            k.processes[ref].run == Run::DEAD)
            gone.push_back(slot);
    }
    for (const std::uint32_t slot : gone)
        Forget(k, slot);
    // What the saved processes hold resident: their pages in the checkpoint but those out.
    struct Holder {
        Process* process;
        std::uint64_t resident;
    };
    std::vector<Holder> holders;
    std::uint64_t resident = 0;
    k.processes.For_Each([&](Process_Ref, Process& p) {
        if (p.run == Run::DEAD || p.transient || p.pid <= 0 || p.fd < 0)
            return;
        // A process absent from the base checkpoint has no saved digests to choose pages by, so it
        // neither counts towards the total nor gives pages.
        const auto found = base->processes.find(p.object_id);
        if (found == base->processes.end())
            return;
        const Paged* g = Of(p);
        const std::uint64_t out = g != nullptr ? g->out.size() : 0;
        // The two counts come from different sources, so the subtraction stops at 0 instead of
        // wrapping to a huge unsigned number.
        const std::uint64_t held = found->second.size() > out ? found->second.size() - out : 0;
        holders.push_back({&p, held});
        resident += held;
    });
    if (resident <= budget_)
        return;
    std::uint64_t excess = resident - budget_;
    std::sort(holders.begin(), holders.end(),
              [](const Holder& a, const Holder& b) { return a.resident > b.resident; });
    // Each process gives its share of the excess, as much as it holds of the total; what some
    // could not give, the largest give after. Only a process waiting in a kernel entry: it
    // writes nothing of its pages meanwhile (its backend touches its stack alone, which is never
    // paged out).
    const std::uint64_t over = excess;
    for (int pass = 0; pass < 2 && excess != 0; ++pass) {
        for (Holder& h : holders) {
            if (excess == 0)
                break;
            if (h.process->run == Run::RUNNING || h.process->suspended || h.resident == 0)
                continue;
            // Rounded up, so that small holders give at least one page. With a budget of 100 and
            // holders of 70 and 50, the excess is 20: the first share is (20 * 70 + 119) / 120 =
            // 12, the second is 9, cut to the 8 still in excess. The second pass asks each holder
            // for all that is left, largest first.
            const std::uint64_t share =
                pass == 0 ? (over * h.resident + resident - 1) / resident : excess;
            const std::uint64_t done =
                Page_Out(k, *h.process, std::min({excess, share, h.resident}));
            // Page_Out may give fewer pages than asked; only what it did is taken off, and the
            // rest falls to the second pass.
            h.resident -= std::min(h.resident, done);
            excess -= std::min(excess, done);
        }
    }
}

std::uint64_t Machine_Pager::Page_Out(State& k, Process& p, std::uint64_t most) {
    const auto& digests = k.checkpoint_base->processes.at(p.object_id);
    Paged* g = Watched(k, p);
    // No userfaultfd means nobody could serve a fault on a dropped page, so nothing is paged out
    // of such a process.
    if (g == nullptr)
        return 0;
    std::ifstream maps("/proc/" + std::to_string(p.pid) + "/maps");
    const int pagemap =
        open(("/proc/" + std::to_string(p.pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || pagemap < 0) {
        if (pagemap >= 0)
            close(pagemap);
        return 0;
    }
    // Clean pages of anonymous private memory (a missing-page fault can be served there only),
    // never the stack, that the checkpoint holds and that are not out already.
    std::vector<std::uint32_t> chosen, clean;
    std::string line;
    while (chosen.size() < most && std::getline(maps, line)) {
        std::istringstream in(line);
        std::string span, perms, offset, device, inode, path;
        in >> span >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const auto dash = span.find('-');
        // Takes private, readable and writable mappings without a file behind them. A line such as
        // "00400000-00410000 rw-p 00000000 00:00 0" passes and gives pages 0x400 up to but not
        // including 0x410.
        if (dash == std::string::npos || perms != "rw-p" || inode != "0" ||
            !(path.empty() || path == "[heap]"))
            continue;
        const auto first = static_cast<std::uint32_t>(
            std::stoull(span.substr(0, dash), nullptr, 16) / Wire::Page_Size);
        const auto end = static_cast<std::uint32_t>(
            std::stoull(span.substr(dash + 1), nullptr, 16) / Wire::Page_Size);
        if (first >= Wire::Scratch_Stack_Base / Wire::Page_Size &&
            end <= (Wire::Scratch_Stack_Base + Wire::Scratch_Stack_Size) / Wire::Page_Size)
            continue;
        clean.clear();
        // A mapping that is untracked or could not be looked at is left alone: without the look
        // there is no telling whether its pages still match the checkpoint.
        if (Page_Tracking::Clean_Pages(pagemap, first, end, clean) != Page_Tracking::Look::WRITTEN)
            continue;
        for (const std::uint32_t page : clean) {
            if (chosen.size() >= most)
                break;
            if (digests.count(page) != 0 && g->out.count(page) == 0)
                chosen.push_back(page);
        }
    }
    close(pagemap);
    // In runs of consecutive pages, a piece at a time: each page's copy written, the run
    // registered for missing-page faults, then the process told to drop it.
    std::vector<std::uint8_t> bytes(std::size_t{Piece_Pages} * Wire::Page_Size);
    std::uint64_t done = 0;
    for (std::size_t at = 0; at < chosen.size();) {
        std::size_t n = 1;
        // Works because chosen is ascending: /proc lists mappings by address and each look is
        // ascending. Pages 10, 11, 12, 20 make two runs, 10 to 12 and 20 alone. A run may cross
        // from one mapping into an adjoining one.
        while (at + n < chosen.size() && n < Piece_Pages && chosen[at + n] == chosen[at] + n)
            ++n;
        const std::uint32_t first = chosen[at];
        at += n;
        iovec local{bytes.data(), n * Wire::Page_Size};
        iovec remote{reinterpret_cast<void*>(Address(first)), n * Wire::Page_Size};
        // A short read skips the whole run before any block is taken; its pages simply stay
        // resident.
        if (process_vm_readv(p.pid, &local, 1, &remote, 1, 0) !=
            static_cast<ssize_t>(n * Wire::Page_Size))
            continue;
        bool written = true;
        for (std::size_t i = 0; i < n && written; ++i) {
            const std::uint32_t page = first + static_cast<std::uint32_t>(i);
            // Remembered before Block_For, which adds the entry: it tells a block that already has
            // a valid copy from a new one, which must be written, and freed again if that write
            // fails.
            const bool had = g->blocks.count(page) != 0;
            std::uint32_t block = 0;
            written = Block_For(*g, page, block);
            // A page still clean since it came back in has the same bytes as its copy.
            if (written && !had)
                written = pwrite64(swap_fd_, bytes.data() + i * Wire::Page_Size, Wire::Page_Size,
                                   static_cast<off64_t>(first_ +
                                                        std::uint64_t{block} * Wire::Page_Size)) ==
                          static_cast<ssize_t>(Wire::Page_Size);
            if (!written && g->blocks.count(page) != 0 && !had) {
                free_blocks_.push_back(g->blocks[page]);
                g->blocks.erase(page);
            }
        }
        // Nothing of this run has been dropped yet. Pages written before the failure keep their
        // blocks as current copies, which a later page-out can use without writing again.
        if (!written)
            continue;
        uffdio_register range{};
        range.range.start = Address(first);
        range.range.len = n * Wire::Page_Size;
        // Must succeed before the process drops anything: in a range not registered for missing
        // pages, the host would answer the next touch with a page of zeros and the data would seem
        // lost. Write-protect mode is named again because a new registration replaces the modes of
        // the old one.
        range.mode = UFFDIO_REGISTER_MODE_MISSING | UFFDIO_REGISTER_MODE_WP;
        if (ioctl(g->descriptor, UFFDIO_REGISTER, &range) != 0)
            continue;
        Wire::Reply_Head order{};
        order.Flags = Wire::Reply_Drop_Pages;
        order.Map_Page = first;
        order.Map_Pages = static_cast<std::uint32_t>(n);
        if (send(p.fd, &order, sizeof order, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof order))
            continue;
        // Marked as out as soon as the order is sent, without waiting for the drop, so from here
        // on the kernel reads these pages from the partition and not through the process.
        for (std::size_t i = 0; i < n; ++i)
            g->out.insert(first + static_cast<std::uint32_t>(i));
        out_ += n;
        done += n;
    }
    return done;
}

void Machine_Pager::On_Fault(State& k, Process& p) {
    const auto found = processes_.find(p.id.Value());
    if (found == processes_.end())
        return;
    Paged& g = found->second;
    if (g.object_id != p.object_id || p.run == Run::DEAD) {
        // Forget erases the record that g refers to, so g must not be used after this call.
        Forget(k, p.id.Value());
        return;
    }
    alignas(16) std::uint8_t page_bytes[Wire::Page_Size];
    for (;;) {
        uffd_msg message{};
        const ssize_t n = read(g.descriptor, &message, sizeof message);
        if (n < 0 && errno == EINTR)
            continue;
        // Ends the loop once the queue is drained, and also at the end of the descriptor or on an
        // error.
        if (n != static_cast<ssize_t>(sizeof message))
            return;
        if (message.event != UFFD_EVENT_PAGEFAULT)
            continue;
        const auto page =
            static_cast<std::uint32_t>(message.arg.pagefault.address / Wire::Page_Size);
        const auto out = g.out.find(page);
        // A page that is not out can fault as well: registration covers whole runs, so a page
        // there that is missing for another reason is asked of the kernel too. It gets zeros, as
        // fresh anonymous memory would.
        std::memset(page_bytes, 0, sizeof page_bytes);
        if (out != g.out.end() && !Read_Block(g.blocks[page], page_bytes)) {
            // The program must not go on with wrong contents, so it is listed to be ended and its
            // fault is left unanswered. The page stays in out.
            k.doomed.emplace_back(p.id, "its page could not be read back from the swap partition");
            return;
        }
        // Put back write-protected: it stays clean until the program writes it.
        uffdio_copy copy{};
        copy.dst = Address(page);
        copy.src = reinterpret_cast<std::uintptr_t>(page_bytes);
        copy.len = Wire::Page_Size;
        copy.mode = UFFDIO_COPY_MODE_WP;
        // EEXIST means that the page is already in place, for example after two faults on it. A
        // successful copy wakes the waiting threads by itself; this case does not, so they are
        // woken explicitly.
        if (ioctl(g.descriptor, UFFDIO_COPY, &copy) != 0 && errno == EEXIST) {
            uffdio_range woken{Address(page), Wire::Page_Size};
            ioctl(g.descriptor, UFFDIO_WAKE, &woken);
        }
        // Only the out mark goes; the block stays as a current copy while the page is unwritten,
        // so dropping it again costs no write. Pages filled with zeros are not counted as paged
        // in.
        if (out != g.out.end()) {
            g.out.erase(out);
            ++in_;
        }
    }
}

bool Machine_Pager::Read_Pages(const Process& p, const std::uint32_t* pages, std::size_t count,
                               std::uint8_t* into, std::string& why) const {
    const Paged* g = Of(p);
    std::vector<iovec> local, remote;
    std::size_t length = 0;
    // Reads the runs gathered so far in one call and empties the lists for the next batch. With
    // nothing gathered it succeeds, which covers a count of 0 and a request whose pages are all
    // out.
    const auto read_runs = [&]() {
        if (remote.empty())
            return true;
        const bool whole = process_vm_readv(p.pid, local.data(), local.size(), remote.data(),
                                            remote.size(), 0) == static_cast<ssize_t>(length);
        if (!whole)
            why = "cannot read its memory: " + std::string(std::strerror(errno));
        local.clear();
        remote.clear();
        length = 0;
        return whole;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* at = into + i * Wire::Page_Size;
        if (g != nullptr && g->out.count(pages[i]) != 0) {
            // Dropped: the kernel reads it from the partition, never through the process.
            if (!Read_Block(g->blocks.at(pages[i]), at)) {
                why =
                    "cannot read its page " + std::to_string(pages[i]) + " from the swap partition";
                return false;
            }
            continue;
        }
        const auto address = reinterpret_cast<void*>(Address(pages[i]));
        // Joins a page to the previous run when their addresses meet. Pages 5, 6, 9 become two
        // runs, of two pages and one. If 6 is out, 5 and 7 do not meet, so their places in the
        // buffer stay apart too and the gap is filled from the partition.
        if (!remote.empty() &&
            static_cast<std::uint8_t*>(remote.back().iov_base) + remote.back().iov_len == address) {
            remote.back().iov_len += Wire::Page_Size;
            local.back().iov_len += Wire::Page_Size;
        } else {
            // One call takes at most IOV_MAX runs, so a full list is read before another run is
            // started.
            if (remote.size() == IOV_MAX && !read_runs())
                return false;
            remote.push_back({address, Wire::Page_Size});
            local.push_back({at, Wire::Page_Size});
        }
        length += Wire::Page_Size;
    }
    return read_runs();
}

void Machine_Pager::Forget_Range(const Process& p, std::uint32_t first, std::uint32_t end) {
    const auto found = processes_.find(p.id.Value());
    if (found == processes_.end() || found->second.object_id != p.object_id)
        return;
    Paged& g = found->second;
    // Walking blocks also reaches each page that is out. Unlike Written, this frees the blocks of
    // dropped pages too, since the mapping they belonged to no longer exists.
    for (auto at = g.blocks.begin(); at != g.blocks.end();) {
        if (at->first < first || at->first >= end) {
            ++at;
            continue;
        }
        g.out.erase(at->first);
        free_blocks_.push_back(at->second);
        at = g.blocks.erase(at);
    }
}

void Machine_Pager::Keep_Resident(const Process& p, std::vector<std::uint32_t>& pages) const {
    const Paged* g = Of(p);
    if (g == nullptr || g->out.empty())
        return;
    // The order of the remaining pages is kept, so the list stays ascending.
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](std::uint32_t page) { return g->out.count(page) != 0; }),
                pages.end());
}

void Machine_Pager::Written(const Process& p, const std::vector<std::uint32_t>& pages) {
    const auto found = processes_.find(p.id.Value());
    if (found == processes_.end() || found->second.object_id != p.object_id)
        return;
    Paged& g = found->second;
    for (const std::uint32_t page : pages) {
        const auto block = g.blocks.find(page);
        // A page that is out keeps its block even when it is listed as written: that block holds
        // its only copy, and On_Fault needs it.
        if (block == g.blocks.end() || g.out.count(page) != 0)
            continue;
        free_blocks_.push_back(block->second);
        g.blocks.erase(block);
    }
}

} // namespace Vorn::Host_Kernel::Pager
