// The checkpoint log scan over any log: it never reads past a page or the log, and what it
// chooses is an entry of the log.
//
// Input: a byte with the entry count (at most 4), then for each entry a 16-bit page count and
// for each page a 16-bit length (at most 4096) and that many bytes; the rest of a page is zero.
// Positions: entry i is at 100 * (i + 1) + 7; the restorable position is the first entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "programs/restore/log.hpp"

namespace {

namespace Log = Restore::Log;

struct Fuzz_Log : Log::Reader {
    std::vector<std::vector<Log::Page>> Entries;
    static std::uint64_t Position(std::size_t i) { return 100 * (i + 1) + 7; }
    std::uint64_t First_Entry() override { return Entries.empty() ? 0 : Position(0); }
    std::uint64_t Next_Entry(std::uint64_t entry) override {
        for (std::size_t i = 0; i + 1 < Entries.size(); ++i)
            if (Position(i) == entry)
                return Position(i + 1);
        return 0;
    }
    std::uint64_t Restorable_From() override { return First_Entry(); }
    std::uint64_t Last_Entry() override {
        return Entries.empty() ? 0 : Position(Entries.size() - 1);
    }
    std::uint64_t Entry_Pages(std::uint64_t entry) override {
        for (std::size_t i = 0; i < Entries.size(); ++i)
            if (Position(i) == entry)
                return Entries[i].size();
        return 0;
    }
    bool Read_Page(std::uint64_t entry, std::uint64_t page, Log::Page& into) override {
        for (std::size_t i = 0; i < Entries.size(); ++i) {
            if (Position(i) != entry)
                continue;
            if (page < 1 || page > Entries[i].size())
                std::abort(); // the scan asks only for pages the entry has
            into = Entries[i][page - 1];
            return true;
        }
        std::abort();
    }
};

struct Arena : Log::Heap_Region {
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(64 * 4096);
    std::uint8_t* Base() override { return Bytes.data(); }
    bool Grow_To(std::uint32_t pages) override { return pages <= 64; }
};

struct Discard : Restore::Console::Sink {
    void Send(std::span<const std::uint8_t>) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto take16 = [&]() -> std::size_t {
        if (at + 2 > size)
            return 0;
        const std::size_t value = data[at] | data[at + 1] << 8;
        at += 2;
        return value;
    };
    Fuzz_Log log;
    const std::size_t entries = size > 0 ? std::min<std::size_t>(data[at++], 4) : 0;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t pages = std::min<std::size_t>(take16(), 256);
        std::vector<Log::Page> entry(pages);
        for (Log::Page& page : entry) {
            page.fill(0);
            const std::size_t length = std::min<std::size_t>({take16(), 4096, size - at});
            std::copy_n(data + at, length, page.begin());
            at += length;
        }
        log.Entries.push_back(std::move(entry));
    }
    Arena arena;
    Log::Heap heap(arena);
    Restore::Console::Writer console;
    Discard discard;
    console.Open(discard);
    Log::Scanner scanner(log, heap, console);
    const std::uint64_t chosen = scanner.Scan();
    if (chosen != 0 && log.Entry_Pages(chosen) == 0)
        std::abort();
    scanner.Put_Checkpoint();
    if (log.First_Entry() != 0) {
        Log::Tables tables;
        if (scanner.Read_Tables(log.First_Entry(), tables) == Log::Table_Error::NONE &&
            tables.Memory_Tables + tables.Memory_Pages > tables.Entry_Pages + 1)
            std::abort();
    }
    return 0;
}
