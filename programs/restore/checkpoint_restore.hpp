// Restoring the checkpoint the log scan chose: the storage side gets the regions and the kernel
// table pages, the kernel the derivation records and every process with its caps, the memory
// side every memory process with its segments and saved pages (collected from the entries up to
// the chosen one, later entries over earlier ones), the kernel the interrupts; once init knows
// the outcome the kernel resumes the processes. The framing was checked by the scan; every
// count is checked again here before it is used. The caps are behind the Restore_Caps
// interface, so that the sequence runs over the real caps and over a test's model alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/restore/console.hpp"
#include "programs/restore/log.hpp"

namespace Restore::Checkpoint_Restore {

using Cap = std::uint32_t;

// A segment record of a memory process page (40 bytes: ten words).
struct Segment {
    std::array<std::uint32_t, 10> Words{};
    std::uint64_t Region_First() const { return std::uint64_t{Words[5]} << 32 | Words[4]; }
    std::uint64_t Region_Last() const { return std::uint64_t{Words[7]} << 32 | Words[6]; }
    bool Has_Region() const { return (Words[4] | Words[5] | Words[6] | Words[7]) != 0; }
};

// The most saved pages handed to the memory side in one call.
constexpr std::size_t Max_Run_Pages = 64;

// The calls of a restore; each answers False on an error reply.
class Restore_Caps {
  public:
    // The storage side (cap 11): a region record, a kernel table page, the region of a range.
    virtual bool Restore_Region(std::uint32_t word_0, std::uint64_t first, std::uint64_t last,
                                std::uint32_t word_1) = 0;
    virtual bool Take_Table_Page(std::uint32_t number, const Log::Page& page) = 0;
    // 0 when there is none.
    virtual Cap Find_Region(std::uint64_t first, std::uint64_t last) = 0;
    virtual void Release(Cap cap) = 0;
    // The kernel: derivation records (cap 13), a process from its page and cap pages (cap 8;
    // the first cap of the answer), an interrupt (cap 10), a resumption (cap 9).
    virtual bool Restore_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages) = 0;
    virtual bool Restore_Process(std::uint64_t value, std::span<const std::uint8_t> pages,
                                 Cap& process) = 0;
    virtual bool Restore_Interrupt(std::uint32_t word_a, std::uint64_t value,
                                   std::uint32_t word_b) = 0;
    virtual bool Resume(std::uint64_t process_id) = 0;
    // The memory side (cap 12), by memory process number.
    virtual bool Restore_Memory_Process(Cap process, std::uint32_t number, std::uint32_t flags) = 0;
    virtual bool Restore_Segment(std::uint32_t number, const Segment& segment, Cap region) = 0;
    virtual bool Restore_Page(std::uint32_t number, std::uint32_t page, const Log::Page& data) = 0;
    // Pages First_Page on (Max_Run_Pages at most, whole pages). This one hands them over one by
    // one; a memory side that takes several in one call does better, and may hand them over
    // without waiting for its answer: then a refusal shows in Count_Pages.
    virtual bool Restore_Pages(std::uint32_t number, std::uint32_t first_page,
                               std::span<const std::uint8_t> pages);
    // False when the memory side did not take every page handed over for the process.
    virtual bool Count_Pages(std::uint32_t number, std::uint32_t pages) = 0;
    virtual bool Restore_Shared_Page(std::uint64_t id, const Log::Page& data) = 0;

  protected:
    ~Restore_Caps() = default;
};

// One restored process, as Parts of restore after the restore read it.
struct Restored_Process {
    std::uint64_t Id = 0;
    Cap Process = 0;             // the first cap of the kernel's answer
    std::uint32_t Memory = 0;    // its memory process number (the record's 32-bit word)
    std::array<char, 16> Name{}; // padded as in the log
    std::uint32_t Buffer_First_Page = 0;
    std::uint32_t Buffer_Pages = 0; // at most 64
    // Restore's own: whether a memory process was found for it, and where its buffer pages'
    // notes start.
    std::uint32_t Has_Memory = 0;
    std::uint32_t Notes = 0;
    std::uint32_t Pages = 0; // saved pages handed to the memory side

    // The name with its trailing blanks and NULs cut.
    std::string_view Name_Text() const;
};

// The most saved shared pages one restore hands over, and the records one pass over page
// batches collects before it hands them on.
constexpr std::size_t Max_Shared_Pages = 4096;
constexpr std::size_t Max_Cap_Page_Records = 4096;
constexpr std::uint32_t Max_Cap_Pages = 7;
constexpr std::uint32_t Max_Derivation_Pages = 4;
constexpr std::uint32_t Max_Interrupts = 32;
constexpr std::uint32_t Max_Buffer_Pages = 64;

// A saved page found in a page batch: the memory process number the entry gives it, its
// 20-bit page number, and the page of the entry that holds its contents.
struct Saved_Page {
    std::uint16_t Process = 0;
    std::uint32_t Page = 0;
    std::uint64_t Data = 0;
};

// Reads the checkpoint header pages of the batches from First to Past_Last and hands each
// record to Found, in record order, in windows of at most Max_Cap_Page_Records: a batch is never
// cut short. False when a header page cannot be read or is not a checkpoint header page, or a
// batch runs past Past_Last.
class Page_Receiver {
  public:
    virtual bool Found(std::span<const Saved_Page> window) = 0;

  protected:
    ~Page_Receiver() = default;
};
bool Read_Cap_Pages(Log::Reader& reader, std::uint64_t entry, Log::Pages batches, Log::Page& buffer,
                    Page_Receiver& receiver);

class Restorer {
  public:
    Restorer(Log::Reader& reader, Log::Heap& heap, Restore_Caps& caps, Console::Writer& console)
        : reader_(reader), heap_(heap), caps_(caps), console_(console) {}

    // The whole checkpoint of the entry; False (with its message) at the first failure.
    bool Restore_Processes(std::uint64_t entry);
    // Every restored process, in table order; a failed one is reported and the next tried.
    void Resume_Processes();

    std::span<const Restored_Process> Processes() const { return {table_, count_}; }

  private:
    bool Fail(std::string_view text);
    bool Read(std::uint64_t entry, std::uint64_t page, Log::Page& into) {
        return reader_.Read_Page(entry, page, into);
    }
    bool Restore_Regions(std::uint64_t entry, const Log::Tables& tables);
    bool Restore_Kernel_Pages(std::uint64_t entry, const Log::Tables& tables);
    bool Restore_Derivations(std::uint64_t entry, const Log::Tables& tables);
    bool Restore_Each_Process(std::uint64_t entry, const Log::Tables& tables);
    bool Restore_Memory_Processes(std::uint64_t entry, const Log::Tables& tables);
    bool Collect_Saved_Pages(std::uint64_t chosen);
    bool Hand_Noted_Pages();
    void Restore_Interrupts();

    Log::Reader& reader_;
    Log::Heap& heap_;
    Restore_Caps& caps_;
    Console::Writer& console_;

    // The "KTABLES1" page of the chosen entry.
    Log::Page kernel_tables_{};
    Restored_Process* table_ = nullptr;
    std::size_t count_ = 0;

    friend class Entry_Pages;
    // Where the latest contents of each buffer page lie: (entry, page), 0 when not saved.
    struct Note {
        std::uint64_t Entry = 0;
        std::uint64_t Page = 0;
    };
    Note* notes_ = nullptr;
    // The saved shared pages: their ids and where their latest contents lie.
    struct Shared_Note {
        std::uint64_t Id = 0;
        Note Where{};
    };
    std::array<Shared_Note, Max_Shared_Pages> shared_{};
    std::size_t shared_count_ = 0;

    std::uint64_t pages_ = 0;
    std::uint32_t shared_pages_ = 0;
    std::uint32_t buffer_pages_ = 0;
    std::uint32_t interrupts_ = 0;
};

} // namespace Restore::Checkpoint_Restore
