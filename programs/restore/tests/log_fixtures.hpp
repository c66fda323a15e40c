// The checkpoint log in the framing restore reads, written by the tests: a log reader over
// entries held in memory, a heap region of fixed size, and an entry maker whose pages a test
// can damage afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/restore/log.hpp"

namespace Restore_Tests {

using Log_Page = Restore::Log::Page;
using Log_Entry = std::vector<Log_Page>;

void Put_Word(Log_Page& page, std::size_t index, std::uint32_t value);
void Put_Word_64(Log_Page& page, std::size_t index, std::uint64_t value);
void Put_Tag(Log_Page& page, std::uint64_t tag);

class Memory_Log : public Restore::Log::Reader {
  public:
    // Entry i (from 0) is at position 100 * (i + 1) + 7.
    static std::uint64_t Position(std::size_t index) { return 100 * (index + 1) + 7; }
    std::vector<Log_Entry> Entries;
    std::uint64_t Restorable = 0;                                       // 0: the first entry
    std::uint64_t Named_Last = 0;                                       // 0: the last entry
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Failing_Reads; // (entry, page)
    int Reads = 0;

    std::uint64_t First_Entry() override;
    std::uint64_t Next_Entry(std::uint64_t entry) override;
    std::uint64_t Restorable_From() override;
    std::uint64_t Last_Entry() override;
    std::uint64_t Entry_Pages(std::uint64_t entry) override;
    bool Read_Page(std::uint64_t entry, std::uint64_t page, Log_Page& into) override;
};

class Fixed_Heap_Region : public Restore::Log::Heap_Region {
  public:
    explicit Fixed_Heap_Region(std::uint32_t pages)
        : bytes_(std::size_t{pages} * 4096), limit_(pages) {}
    std::uint8_t* Base() override { return bytes_.data(); }
    bool Grow_To(std::uint32_t pages) override { return pages <= limit_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t limit_;
};

struct Process_Fixture {
    std::uint64_t Id = 0;
    std::string Name;
    std::uint32_t Caps = 3;
    std::uint32_t Number = 0;                                   // the memory server's number
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Pages; // saved (page number) per record
    bool With_Region = true;
    // The buffer its saved invocation record sends; no buffer when the length is 0.
    std::uint32_t Buffer_Address = 0;
    std::uint32_t Buffer_Length = 0;
};

struct Entry_Fixture {
    std::vector<Process_Fixture> Processes{
        {0x1111'0000'0001ull, "init", 3, 1, {{1, 0x10}, {1, 0x11}}},
        {0x1111'0000'0002ull, "console", 205, 2, {{2, 0x20}}}};
    std::uint32_t Kernel_Version = 14;
    std::uint32_t Interfaces = 0 | 5u << 16;
    std::uint32_t Level = 448;
    std::uint64_t Endpoint_Check = Restore::Log::Endpoint_Id_Check;
    std::uint32_t Derivation_Records = 1500; // two pages
    std::uint32_t Storage_Version = 9;
    std::uint32_t Memory_Version = 2;
    std::uint32_t Leading_Records = 2;                // a batch before the kernel tables
    std::vector<std::uint32_t> Shared_Kinds{1, 2, 1}; // saved, released, saved
    std::uint64_t Value = 0xABCD'0000'1234ull;        // KTABLES1 words 6-7
    // Word 2 of every saved page: which entry's copy of a page it is. (Words 0 and 1 are its
    // page and process numbers.)
    std::uint32_t Mark = 0;
};

// The pages of one consistent entry, with where its tables lie.
struct Made_Entry {
    Log_Entry Pages;
    std::size_t Kernel_Tables = 0; // page numbers from 1
    std::size_t Storage_Tables = 0;
    std::size_t Memory_Batch = 0;
    std::size_t Memory_Tables = 0;
    std::size_t Shared = 0;
};

Made_Entry Make_Entry(const Entry_Fixture& fixture);

} // namespace Restore_Tests
