// What a checkpoint saves of the kernel, and how it lies in an entry of the checkpoint log.
//
// The saved system is the kernel's own records of every process it saves (its cap table, queues,
// endpoints, the messages waiting on them with their reply caps, the kernel entry it waits in,
// its segments), the regions those segments map, and each process's memory: the pages of its
// private writable mappings (read-only data written since its start included) that are not
// all zeros.
//
// An entry, page by page (every page 4096 bytes of little-endian words, a tag in words 0-1):
//   1. one batch of checkpoint header pages whose records name process number 0 and give the
//      pages of the kernel's stream (Saved_System without the memory, encoded below);
//   2. "KTABLES1" (version 14, interfaces 0.5 at level 448 with the endpoint-id check, the
//      interrupt records), the derivation record pages, then one "PROCESS1" page per process
//      and its cap pages (20 bytes a cap, 204 to a page);
//   3. "STORETB1" (storage tables version 9): one record per saved region, a record page and
//      two block-map pages;
//   4. batches of checkpoint header pages (816 records each: 16-bit process number, 20-bit page)
//      each followed by the saved pages it names;
//   5. "MEMTABL1" (version 2) and one "MPROCES1" page per process: its ranges as segments;
//   6. "SHAREDP1" header pages and the saved pages of the regions (64-bit id: the region's
//      number in the storage tables, the page within it).
// ARCHITECTURE.md lists the words the kernel chooses itself.
//
// Everything read back is outside input: the reader checks every count, size and range, and
// answers what is wrong instead of a saved system.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/kernel/invocation.hpp"
#include "platform/kernel/wire.hpp"

namespace Vorn::Host_Kernel::Checkpoint_Tables {

using Invocation::Word;
constexpr std::uint32_t Page_Size = 4096;
using Page = std::array<std::uint8_t, Page_Size>;

constexpr std::uint32_t Kernel_Tables_Version = 14;
constexpr Word Interfaces = 0 | (5u << 16); // 0.5
constexpr Word Interface_Level = 448;
constexpr std::uint64_t Endpoint_Id_Check = 0x0E3F9E81'8DC0C28Dull;
constexpr std::uint32_t Storage_Tables_Version = 9;
constexpr std::uint32_t Memory_Tables_Version = 2;
constexpr std::uint32_t Records_Per_Header = 816;
constexpr std::uint32_t Caps_Per_Page = 204;
constexpr std::uint32_t Cap_Record_Size = 20;
constexpr std::uint32_t Max_Segments = 32;
constexpr std::uint32_t Shared_Records_Per_Header = 340;
constexpr std::uint32_t Max_Processes = 65535;
constexpr std::uint32_t Stream_Magic = 0x4B535452; // "RTSK": the kernel's stream
// The prime bank's number, the same in every kernel (Storage::Prime_Bank).
constexpr std::uint32_t Prime_Bank_Ref = 1;
// Derivation records: one word each, 1024 to a page, at most 4 pages. Bits 0-15 the record of
// the derivation it was derived from (0: none; always an earlier record), bits 16-19 its depth
// (1 to Max_Derivation_Depth, deeper than its parent's), the other bits 0.
constexpr std::uint32_t Derivations_Per_Page = 1024;
constexpr std::uint32_t Max_Derivation_Pages = 4;
constexpr std::uint32_t Max_Derivations = Derivations_Per_Page * Max_Derivation_Pages;
constexpr std::uint32_t Max_Derivation_Depth = 8;
// Interrupt records in "KTABLES1": at most 32, each word a the vector, word b the saved cap the
// kernel holds for it (a signal), and the 64-bit object id of the process the signal goes to.
constexpr std::uint32_t Max_Interrupts = 32;
// Process number 0 in a checkpoint header record: a page of the kernel's stream.
constexpr std::uint32_t Kernel_Stream_Process = 0;

struct Saved_Node {
    std::uint32_t ref = 0;
    std::uint8_t kind = 0;
    std::uint32_t index = 0, extra = 0;
    bool dead = false;
    std::uint32_t parent = 0; // the nearest saved ancestor, 0 for none
    // The derivation it shares: a derivation record's number (from 1), 0 for none.
    std::uint32_t derivation = 0;
};

struct Saved_Derivation {
    std::uint32_t parent = 0; // the record it was derived from, 0 for none
    std::uint32_t depth = 0;
    bool operator==(const Saved_Derivation&) const = default;
};

struct Saved_Interrupt {
    std::uint32_t vector = 0;
    std::uint32_t node = 0;    // the saved cap the vector's signal is sent through
    std::uint64_t process = 0; // the object id of the process the signal belongs to
    bool operator==(const Saved_Interrupt&) const = default;
};

struct Saved_Endpoint {
    std::uint32_t ref = 0;
    std::uint64_t id = 0;
    Word identifier = 0;
    std::uint32_t queue = 0; // 0: its queue was not saved (its server was not)
    std::uint32_t maker = 0; // the process that made it, 0 when it is not saved
    bool retired = false;
};

struct Saved_Message {
    std::uint64_t endpoint = 0;
    Word identifier = 0;
    bool is_error = false, continued = false, writable = false, has_buffer = false;
    std::uint32_t error = 0;
    std::vector<Word> words{};
    std::vector<std::uint32_t> caps{}; // nodes; 0 for none
    std::vector<std::uint8_t> buffer{};
    std::uint32_t reply = 0;
    std::uint64_t sender = 0; // 0 the kernel, else the sending process's object id
};

struct Saved_Queue {
    std::uint32_t ref = 0;
    std::uint32_t owner = 0; // the saved process
    bool held = false;
    std::vector<Saved_Message> messages{};
};

struct Saved_Reply {
    std::uint32_t ref = 0;
    std::uint32_t process = 0; // the saved process waiting for it; 0 for nobody
    std::uint32_t queue = 0;
    std::uint64_t sender = 0;
    bool continued = false, answered = false;
};

struct Saved_Segment {
    std::uint32_t first = 0, end = 0;
    std::uint8_t kind = 0;    // Segment_Kind
    std::uint32_t region = 0; // the saved region (a number from 1); 0 for unsaved memory
    std::uint32_t offset = 0; // in the region, in pages
    bool writable = true;
};

struct Saved_Region {
    std::uint32_t number = 0; // from 1, in this entry
    // The region's own number from its first checkpoint on (the same in every entry, and after
    // a restore): the shared pages' ids are made of it.
    std::uint32_t key = 0;
    std::uint32_t pages = 0;
    // Its pages that are not all zeros, by page within the region.
    std::vector<std::uint32_t> saved{};
    std::vector<std::uint8_t> bytes{};
    // Pages the checkpoint before saved that are all zeros now (told to the memory server as
    // released pages).
    std::vector<std::uint32_t> released{};
};

// A bank a saved process runs in or holds a cap on, or one above such a bank: made again below
// its parent with its limits, so that the caps on it, its sub-banks and the processes in it come
// back as they were.
struct Saved_Bank {
    std::uint32_t ref = 0;    // the bank's number in the kernel that saved it
    std::uint32_t parent = 0; // the parent's number there; the prime bank's for a top bank
    std::uint64_t page_limit = 0;
    std::uint32_t region_limit = 0;
};

struct Saved_Launcher {
    std::uint32_t ref = 0;
    std::string name{}, executable{}, metadata{};
};

// A process's memory: its ranges (as the entry backend lays them out again) and its saved pages.
// In an entry taken against an earlier one (Saved_System::base_id) the pages are those that
// changed since: a page not among them is the earlier entry's, and a page that became all zeros
// is saved as zeros; pages outside the ranges are not the process's any more.
struct Saved_Memory {
    std::vector<Host_Wire::Restore_Range> ranges{};
    std::vector<std::uint32_t> pages{}; // ascending
    std::vector<std::uint8_t> bytes{};  // Page_Size each, in the order of pages
    // Read back from a log: where each page lies in the log's pages (for every page, or none).
    std::vector<std::uint64_t> log_pages{};
    // Read back with its pages left in the log (bytes empty; the restored process reads them from
    // there): each page's digest under the reading kernel's key, 0 for a page of zeros.
    std::vector<std::uint64_t> digests{};
};

struct Saved_Process {
    std::uint32_t number = 0; // from 1: the memory tables' process number
    std::uint32_t ref = 0;
    std::uint64_t object_id = 0;
    std::string name{}, executable{};
    std::vector<std::string> arguments{};
    std::uint32_t heap_base = 0, heap_bound = 0, heap_mapped = 0, heap_limit = 0;
    std::uint8_t run = 0; // Run
    Invocation::Invocation_Record request{};
    std::uint32_t capacity = 0;
    bool offered = false;
    std::uint32_t waiting_reply = 0, waiting_queue = 0;
    // A request the process had sent that the kernel had not carried out: the raw message.
    std::vector<std::uint8_t> parked{};
    std::vector<std::uint32_t> table{}; // by cap number (entry 0 unused): nodes, 0 for none
    std::uint32_t default_queue = 0, launch_queue = 0, launch_endpoint = 0, signal_queue = 0;
    std::vector<std::uint32_t> queues{};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> declared{};
    std::uint32_t endpoints_made = 0;
    std::vector<Saved_Segment> segments{};
    std::uint32_t published = 0; // a node
    // 1: it waits for the answer of the checkpoint it asked for, which is the word 1.
    std::uint8_t resume_answer = 0;
    Saved_Memory memory{};
};

struct Saved_System {
    std::uint64_t checkpoint_id = 0;
    // The checkpoint whose pages this one's complete (its processes' unchanged pages are there,
    // or in the one before it); 0: every page is in this entry.
    std::uint64_t base_id = 0;
    std::vector<Saved_Process> processes{};
    std::vector<Saved_Node> nodes{};
    std::vector<Saved_Endpoint> endpoints{};
    std::vector<Saved_Queue> queues{};
    std::vector<Saved_Reply> replies{};
    std::vector<Saved_Region> regions{};
    std::vector<Saved_Launcher> launchers{};
    std::vector<Saved_Derivation> derivations{}; // record n at n - 1
    std::vector<Saved_Interrupt> interrupts{};
    // The banks, parents before their children (the prime bank is not among them: it is the
    // prime bank of every kernel), and the bank each process runs in (process ref, bank ref).
    // An entry written before banks were saved has none: its bank caps name the process whose
    // bank they are (banks_saved false).
    bool banks_saved = false;
    std::vector<Saved_Bank> banks{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> process_banks{};
};

// Where an entry's pages go as they are made, in order.
class Page_Sink {
  public:
    virtual bool Put(std::span<const std::uint8_t, Page_Size> page) = 0;

  protected:
    ~Page_Sink() = default;
};

// Where an entry's pages are read from (pages count from 1).
class Page_Source {
  public:
    virtual std::uint64_t Pages() = 0;
    virtual bool Get(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) = 0;
    // Consecutive pages from page on, as many as into holds (whole pages).
    virtual bool Get_Run(std::uint64_t page, std::span<std::uint8_t> into) {
        for (std::size_t at = 0; at + Page_Size <= into.size(); at += Page_Size)
            if (!Get(page++, std::span<std::uint8_t, Page_Size>(into.data() + at, Page_Size)))
                return false;
        return into.size() % Page_Size == 0;
    }
    // Where the entry's page lies among the log's pages, when the source knows.
    virtual std::optional<std::uint64_t> Log_Page(std::uint64_t) { return std::nullopt; }
    // A source that leaves the processes' pages where they lie in the log checks a run of them
    // instead, and adds each one's digest (Saved_Memory::digests); false when one fails.
    virtual bool Leaves_Pages() const { return false; }
    virtual bool Check_Run(std::uint64_t, std::uint64_t, std::vector<std::uint64_t>&) {
        return false;
    }

  protected:
    ~Page_Source() = default;
};

// Where the saved pages of a process whose memory holds no bytes (Saved_Memory::bytes empty,
// pages named) lie while its entry is written: read once from the process while it waited, and
// kept there, Page_Size each in the order of the pages, until the entry is on the disk. Empty
// when they are not all there.
class Page_Reader {
  public:
    virtual std::span<const std::uint8_t> Kept(const Saved_Process& process) = 0;
    // Every process's pages are in the entry: the processes may go on.
    virtual void Done() {}

  protected:
    ~Page_Reader() = default;
};

// Writes the system as one entry's pages; false when the sink refused a page or the reader
// does not keep a process's pages.
bool Write_Entry(const Saved_System& system, Page_Sink& sink, Page_Reader* reader = nullptr);

// Reads an entry back; nullopt with the reason when it is not an entry this kernel wrote or a
// word of it is out of range.
std::optional<Saved_System> Read_Entry(Page_Source& source, std::string& why);
// The checkpoint id of an entry (its first stream page), without reading the rest.
std::optional<std::uint64_t> Entry_Id(Page_Source& source);

// The derivation records of count words in pages (the words after them zeros): empty with the
// records when each is one the kernel can have written, else what is wrong with the first that
// is not.
std::string Read_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages,
                             std::vector<Saved_Derivation>& records);
// The pages of the records.
std::vector<Page> Derivation_Pages(const std::vector<Saved_Derivation>& records);

// The process's "PROCESS1" page and cap pages as the entry holds them (restore hands them to the
// kernel with each process restore).
std::vector<Page> Process_Pages(const Saved_Process& process, const Saved_System& system);
// The system's nodes by ref (the last one of a ref counts), for the pages of many processes.
using Node_Index = std::vector<std::pair<std::uint32_t, const Saved_Node*>>;
Node_Index Index_Nodes(const Saved_System& system);
std::vector<Page> Process_Pages(const Saved_Process& process, const Node_Index& nodes);

// Completes the newer system's memory with the older one's pages (the entry it was taken
// against): each process's pages that the newer entry did not save, inside its ranges now, from
// the older entry's process of the same object id. The older system's pages may be taken.
void Complete_From(Saved_System& newer, Saved_System& older);

// What the next checkpoint is taken against: the digests of every page a checkpoint saved (or a
// restore put back) that is not all zeros, by process object id and page, and the pages of each
// region by its key.
struct Page_Digests {
    std::uint64_t checkpoint_id = 0;
    std::map<std::uint64_t, std::unordered_map<std::uint32_t, std::uint64_t>> processes{};
    std::map<std::uint32_t, std::set<std::uint32_t>> regions{};
};
// A digest of a page's bytes under a key of the kernel's (pages that differ have different
// digests but for a chance of about 2^-64).
std::uint64_t Digest(const std::uint8_t* page, std::uint64_t key);
bool All_Zero(const std::uint8_t* page);
// The digest, in the same pass as the look for a word that is not zero: none for a page of zeros.
std::optional<std::uint64_t> Digest_Unless_Zero(const std::uint8_t* page, std::uint64_t key);
// Room for that many pages in bytes, made once: large room is asked for in huge pages, so that
// filling it costs a few hundred faults instead of one a page.
void Reserve_Pages(std::vector<std::uint8_t>& bytes, std::size_t pages);

} // namespace Vorn::Host_Kernel::Checkpoint_Tables
