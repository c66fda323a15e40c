// Work shared out among threads: every page of the range is worked on exactly once, in parts of
// at least the fewest pages asked for, on no more threads than allowed, and the caller's thread
// always takes a part (so a range too small to share is done where it was asked).
#include "platform/kernel/side_by_side.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace S = Vorn::Host_Kernel::Side_By_Side;

TEST(Side_By_Side, EveryPageIsWorkedOnOnceInPartsOfAtLeastTheFewest) {
    struct Case {
        std::uint64_t count, fewest;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const Case c : {Case{0, 128}, Case{1, 128}, Case{255, 128}, Case{256, 128},
                         Case{1000, 128}, Case{4097, 256}, Case{16384, 128}, Case{7, 0}}) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", fewest " + std::to_string(c.fewest));
        std::vector<std::atomic<int>> times(c.count);
        std::mutex noting;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
        std::set<std::thread::id> threads;
        bool caller_took_part = false;
        const auto caller = std::this_thread::get_id();
        S::Share_Out(c.count, c.fewest, [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t i = from; i < to; ++i)
                ++times[i];
            const std::lock_guard<std::mutex> one_at_a_time(noting);
            parts.emplace_back(from, to);
            threads.insert(std::this_thread::get_id());
            caller_took_part = caller_took_part || std::this_thread::get_id() == caller;
        });
        for (std::uint64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(times[i].load(), 1) << "page " << i;
        EXPECT_TRUE(caller_took_part);
        EXPECT_EQ(threads.size(), parts.size());
        EXPECT_LE(parts.size(), std::min<std::uint64_t>(S::Most_Threads, cores));
        if (parts.size() > 1) {
            for (const auto& [from, to] : parts)
                EXPECT_GE(to - from, c.fewest);
        }
    }
}

} // namespace
