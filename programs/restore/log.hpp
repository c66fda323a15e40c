// The checkpoint log on hd0's log partition, as restore reads it: entries of 4096-byte pages
// of little-endian words, each holding page batches, the kernel's tables, the storage tables,
// more batches, the memory tables and the shared pages. Restore never writes the log; it checks
// each entry's framing and versions, reports what it found and chooses the entry to restore.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "programs/restore/console.hpp"

namespace Restore::Log {

constexpr std::size_t Page_Size = 4096;
using Page = std::array<std::uint8_t, Page_Size>;

// Tags: words 0 and 1 of a page, low word first.
constexpr std::uint64_t Tag(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{high} << 32 | low;
}
constexpr std::uint64_t Kernel_Tables_Tag = Tag(0x4C455331, 0x4B544142);  // "KTABLES1"
constexpr std::uint64_t Process_Tag = Tag(0x45535331, 0x50524F43);        // "PROCESS1"
constexpr std::uint64_t Storage_Tables_Tag = Tag(0x45544231, 0x53544F52); // "STORETB1"
constexpr std::uint64_t Memory_Tables_Tag = Tag(0x41424C31, 0x4D454D54);  // "MEMTABL1"
constexpr std::uint64_t Memory_Process_Tag = Tag(0x43455331, 0x4D50524F); // "MPROCES1"
constexpr std::uint64_t Index_Header_Tag = Tag(0x58484431, 0x494E4445);   // "INDEXHD1"
constexpr std::uint64_t Shared_Pages_Tag = Tag(0x45445031, 0x53484152);   // "SHAREDP1"
constexpr std::uint64_t Checkpoint_Header_Tag = Tag(0x79CBE048, 0x7E6AF178);

constexpr std::uint32_t Kernel_Tables_Version = 14;
constexpr std::uint32_t Interfaces_Major = 0;
constexpr std::uint32_t Interfaces_Minor = 5;
constexpr std::uint32_t Interface_Level = 448;
constexpr std::uint64_t Endpoint_Id_Check = 0x0E3F9E81'8DC0C28Dull;
constexpr std::uint32_t Memory_Tables_Version = 2;
constexpr std::uint32_t Max_Checkpoint_Records = 816;
constexpr std::uint32_t Max_Index_Records = 1020;
constexpr std::uint32_t Max_Shared_Records = 340;
constexpr std::uint32_t Caps_Per_Page = 204;
constexpr std::uint32_t Max_Segments = 32;
// The walk gives up on a log of more entries than this (a reader that loops).
constexpr std::uint32_t Max_Entries = 65536;

std::uint32_t Word(std::span<const std::uint8_t> page, std::size_t index);
std::uint64_t Word_64(std::span<const std::uint8_t> page, std::size_t index);
inline std::uint64_t Tag_Of(std::span<const std::uint8_t> page) {
    return Word_64(page, 0);
}

// The log reader (restore's cap 7). Positions are 64-bit, 0 for none; pages count from 1.
class Reader {
  public:
    virtual std::uint64_t First_Entry() = 0;
    virtual std::uint64_t Next_Entry(std::uint64_t entry) = 0;
    virtual std::uint64_t Restorable_From() = 0;
    virtual std::uint64_t Last_Entry() = 0;
    virtual std::uint64_t Entry_Pages(std::uint64_t entry) = 0;
    virtual bool Read_Page(std::uint64_t entry, std::uint64_t page, Page& into) = 0;
    // The pages from page on into the whole pages of into, in order, up to the first that
    // cannot be read: the pages placed. This one reads them one by one; a reader that reads
    // several in one call does better.
    virtual std::size_t Read_Pages(std::uint64_t entry, std::uint64_t page,
                                   std::span<std::uint8_t> into);

  protected:
    ~Reader() = default;
};

// The region of restore's heap (cap 16): a base address and room that grows by whole pages.
class Heap_Region {
  public:
    virtual std::uint8_t* Base() = 0;
    // Makes the region at least this many pages long; False when it cannot grow.
    virtual bool Grow_To(std::uint32_t pages) = 0;

  protected:
    ~Heap_Region() = default;
};

// Allocations rounded up to 16 bytes, given back to a mark.
class Heap {
  public:
    explicit Heap(Heap_Region& region) : region_(region) {}
    // Null when the region cannot grow that far.
    void* Allocate(std::size_t bytes);
    std::size_t Mark() const { return used_; }
    void Release(std::size_t mark) { used_ = mark < used_ ? mark : used_; }
    void Reset() { used_ = 0; }

  private:
    Heap_Region& region_;
    std::size_t used_ = 0;
    std::uint32_t pages_ = 0;
};

// A run of pages of an entry, [First, Past_Last).
struct Pages {
    std::uint64_t First = 0;
    std::uint64_t Past_Last = 0;
};

// Where the tables of an entry lie.
struct Tables {
    std::uint64_t Entry_Pages = 0;
    std::uint64_t Kernel_Tables = 0;  // the "KTABLES1" page
    std::uint64_t Kernel_Pages = 0;   // its word 3
    std::uint64_t Storage_Tables = 0; // the "STORETB1" page
    std::uint64_t Storage_Pages = 0;  // its word 5
    Pages Leading_Batches{};          // before the kernel tables
    Pages Memory_Batches{};           // between the storage and the memory tables
    std::uint64_t Memory_Tables = 0;  // the "MEMTABL1" page
    std::uint64_t Memory_Pages = 0;   // its word 3
};

enum class Table_Error : std::uint8_t {
    NONE,
    MEMORY_VERSION,    // "memory tables of another version"
    NO_KERNEL_TABLES,  // "expected the kernel's tables"
    NO_STORAGE_TABLES, // "expected the storage tables"
    NO_MEMORY_TABLES,  // "expected the memory server's tables"
    NO_MEMORY_BATCH,   // "no batch of memory pages"
    NOT_A_HEADER,      // "expected a checkpoint or index header page"
    PAST_THE_ENTRY,    // "header pages run past the entry"
};
const char* Text(Table_Error error);

// One pass over a batch's header pages; calls Header for each (page number, page) and answers
// the page after the batch's data pages, or 0 with the error.
struct Batch_Walk {
    std::uint64_t Next = 0;
    Table_Error Error = Table_Error::NONE;
};

enum class Verdict : std::uint8_t { ACCEPTED, INCONSISTENT, UNREADABLE };

class Scanner {
  public:
    Scanner(Reader& reader, Heap& heap, Console::Writer& console)
        : reader_(reader), heap_(heap), console_(console) {}

    // The entry to restore, or 0; prints the log's report lines.
    std::uint64_t Scan();
    // True when the last scan met entries this boot set cannot read.
    bool Unreadable() const { return unreadable_ != 0; }
    // The last kernel tables read, as one line; nothing when none was read.
    void Put_Checkpoint();

    Table_Error Read_Tables(std::uint64_t entry, Tables& tables);
    Verdict Read_Entry(std::uint64_t entry);

    // The page buffer every read goes through.
    Page& Buffer() { return page_; }

  private:
    Batch_Walk Walk_Batch(std::uint64_t entry, std::uint64_t first, std::uint64_t pages,
                          bool checkpoint_headers_only, bool check_processes);
    Table_Error Find_Kernel_Tables(std::uint64_t entry, Tables& tables);
    Table_Error Find_Memory_Tables(std::uint64_t entry, Tables& tables, bool checkpoint_only,
                                   bool check_processes);
    Verdict Refuse(std::uint64_t entry, const char* text);
    void Prefix(std::uint64_t entry);
    bool Read(std::uint64_t entry, std::uint64_t page) {
        return reader_.Read_Page(entry, page, page_);
    }

    Reader& reader_;
    Heap& heap_;
    Console::Writer& console_;
    Page page_{};
    std::uint32_t unreadable_ = 0;

    // The last "KTABLES1" read, for Put_Checkpoint.
    bool kernel_tables_read_ = false;
    std::uint64_t kernel_tables_entry_ = 0;
    std::uint32_t kernel_version_ = 0;
    std::uint32_t interfaces_ = 0;
    std::uint32_t level_ = 0;

    // The memory processes' numbers of the entry being checked.
    std::array<std::uint8_t, 65536 / 8> numbers_{};
};

} // namespace Restore::Log
