// Write tracking for checkpoints: the look into /proc/PID/pagemap and the registering of a
// process's later mappings. Debian 12's headers predate these calls: their few structures and
// numbers are written out here as the host's ABI has them.
#include "platform/kernel/page_tracking.hpp"

#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/kernel/wire.hpp"

namespace Vorn::Host_Kernel::Page_Tracking {

namespace {

namespace Wire = Host_Wire;

// One run of pages as the host reports it, in byte addresses with End exclusive.
struct Page_Region {
    std::uint64_t Start, End, Categories;
};
// The order and width of the fields are the host's ABI. Pagemap_Scan encodes the structure's size,
// twelve fields of 8 bytes making 96, so a changed field would also change the request number.
struct Scan_Arguments {
    std::uint64_t Size, Flags, Start, End, Walk_End, Vector, Vector_Length, Max_Pages;
    std::uint64_t Category_Inverted, Category_Mask, Category_Any_Of_Mask, Return_Mask;
};
constexpr std::uint64_t Scan_Protect_Matching = 1u << 0;
// Makes the host refuse a range not registered for asynchronous write protection, which Scan
// reports as UNTRACKED.
constexpr std::uint64_t Scan_Check_Async = 1u << 1;
constexpr std::uint64_t Page_Is_Written = 1u << 1;
constexpr unsigned long Pagemap_Scan = _IOWR('f', 16, Scan_Arguments);
#ifndef SYS_pidfd_getfd
constexpr long SYS_pidfd_getfd = 438;
#endif

} // namespace

namespace {

constexpr std::uint64_t Page_Is_Present = 1u << 3;

// The pages of [first, end) in the categories asked for, each run protected again when asked.
Look Scan(int pagemap, std::uint32_t first, std::uint32_t end, bool protect, std::uint64_t inverted,
          std::uint64_t mask, std::vector<std::uint32_t>& pages) {
    if (pagemap < 0 || end <= first)
        return Look::FAILED;
    constexpr std::size_t Regions = 512;
    Page_Region regions[Regions];
    std::uint64_t at = std::uint64_t{first} * Wire::Page_Size;
    const std::uint64_t stop = std::uint64_t{end} * Wire::Page_Size;
    // Each round fills at most Regions runs and the next goes on where the host stopped, so a
    // range with more runs takes several calls.
    while (at < stop) {
        Scan_Arguments scan{};
        scan.Size = sizeof scan;
        scan.Flags = (protect ? Scan_Protect_Matching : 0) | Scan_Check_Async;
        scan.Start = at;
        scan.End = stop;
        scan.Vector = reinterpret_cast<std::uintptr_t>(regions);
        scan.Vector_Length = Regions;
        // A page matches when it has every category in the mask, those in inverted being required
        // absent.
        scan.Category_Inverted = inverted;
        scan.Category_Mask = mask;
        scan.Return_Mask = mask;
        const int n = ioctl(pagemap, Pagemap_Scan, &scan);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) // what was found before stays in pages
            return errno == EPERM || errno == ENOTTY || errno == EINVAL ? Look::UNTRACKED
                                                                        : Look::FAILED;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t from = std::max<std::uint64_t>(regions[i].Start, at);
            const std::uint64_t to = std::min<std::uint64_t>(regions[i].End, stop);
            for (std::uint64_t page = from / Wire::Page_Size; page < to / Wire::Page_Size; ++page)
                pages.push_back(static_cast<std::uint32_t>(page));
        }
        // A list not filled means the walk reached the end. The check on Walk_End keeps a scan
        // that made no progress from looping forever.
        if (static_cast<std::size_t>(n) < Regions || scan.Walk_End <= at)
            break;
        at = scan.Walk_End;
    }
    return Look::WRITTEN;
}

} // namespace

// Asks for pages present but not written, and protects nothing, so the marks stay for
// Written_Pages. Look::WRITTEN here means only that the scan succeeded.
Look Clean_Pages(int pagemap, std::uint32_t first, std::uint32_t end,
                 std::vector<std::uint32_t>& clean) {
    return Scan(pagemap, first, end, false, Page_Is_Written, Page_Is_Present | Page_Is_Written,
                clean);
}

// Reading also resets: each page found is protected again, so the next call finds only later
// writes. The caller must keep the list, even after a failure, as those pages will not be reported
// twice.
Look Written_Pages(int pagemap, std::uint32_t first, std::uint32_t end,
                   std::vector<std::uint32_t>& written) {
    return Scan(pagemap, first, end, true, 0, Page_Is_Written, written);
}

// The result is a duplicate in this process of the descriptor the other holds at Tracking_Fd; the
// caller must close it.
int Process_Descriptor(int pidfd) {
    if (pidfd < 0)
        return -1;
    const long fd = syscall(SYS_pidfd_getfd, pidfd, Wire::Tracking_Fd, 0);
    if (fd < 0)
        return -1;
    // Only a userfaultfd is used as one.
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator; the zeroed array and the byte held back provide it.
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0 || std::strcmp(link, "anon_inode:[userfaultfd]") != 0) {
        close(static_cast<int>(fd));
        return -1;
    }
    return static_cast<int>(fd);
}

bool Track(int descriptor, int pagemap, std::uint32_t first, std::uint32_t end) {
    if (descriptor < 0 || end <= first)
        return false;
    uffdio_register range{};
    range.range.start = std::uint64_t{first} * Wire::Page_Size;
    range.range.len = std::uint64_t{end - first} * Wire::Page_Size;
    range.mode = UFFDIO_REGISTER_MODE_WP;
    if (ioctl(descriptor, UFFDIO_REGISTER, &range) != 0)
        return false;
    // The first scan protects the pages and so sets the starting point; what it finds was written
    // before tracking began and is dropped.
    std::vector<std::uint32_t> ignored;
    return Written_Pages(pagemap, first, end, ignored) == Look::WRITTEN;
}

// Both lists must be in ascending order, as set_union requires; a page in both is kept once, so 3,
// 5 and 5, 9 give 3, 5, 9.
void Merge(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& more) {
    if (more.empty())
        return;
    std::vector<std::uint32_t> both;
    both.reserve(into.size() + more.size());
    std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(both));
    into = std::move(both);
}

} // namespace Vorn::Host_Kernel::Page_Tracking
