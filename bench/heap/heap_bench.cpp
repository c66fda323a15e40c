// A mixed malloc/free/realloc workload (many small blocks, some large) run on the first-fit
// heap over an arena and on the C library's allocator, in the same run. Prints the time of
// each and, last, "heap ratio <first-fit time / C library time>".
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.hpp"
#include "library/runtime/crtl.hpp"

namespace {

constexpr int Slots = 2000;
constexpr int Operations = 200'000;
constexpr int Rounds = 3;
constexpr std::size_t Arena_Pages = 64 * 256; // 64 MiB

// Pages of this process handed out as the heap object would.
class Arena final : public Vorn::Crtl::Heap_Object {
  public:
    Arena() {
        void* memory = mmap(nullptr, Arena_Pages * 4096, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        first_page_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory) / 4096);
    }
    // A new heap starts over at the first page; the pages keep what the last one wrote.
    void Reset() { granted_ = 0; }
    bool Open() override { return true; }
    std::uint32_t Bound_Pages() override { return first_page_ + granted_; }
    void Request_Bound(std::uint32_t pages) override {
        if (pages >= first_page_ && pages - first_page_ <= Arena_Pages)
            granted_ = pages - first_page_;
    }

  private:
    std::uint32_t first_page_ = 0;
    std::uint32_t granted_ = 0;
};

struct Step {
    enum Kind : std::uint8_t { ALLOCATE, FREE, REALLOCATE } kind;
    int slot;
    std::size_t size;
};

// The same steps for both allocators: each picks a slot, fills it when empty, else frees it
// or resizes it. Sizes are mostly 8 to 256 bytes; one in fifty is 4 to 64 KiB.
std::vector<Step> Workload() {
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1'103'515'245u + 12'345u;
        return state >> 8;
    };
    auto size = [&]() -> std::size_t {
        if (next() % 50 == 0)
            return 4096 + next() % (60 * 1024);
        return 8 + next() % 249;
    };
    std::vector<bool> live(Slots, false);
    std::vector<Step> steps;
    steps.reserve(Operations + Slots);
    for (int i = 0; i < Operations; ++i) {
        int slot = static_cast<int>(next() % Slots);
        if (!live[slot]) {
            steps.push_back({Step::ALLOCATE, slot, size()});
            live[slot] = true;
        } else if (next() % 10 < 6) {
            steps.push_back({Step::FREE, slot, 0});
            live[slot] = false;
        } else {
            steps.push_back({Step::REALLOCATE, slot, size()});
        }
    }
    for (int slot = 0; slot < Slots; ++slot)
        if (live[slot])
            steps.push_back({Step::FREE, slot, 0});
    return steps;
}

template <typename Allocate, typename Release, typename Resize>
double Run(const std::vector<Step>& steps, Allocate allocate, Release release, Resize resize) {
    std::vector<void*> slots(Slots, nullptr);
    auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        void*& p = slots[static_cast<std::size_t>(step.slot)];
        switch (step.kind) {
        case Step::ALLOCATE:
            p = allocate(step.size);
            break;
        case Step::FREE:
            release(p);
            p = nullptr;
            break;
        case Step::REALLOCATE:
            p = resize(p, step.size);
            break;
        }
        if (p == nullptr && step.kind != Step::FREE) {
            std::fprintf(stderr, "allocation of %zu bytes failed\n", step.size);
            std::exit(1);
        }
        if (p != nullptr)
            *static_cast<volatile char*>(p) = 1;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main() {
    std::vector<Step> steps = Workload();
    double first_fit = 1e9;
    double library = 1e9;
    // One arena for every round, as the C library keeps its memory from round to round: the
    // pages a round touches first cost the same to both.
    Arena arena;
    for (int round = 0; round < Rounds; ++round) {
        arena.Reset();
        Vorn::Crtl::Heap heap(arena);
        first_fit =
            std::min(first_fit, Run(
                                    steps, [&](std::size_t n) { return heap.Allocate(n); },
                                    [&](void* p) { heap.Free(p); },
                                    [&](void* p, std::size_t n) { return heap.Reallocate(p, n); }));
        library = std::min(library, Run(
                                        steps, [](std::size_t n) { return std::malloc(n); },
                                        [](void* p) { std::free(p); },
                                        [](void* p, std::size_t n) { return std::realloc(p, n); }));
    }
    std::printf("steps %zu, best of %d rounds\n", steps.size(), Rounds);
    std::printf("first-fit heap  %.4f s\n", first_fit);
    std::printf("C library       %.4f s\n", library);
    Vorn::Bench::Print_Ratio("heap", first_fit / library);
}
