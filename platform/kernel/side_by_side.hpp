// Work on a range of pages shared out among a few threads of the kernel: the checkpoint's reads
// and digests of a process's pages, and the restore's checks of the pages in the log. Each part
// must stand alone: the parts touch nothing the others write.
#pragma once

#include <cstdint>
#include <functional>

namespace Vorn::Host_Kernel::Side_By_Side {

// work(from, to) for parts of [0, count) of about equal size, at least fewest of them each, on
// at most Most_Threads threads (the caller's among them); the caller's thread does the parts no
// thread can be had for. Returns once every part is done. The threads take no signal.
constexpr std::uint64_t Most_Threads = 4;
void Share_Out(std::uint64_t count, std::uint64_t fewest,
               const std::function<void(std::uint64_t, std::uint64_t)>& work);

} // namespace Vorn::Host_Kernel::Side_By_Side
