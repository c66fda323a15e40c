// The regions benchmark's program: the maker reserves 1 MiB and fills it; the mapper maps it
// from a second process and times a write and a read of all of it against memcpy of 1 MiB in
// its own memory, answering the medians (ns) as result words 1 to 4: map, write, read, memcpy.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/regions/bench_regions_agent_main.hpp"
#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"

namespace Vorn::Bench::Regions_Agent {

namespace {

constexpr std::uint32_t Size = 1 << 20;
constexpr std::uint32_t Pages = Size / 4096;
constexpr Invocation::Word First_Page = 0xC'0000;
constexpr int Rounds = 31;

std::int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int Median(std::vector<std::int64_t> times) {
    std::sort(times.begin(), times.end());
    return static_cast<int>(std::min<std::int64_t>(times[times.size() / 2], 0x7FFF'FFFF));
}

// Keeps the compiler from dropping a copy whose result nobody reads.
void Use(const void* p) {
    asm volatile("" : : "r"(p) : "memory");
}

} // namespace

void Run(Interfaces::Storage::Region::Client::Region_Client& Bench_Region, bool Mapper,
         Invocation::Cap& Made) {
    using Interfaces::Processes::Process::Client::Process_Client;
    Process_Client self(1);
    if (!Mapper) {
        auto bank = self.Bank();
        auto region = bank.Reserve_Storage(Size);
        const std::vector<std::uint8_t> page(4096, 0xA5);
        region.Put(region.Get_Range().First, page);
        Made = region.Region_Cap();
        return;
    }
    std::vector<std::uint8_t> source(Size, 0x3C), target(Size, 0);
    auto* mapped = reinterpret_cast<std::uint8_t*>(std::uintptr_t{First_Page} * 4096);
    std::int64_t begin = Now();
    self.Add_Segment(First_Page, First_Page + Pages, Bench_Region, 0, 67);
    const int map = static_cast<int>(Now() - begin);
    if (mapped[0] != 0xA5)
        throw std::runtime_error("regions_agent: the mapping does not show the maker's page");
    std::vector<std::int64_t> writes, reads, copies;
    for (int i = 0; i < Rounds; ++i) {
        source[i] = static_cast<std::uint8_t>(i);
        begin = Now();
        std::memcpy(mapped, source.data(), Size);
        Use(mapped);
        writes.push_back(Now() - begin);
        begin = Now();
        std::memcpy(target.data(), mapped, Size);
        Use(target.data());
        reads.push_back(Now() - begin);
        begin = Now();
        std::memcpy(target.data(), source.data(), Size);
        Use(target.data());
        copies.push_back(Now() - begin);
    }
    if (std::memcmp(target.data(), mapped, Size) != 0)
        throw std::runtime_error("regions_agent: the region reads back otherwise");
    auto& call = Program_Launch_Call();
    Command_Line::Launch::Set_Result_Natural(call, 1, map);
    Command_Line::Launch::Set_Result_Natural(call, 2, Median(writes));
    Command_Line::Launch::Set_Result_Natural(call, 3, Median(reads));
    Command_Line::Launch::Set_Result_Natural(call, 4, Median(copies));
}

// A program with a result cap is served on after its answer; this one has nothing to serve.
void Serve() {}

} // namespace Vorn::Bench::Regions_Agent
