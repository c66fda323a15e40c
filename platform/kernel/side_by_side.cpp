// Work shared out among a few threads (side_by_side.hpp).
#include "platform/kernel/side_by_side.hpp"

#include <signal.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace Vorn::Host_Kernel::Side_By_Side {

void Share_Out(std::uint64_t count, std::uint64_t fewest,
               const std::function<void(std::uint64_t, std::uint64_t)>& work) {
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t threads = std::clamp<std::uint64_t>(
        std::min(cores, count / std::max<std::uint64_t>(fewest, 1)), 1, Most_Threads);
    std::vector<std::thread> helpers;
    std::uint64_t given = 0;
    // The helpers are made with every signal blocked: signals stay the kernel thread's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (std::uint64_t part = 0; part + 1 < threads; ++part) {
        const std::uint64_t end = count * (part + 1) / threads;
        try {
            helpers.emplace_back(work, given, end);
        } catch (const std::system_error&) {
            break; // the caller's thread does the rest
        }
        given = end;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    work(given, count);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace Vorn::Host_Kernel::Side_By_Side
