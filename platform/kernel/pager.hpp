// The machine's pager: a budget of resident pages for the simulated PC (`vorn boot --memory`).
// Once a checkpoint is on the disk and the saved processes hold more pages than the budget,
// clean pages (unwritten since that checkpoint, as write tracking tells: page_tracking.hpp) of
// processes waiting in a kernel entry are written to hd0's 4096-byte-block partition, the
// kernel registers them for missing-page faults on the process's userfaultfd, and the process
// is told to drop them (Reply_Drop_Pages). A later touch, by the program or by the host's
// copy of a buffer in a system call, faults: the kernel's event loop reads the page back from
// the partition and puts it in place write-protected (UFFDIO_COPY), so that only a write marks
// it written again.
//
// The kernel never reads a dropped page through the process (that read would wait on the
// kernel itself): the checkpoint's reads take dropped pages from the partition (Read_Pages).
// The kernel is the machine's pager and reads and writes the partition's blocks in the disk
// image itself, so no Vorn process is on the way of a page coming back. Block 0 is the storage
// server's header and is never used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vorn::Host_Kernel {

struct State;
struct Process;

namespace Pager {

struct Counts {
    std::uint64_t Out = 0, In = 0; // pages paged out and in since the start
    std::uint64_t Dropped = 0;     // pages out now
};

class Machine_Pager {
  public:
    Machine_Pager() = default;
    ~Machine_Pager();
    Machine_Pager(const Machine_Pager&) = delete;
    Machine_Pager& operator=(const Machine_Pager&) = delete;

    // Pages beyond budget_pages go to bytes [first, first + bytes) of the file at path (4096-byte
    // blocks). False with the reason when the host cannot do it (the kernel then runs without).
    bool Start(const std::string& path, std::uint64_t first, std::uint64_t bytes,
               std::uint64_t budget_pages, std::string& why);
    bool Active() const { return swap_fd_ >= 0; }
    std::uint64_t Budget_Pages() const { return budget_; }
    std::uint64_t Swap_Pages() const { return blocks_; }
    Counts Totals() const;

    // After a checkpoint is on the disk: pages out what the saved processes hold beyond the
    // budget, from those waiting in a kernel entry.
    void Balance(State& k);
    // A fault (or the end of its memory) on the userfaultfd the kernel keeps for that process.
    void On_Fault(State& k, Process& p);
    // The userfaultfd watched for the process, -1 for none.
    int Descriptor(const Process& p) const;

    // Reads count pages (ascending) of the process into into, the dropped ones from the
    // partition; false with the reason.
    bool Read_Pages(const Process& p, const std::uint32_t* pages, std::size_t count,
                    std::uint8_t* into, std::string& why) const;
    // Whether some of the process's pages are out now: the kernel must not copy into its
    // memory directly then (a dropped page would fault to the kernel itself).
    bool Has_Pages_Out(const Process& p) const;
    // A mapping the process made anew (write tracking does not know it): what was out there, or
    // copied, is gone with the mapping it was in.
    void Forget_Range(const Process& p, std::uint32_t first, std::uint32_t end);
    // Takes the pages that are out now from pages (ascending).
    void Keep_Resident(const Process& p, std::vector<std::uint32_t>& pages) const;
    // Pages found written: their copies in the partition are out of date.
    void Written(const Process& p, const std::vector<std::uint32_t>& pages);

  private:
    struct Paged {
        std::uint64_t object_id = 0;
        int descriptor = -1;
        std::unordered_map<std::uint32_t, std::uint32_t> blocks{}; // page: its copy's block
        std::unordered_set<std::uint32_t> out{};                   // dropped now
    };
    const Paged* Of(const Process& p) const;
    Paged* Watched(State& k, Process& p);
    void Forget(State& k, std::uint32_t slot);
    std::uint64_t Page_Out(State& k, Process& p, std::uint64_t most);
    bool Block_For(Paged& g, std::uint32_t page, std::uint32_t& block);
    bool Read_Block(std::uint32_t block, std::uint8_t* into) const;

    int swap_fd_ = -1;
    std::uint64_t first_ = 0, blocks_ = 0, budget_ = 0;
    std::uint32_t next_block_ = 1;
    std::vector<std::uint32_t> free_blocks_{};
    std::map<std::uint32_t, Paged> processes_{}; // by process record
    std::uint64_t out_ = 0, in_ = 0;
};

} // namespace Pager
} // namespace Vorn::Host_Kernel
