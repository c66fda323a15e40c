// The first-fit heap over a plain arena, and the process heap's set-up and growth through the
// heap object's caps on the fake kernel entry.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/runtime/crtl.hpp"
#include "platform/entry/fake_entry.hpp"

using namespace Vorn;
using Crtl::Heap;

namespace {

// A heap object over page-aligned memory of the test process: the bound starts at the arena's
// first page and is granted up to the arena's capacity; a request beyond it is refused.
class Arena final : public Crtl::Heap_Object {
  public:
    explicit Arena(std::size_t pages)
        : memory_(static_cast<std::uint8_t*>(std::aligned_alloc(4096, pages * 4096))),
          capacity_(pages) {}
    // An arena at a fixed place of the address space (none when the place is taken).
    Arena(void* address, std::size_t pages) : capacity_(pages) {
        void* got = mmap(address, pages * 4096, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        mapped_ = got == address;
        if (mapped_)
            memory_ = static_cast<std::uint8_t*>(got);
        else if (got != MAP_FAILED)
            munmap(got, pages * 4096);
    }
    ~Arena() {
        if (mapped_)
            munmap(memory_, capacity_ * 4096);
        else
            std::free(memory_);
    }

    bool Open() override {
        ++opens;
        return open_answer;
    }
    std::uint32_t Bound_Pages() override { return First_Page() + granted_; }
    void Request_Bound(std::uint32_t pages) override {
        requests.push_back(pages);
        if (pages >= First_Page() && pages - First_Page() <= capacity_)
            granted_ = pages - First_Page();
    }

    std::uint32_t First_Page() const {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory_) / 4096);
    }
    std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(memory_); }
    bool Present() const { return memory_ != nullptr; }

    int opens = 0;
    bool open_answer = true;
    std::vector<std::uint32_t> requests;

  private:
    std::uint8_t* memory_ = nullptr;
    std::size_t capacity_;
    std::uint32_t granted_ = 0;
    bool mapped_ = false;
};

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
std::uint32_t Block_Size(const void* p) {
    return reinterpret_cast<const std::uint32_t*>(p)[-4];
}

struct Heap_Test : ::testing::Test {
    Arena arena{64};
    Heap heap{arena};
};

} // namespace

TEST_F(Heap_Test, BlocksAreRoundedToSixteenWithTheirHeader) {
    void* a = heap.Allocate(1);
    void* b = heap.Allocate(16);
    void* c = heap.Allocate(17);
    void* d = heap.Allocate(1);
    EXPECT_EQ(Address(a), arena.Base() + 16);
    EXPECT_EQ(Address(b) - Address(a), 32u);
    EXPECT_EQ(Address(c) - Address(b), 32u);
    EXPECT_EQ(Address(d) - Address(c), 48u);
    EXPECT_EQ(Block_Size(c), 48u);
    EXPECT_EQ(heap.Usable_Size(c), 32u);
    EXPECT_EQ(heap.Allocate(0), nullptr);
}

TEST_F(Heap_Test, FreedNeighboursAreMergedAndTheFirstFitIsTaken) {
    void* a = heap.Allocate(16);
    void* b = heap.Allocate(16);
    void* guard = heap.Allocate(16);
    heap.Free(a);
    heap.Free(b);
    // 64 bytes are needed: only the two merged blocks together hold them.
    EXPECT_EQ(heap.Allocate(48), a);
    EXPECT_GT(Address(heap.Allocate(16)), Address(guard));
}

TEST_F(Heap_Test, FreeBlocksAreSplitOnlyWhenTheRestMakesABlock) {
    void* big = heap.Allocate(80); // a block of 96
    heap.Allocate(1);
    heap.Free(big);
    void* first = heap.Allocate(32); // needs 48: 48 are left over, a block of their own
    EXPECT_EQ(first, big);
    EXPECT_EQ(Block_Size(first), 48u);
    EXPECT_EQ(Address(heap.Allocate(32)), Address(big) + 48);

    void* snug = heap.Allocate(48); // a block of 64
    void* after = heap.Allocate(1);
    heap.Free(snug);
    void* taken = heap.Allocate(32); // needs 48: the 16 left over stay with the block
    EXPECT_EQ(taken, snug);
    EXPECT_EQ(Block_Size(taken), 64u);
    EXPECT_GT(Address(heap.Allocate(1)), Address(after));
}

TEST_F(Heap_Test, GrowsThroughTheHeapObjectFromAFreeLastBlock) {
    ASSERT_EQ(heap.Top(), 0u);
    void* a = heap.Allocate(4000); // needs 4016: one page, 80 bytes left free at the end
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(arena.requests.size(), 1u);
    EXPECT_EQ(arena.requests[0], arena.First_Page() + 1);
    EXPECT_EQ(heap.Top(), arena.Base() + 4096);

    // 216 bytes do not fit in the free 80 at the end: the growth starts at that block.
    void* b = heap.Allocate(200);
    ASSERT_EQ(arena.requests.size(), 2u);
    EXPECT_EQ(arena.requests[1], (arena.Base() + 4016 + 216 + 4095) / 4096);
    EXPECT_EQ(Address(b), arena.Base() + 4016 + 16);
    EXPECT_EQ(arena.opens, 1);
}

TEST_F(Heap_Test, RefusesWhenTheBankIsFullAndGoesOnServing) {
    Arena small{2};
    Heap tight{small};
    EXPECT_EQ(tight.Allocate(10000), nullptr);
    EXPECT_EQ(tight.Top(), small.Base());
    void* a = tight.Allocate(4000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tight.Allocate(8000), nullptr);
    EXPECT_NE(tight.Allocate(4000), nullptr);
}

TEST(Heap, TheLargestRequestIsAskedForAndOneByteMoreIsNot) {
    // Low enough that the largest request fits below 4 GiB, and below where the sanitizer build
    // keeps its shadow memory.
    Arena arena{reinterpret_cast<void*>(0x1000'0000u), 4};
    if (!arena.Present())
        GTEST_SKIP() << "the arena could not be placed";
    Heap heap{arena};
    EXPECT_EQ(heap.Allocate(Crtl::Largest_Request), nullptr);
    ASSERT_EQ(arena.requests.size(), 1u);
    EXPECT_EQ(arena.requests[0], arena.First_Page() + (0x7FFF'FFE0u + 16 + 4095) / 4096);
    EXPECT_EQ(heap.Allocate(Crtl::Largest_Request + 1), nullptr);
    EXPECT_EQ(heap.Allocate(static_cast<std::size_t>(-1)), nullptr);
    EXPECT_EQ(arena.requests.size(), 1u);
}

TEST(Heap, GrowthNearTheTopOfTheAddressSpaceDoesNotWrap) {
    Arena high{reinterpret_cast<void*>(0xE000'0000u), 4};
    if (!high.Present())
        GTEST_SKIP() << "the high arena could not be placed";
    Heap heap{high};
    // 0xE0000000 + 0x7FFFFFF0 lies beyond 4 GiB: nothing is asked, nothing is written.
    EXPECT_EQ(heap.Allocate(Crtl::Largest_Request), nullptr);
    EXPECT_TRUE(high.requests.empty());
    EXPECT_NE(heap.Allocate(100), nullptr);
}

namespace {
// A heap object that answers with the bounds a test scripts.
class Scripted final : public Crtl::Heap_Object {
  public:
    bool Open() override { return true; }
    std::uint32_t Bound_Pages() override {
        std::uint32_t answer = answers.empty() ? 0 : answers.front();
        if (answers.size() > 1)
            answers.erase(answers.begin());
        return answer;
    }
    void Request_Bound(std::uint32_t) override { ++requests; }
    std::vector<std::uint32_t> answers;
    int requests = 0;
};
} // namespace

TEST(Heap, AnAbsurdBoundGivesNoHeapOrNoGrowth) {
    Scripted beyond;
    beyond.answers = {0x10'0000}; // 4 GiB: outside the address space
    Heap none{beyond};
    EXPECT_EQ(none.Allocate(16), nullptr);
    EXPECT_FALSE(none.Has_Heap());

    Arena arena{4};
    Scripted shrinking;
    // Starts at the arena, grows by a page, then claims a bound below the heap's top.
    shrinking.answers = {arena.First_Page(), arena.First_Page() + 1, arena.First_Page() + 1,
                         arena.First_Page()};
    Heap heap{shrinking};
    ASSERT_NE(heap.Allocate(4000), nullptr);
    EXPECT_EQ(heap.Allocate(4000), nullptr);
    EXPECT_EQ(heap.Top(), arena.Base() + 4096);

    // A bound beyond the request: only the pages asked for are used. (The bound stays inside
    // the address space wherever the arena lies: a sanitizer's allocator places it high.)
    Scripted generous;
    const auto beyond_request = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{arena.First_Page()} + 0x10000, Crtl::Address_Limit / 4096));
    generous.answers = {arena.First_Page(), beyond_request};
    Heap wide{generous};
    ASSERT_NE(wide.Allocate(100), nullptr);
    EXPECT_EQ(wide.Top(), arena.Base() + 4096);
}

TEST(Heap, AFailedSetUpIsNotTriedAgain) {
    Arena arena{4};
    arena.open_answer = false;
    Heap heap{arena};
    EXPECT_EQ(heap.Allocate(16), nullptr);
    EXPECT_EQ(heap.Allocate(16), nullptr);
    EXPECT_EQ(arena.opens, 1);
    EXPECT_TRUE(arena.requests.empty());
}

TEST_F(Heap_Test, ReallocKeepsBlocksThatHoldTheSizeAndMovesTheOthers) {
    EXPECT_NE(heap.Reallocate(nullptr, 10), nullptr);
    auto* a = static_cast<char*>(heap.Allocate(1)); // 16 usable bytes
    std::memcpy(a, "fifteen letters", 16);
    EXPECT_EQ(heap.Reallocate(a, 16), a);
    EXPECT_EQ(heap.Reallocate(a, 3), a);
    EXPECT_EQ(heap.Usable_Size(a), 16u);

    auto* moved = static_cast<char*>(heap.Reallocate(a, 17));
    ASSERT_NE(moved, a);
    EXPECT_STREQ(moved, "fifteen letters");
    EXPECT_EQ(heap.Allocate(1), a); // the old block was freed

    // A failed move leaves the block as it was.
    EXPECT_EQ(heap.Reallocate(moved, 64 * 4096), nullptr);
    EXPECT_STREQ(moved, "fifteen letters");
    EXPECT_EQ(heap.Usable_Size(moved), 32u);
}

TEST_F(Heap_Test, FreeOfAnAddressThatIsNotALiveBlockRaises) {
    auto* a = static_cast<std::uint8_t*>(heap.Allocate(64));
    auto* b = static_cast<std::uint8_t*>(heap.Allocate(64));
    std::memset(a, 0, 64);
    // Inside a block's payload, a header-like pattern of zeros is still no block.
    static int outside;
    for (void* bad :
         {static_cast<void*>(a + 16), static_cast<void*>(a + 1), static_cast<void*>(&outside),
          static_cast<void*>(b + 80), reinterpret_cast<void*>(arena.Base())}) {
        EXPECT_THROW(heap.Free(bad), Program_Error) << bad;
        EXPECT_THROW(heap.Reallocate(bad, 8), Program_Error) << bad;
    }
    heap.Free(nullptr);
    heap.Free(a);
    EXPECT_THROW(heap.Free(a), Program_Error); // twice
    // Nothing of the heap changed: a is reused, b is still live.
    EXPECT_EQ(heap.Allocate(64), a);
    heap.Free(b);
}

TEST_F(Heap_Test, ACorruptedBlockSizeIsReportedWhenTheHeapReachesTheBlock) {
    auto* a = static_cast<std::uint32_t*>(heap.Allocate(64));
    heap.Allocate(64);
    heap.Free(a);
    a[-4] = 0x1000'0000; // a size running far past the heap's top
    try {
        heap.Allocate(64); // the first fit is that block
        FAIL() << "the corrupted block was used";
    } catch (const Program_Error& e) {
        EXPECT_STREQ(e.what(), "the heap is corrupted");
    }
    // From then on the area is left alone; the few blocks a failure report needs still come.
    void* small = heap.Allocate(40);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(Address(small) < arena.Base() || Address(small) >= heap.Top());
    heap.Free(small);
    heap.Free(a + 40);
}

// Writes into freed memory land in the links the heap keeps there: they are reported as a
// corrupted heap, never followed out of the area.
TEST_F(Heap_Test, WritesIntoFreedBlocksAreReportedNotFollowed) {
    const std::uint32_t wild[] = {0xDEAD'0000u, static_cast<std::uint32_t>(arena.Base() + 8),
                                  static_cast<std::uint32_t>(arena.Base() + 64), 0xFFFF'FFF0u};
    for (std::uint32_t value : wild) {
        Arena fresh{64};
        Heap spoiled{fresh};
        std::vector<std::uint32_t*> blocks;
        for (int i = 0; i < 400; ++i)
            blocks.push_back(static_cast<std::uint32_t*>(spoiled.Allocate(16 + 16 * (i % 5))));
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            spoiled.Free(blocks[i]);
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            std::fill_n(blocks[i], 4, value);
        EXPECT_THROW(
            {
                for (int i = 0; i < 200; ++i)
                    spoiled.Free(spoiled.Allocate(16 + 16 * (i % 7)));
            },
            Program_Error)
            << std::hex << value;
    }
}

TEST_F(Heap_Test, AlignedBlocksLandOnTheirAlignmentAndFreeNormally) {
    heap.Allocate(1);
    void* p = heap.Allocate_Aligned(256, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Address(p) % 256, 0u);
    EXPECT_GE(heap.Usable_Size(p), 100u);
    EXPECT_EQ(heap.Allocate_Aligned(48, 10), nullptr);
    heap.Free(p);
    EXPECT_NE(heap.Allocate(100), nullptr);
}

namespace {
Fake_Entry::Reply Caps_Reply(std::vector<Invocation::Cap> caps) {
    Fake_Entry::Reply reply;
    reply.Caps = std::move(caps);
    return reply;
}
Fake_Entry::Reply Words_Reply(std::vector<Invocation::Word> words) {
    Fake_Entry::Reply reply;
    reply.Words = std::move(words);
    return reply;
}
} // namespace

// The process heap: entry 7 of cap 1 gives the heap object, whose caps 0 and 1 read and ask
// for the bound in pages. The fake kernel answers with pages of a real arena.
TEST(Process_Heap, IsSetUpFromTheHeapObjectAndGrowsThroughTheRequestBoundCap) {
    Arena arena{8};
    Fake_Entry::Reset();
    Fake_Entry::Queue(Caps_Reply({20}));                  // entry 7 of cap 1
    Fake_Entry::Queue(Caps_Reply({21}));                  // the heap object
    Fake_Entry::Queue(Caps_Reply({22, 23}));              // its caps 0 and 1
    Fake_Entry::Queue(Words_Reply({arena.First_Page()})); // the bound at start
    Fake_Entry::Queue_Empty();                            // the request for a new bound
    Fake_Entry::Queue(Words_Reply({arena.First_Page() + 2}));

    void* p = Crtl::malloc(5000);
    EXPECT_EQ(Address(p), arena.Base() + 16);
    const auto& entries = Fake_Entry::Entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].Record.Capability, 1u);
    EXPECT_EQ(entries[0].Record.Data[1], 7u);
    EXPECT_EQ(entries[1].Record.Capability, 20u);
    EXPECT_EQ(entries[2].Record.Capability, 21u);
    EXPECT_EQ(entries[3].Record.Capability, 22u);
    EXPECT_EQ(entries[4].Record.Capability, 23u);
    EXPECT_EQ(entries[4].Record.Data[0], arena.First_Page() + 2);
    EXPECT_EQ(entries[5].Record.Capability, 22u);

    // The rest of the two pages serves without asking again; freeing is one store.
    void* q = Crtl::malloc(3000);
    EXPECT_EQ(Address(q), arena.Base() + 5024 + 16);
    Crtl::free(p);
    EXPECT_EQ(Crtl::realloc(q, 3000), q);
    EXPECT_EQ(Fake_Entry::Entries().size(), 6u);
    EXPECT_THROW(Crtl::free(p), Program_Error);
}

// ---- The placement of a first-fit walk --------------------------------------------------------

namespace {

// The heap as it was before it kept an index of its free blocks: each request walks every block
// from the base, merging free neighbours as it goes, and takes the first free run that holds it;
// a free does nothing but mark the block. The indexed heap must place every block where this
// walk does.
class Walk_Heap {
  public:
    explicit Walk_Heap(Crtl::Heap_Object& object) : object_(object) {}

    std::uintptr_t Base() const { return base_; }
    std::uintptr_t Top() const { return top_; }

    void* Allocate(std::size_t size) {
        if (size == 0 || size > Crtl::Largest_Request)
            return nullptr;
        if (!started_) {
            started_ = true;
            object_.Open();
            base_ = top_ = std::uintptr_t{object_.Bound_Pages()} * 4096;
        }
        auto need = static_cast<std::uint32_t>((size + 15) / 16 * 16 + 16);
        std::uintptr_t block = Find(need);
        if (block == 0)
            block = Grow(need);
        if (block == 0)
            return nullptr;
        std::uint32_t total = Word(block, 0);
        if (total - need >= 32) {
            Write(block + need, total - need, 1);
            total = need;
        }
        Write(block, total, 0);
        return reinterpret_cast<void*>(block + 16);
    }

    void* Allocate_Aligned(std::size_t alignment, std::size_t size) {
        if (alignment <= 16)
            return Allocate(size);
        void* first = Allocate(size + alignment + 32);
        auto payload = reinterpret_cast<std::uintptr_t>(first);
        if (first == nullptr || payload % alignment == 0)
            return first;
        std::uintptr_t aligned = (payload + 32 + alignment - 1) / alignment * alignment;
        std::uintptr_t block = payload - 16;
        std::uint32_t total = Word(block, 0);
        auto front = static_cast<std::uint32_t>(aligned - payload);
        Write(block, front, 1);
        Write(aligned - 16, total - front, 0);
        return reinterpret_cast<void*>(aligned);
    }

    void Free(void* address) { Word(Address(address) - 16, 1) = 1; }

    void* Reallocate(void* address, std::size_t size) {
        std::size_t usable = Usable_Size(address);
        if (usable >= size)
            return address;
        void* moved = Allocate(size);
        if (moved == nullptr)
            return nullptr;
        std::memcpy(moved, address, usable);
        Free(address);
        return moved;
    }

    std::size_t Usable_Size(void* address) { return Word(Address(address) - 16, 0) - 16; }

  private:
    static std::uint32_t& Word(std::uintptr_t block, int index) {
        return reinterpret_cast<std::uint32_t*>(block)[index];
    }
    static void Write(std::uintptr_t block, std::uint32_t size, std::uint32_t free) {
        Word(block, 0) = size;
        Word(block, 1) = free;
    }

    std::uintptr_t Find(std::uint32_t need) {
        last_ = 0;
        for (std::uintptr_t block = base_; block < top_; block += Word(block, 0)) {
            if (Word(block, 1) == 1) {
                std::uint32_t merged = Word(block, 0);
                for (std::uintptr_t next = block + merged; next < top_ && Word(next, 1) == 1;
                     next = block + merged)
                    merged += Word(next, 0);
                Word(block, 0) = merged;
                if (merged >= need)
                    return block;
            }
            last_ = block;
        }
        return 0;
    }

    std::uintptr_t Grow(std::uint32_t need) {
        std::uintptr_t start = last_ != 0 && Word(last_, 1) == 1 ? last_ : top_;
        object_.Request_Bound(static_cast<std::uint32_t>((start + need + 4095) / 4096));
        std::uintptr_t bound = std::uintptr_t{object_.Bound_Pages()} * 4096;
        if (bound < start + need)
            return 0;
        Write(start, static_cast<std::uint32_t>(bound - start), 1);
        top_ = bound;
        return Find(need);
    }

    Crtl::Heap_Object& object_;
    bool started_ = false;
    std::uintptr_t base_ = 0;
    std::uintptr_t top_ = 0;
    std::uintptr_t last_ = 0;
};

// How the requests of a random sequence are drawn.
struct Profile {
    const char* Name;
    std::size_t Pages;   // the most the heap object grants
    std::size_t Largest; // requests are 1 .. Largest bytes ...
    int Large_One_In;    // ... and one in this many is 4 KiB .. 64 KiB
    int Free_Percent;    // of the steps that are not requests
};

} // namespace

// Random sequences of requests, frees, reallocations and aligned requests, run on the heap and
// on the walk side by side: every block lands at the same place from its heap's base, every
// refusal is the same, and the heaps end at the same top.
TEST(Heap_Placement, EveryBlockLandsWhereTheFirstFitWalkPutsIt) {
    const Profile profiles[] = {
        {"small blocks", 256, 64, 0, 70},
        {"mixed sizes", 512, 300, 50, 60},
        {"large blocks", 256, 20000, 0, 50},
        {"a heap that runs out", 24, 2000, 20, 40},
    };
    for (const Profile& profile : profiles) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            Arena indexed_arena{profile.Pages};
            Arena walk_arena{profile.Pages};
            Heap heap{indexed_arena};
            Walk_Heap walk{walk_arena};
            std::mt19937 random(seed);
            auto draw = [&](std::size_t low, std::size_t high) {
                return std::uniform_int_distribution<std::size_t>(low, high)(random);
            };
            auto request = [&] {
                if (profile.Large_One_In != 0 && draw(1, profile.Large_One_In) == 1)
                    return draw(4096, 65536);
                return draw(1, profile.Largest);
            };
            std::vector<std::pair<void*, void*>> live; // the heap's block, the walk's block
            auto same_place = [&](void* ours, void* theirs) {
                if (ours == nullptr || theirs == nullptr)
                    return ours == theirs;
                return Address(ours) - indexed_arena.Base() == Address(theirs) - walk_arena.Base();
            };
            for (int step = 0; step < 3000; ++step) {
                const std::size_t choice = draw(0, 99);
                if (live.empty() || choice >= 40) {
                    const bool aligned = draw(0, 49) == 0;
                    const std::size_t size = request();
                    const std::size_t alignment = std::size_t{32} << draw(0, 4);
                    void* ours =
                        aligned ? heap.Allocate_Aligned(alignment, size) : heap.Allocate(size);
                    void* theirs =
                        aligned ? walk.Allocate_Aligned(alignment, size) : walk.Allocate(size);
                    ASSERT_TRUE(same_place(ours, theirs))
                        << profile.Name << ", seed " << seed << ", step " << step << ": " << size
                        << " bytes";
                    if (ours != nullptr)
                        live.emplace_back(ours, theirs);
                    continue;
                }
                const std::size_t index = draw(0, live.size() - 1);
                auto& [ours, theirs] = live[index];
                if (static_cast<int>(choice) < profile.Free_Percent * 40 / 100) {
                    heap.Free(ours);
                    walk.Free(theirs);
                    live[index] = live.back();
                    live.pop_back();
                    continue;
                }
                const std::size_t size = request();
                void* moved = heap.Reallocate(ours, size);
                void* walk_moved = walk.Reallocate(theirs, size);
                ASSERT_TRUE(same_place(moved, walk_moved))
                    << profile.Name << ", seed " << seed << ", step " << step << ": realloc to "
                    << size << " bytes";
                if (moved != nullptr) {
                    ours = moved;
                    theirs = walk_moved;
                }
            }
            for (auto& [ours, theirs] : live)
                ASSERT_EQ(heap.Usable_Size(ours), walk.Usable_Size(theirs)) << profile.Name;
            EXPECT_EQ(heap.Top() - indexed_arena.Base(), walk.Top() - walk_arena.Base())
                << profile.Name << ", seed " << seed;
        }
    }
}
