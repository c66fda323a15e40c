// Write tracking for checkpoints. Every confined process keeps a userfaultfd on Tracking_Fd
// (platform/entry/host_entry.cpp) with its private memory registered in asynchronous
// write-protect mode: the host clears a page's protection when the page is written, from user
// mode or by a kernel-mode copy (a received buffer). At a checkpoint the kernel asks
// /proc/PID/pagemap which pages of a mapping were written since the last look and protects
// them again in the same call, so that only those are read and digested; the rest keep the
// digests they had in the checkpoint taken against.
//
// A look protects again whether or not its checkpoint reaches the disk: the pages it found are
// kept (Written) until a checkpoint taken after them is on the disk, and every checkpoint in
// between reads them all. A mapping the host does not track (made after the process
// registered its memory, or a host without these features) is read whole; the kernel then
// registers it through its own copy of the process's descriptor, so that the next checkpoint
// tracks it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Vorn::Host_Kernel::Page_Tracking {

// WRITTEN: the look was made; UNTRACKED: the mapping is not registered for tracking (or the
// host cannot look at all); FAILED: the host refused the look for another reason.
enum class Look { WRITTEN, UNTRACKED, FAILED };

// The pages of [first, end) written since the last look, ascending, each protected again.
// UNTRACKED: the mapping is not registered for tracking, or the host cannot look (pages found
// before a refusal are in written all the same: they were protected again).
Look Written_Pages(int pagemap, std::uint32_t first, std::uint32_t end,
                   std::vector<std::uint32_t>& written);

// The pages of [first, end) present and not written since the last look, ascending, left as
// they are; UNTRACKED as above (clean then holds nothing that can be trusted).
Look Clean_Pages(int pagemap, std::uint32_t first, std::uint32_t end,
                 std::vector<std::uint32_t>& clean);

// The process's own userfaultfd, copied from it through its pidfd; -1 when it keeps none.
int Process_Descriptor(int pidfd);

// Registers [first, end) of the process for tracking and protects what is in it; false when
// the host refuses.
bool Track(int descriptor, int pagemap, std::uint32_t first, std::uint32_t end);

// Pages found written, by process object id, since the last checkpoint on the disk.
struct Written {
    std::map<std::uint64_t, std::vector<std::uint32_t>> pages{};
    // The last checkpoint's reading: pages read and digested, and pages it knew unwritten.
    std::uint64_t read = 0, unwritten = 0;
};

// Merges ascending pages into ascending pages.
void Merge(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& more);

} // namespace Vorn::Host_Kernel::Page_Tracking
