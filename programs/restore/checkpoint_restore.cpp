// The restore of a checkpoint through the kernel's and the servers' restore caps.
#include "programs/restore/checkpoint_restore.hpp"

#include <algorithm>

namespace Restore::Checkpoint_Restore {

namespace {

using Log::Page;
using Log::Page_Size;
using Log::Word;
using Log::Word_64;

// The process page and its cap pages, sent in one call; the derivation record pages.
std::array<std::uint8_t, Page_Size*(1 + Max_Cap_Pages)> process_pages{};
std::array<std::uint8_t, Page_Size * Max_Derivation_Pages> derivation_pages{};
// The records of one window of page batches.
std::array<Saved_Page, Max_Cap_Page_Records> window{};
// A data page read while the batches' header pages are walked.
Page data_page{};
// The saved pages read to be handed over, in runs of one call each.
std::array<std::uint8_t, Page_Size * Max_Run_Pages> run_pages{};

// Byte positions within the process page. Divided by 4 they give word numbers: the control word is
// word 72, and the record's last two words, the buffer's address and length, are words 90 and 91.
constexpr std::size_t Invocation_Record_Offset = 288;
constexpr std::size_t Invocation_Record_Size = 80;
constexpr std::uint32_t Send_Buffer_Flag = 1u << 1;

// The restored process with an id, by binary search over the table's ids sorted.
struct Id_Index {
    // The sort key. Arrays of these are sorted by Id, because the lookups use std::lower_bound;
    // Index leads back to the row in table_, which keeps the order of the kernel's records.
    std::uint64_t Id = 0;
    std::uint32_t Index = 0;
};

// A memory process of an entry: its number there and its id.
struct Number_Id {
    // The number by which the entry's saved-page records name a process. The arrays are built anew
    // for each entry, and the id is what ties a number to a row of table_.
    std::uint32_t Number = 0;
    std::uint64_t Id = 0;
};

// Starts a message and leaves the line open; the caller adds the rest and ends the line.
void Put_Name(Console::Writer& console, const Restored_Process& process) {
    console.Put("restore: ");
    console.Put_Outside(process.Name_Text());
}

} // namespace

// Cuts blanks and NULs off the end only, so those inside the name stay; a name of nothing else
// gives an empty text. The view points into this process's own Name and is good only as long as
// the process is.
std::string_view Restored_Process::Name_Text() const {
    std::size_t length = Name.size();
    while (length > 0 && (Name[length - 1] == ' ' || Name[length - 1] == '\0'))
        --length;
    return {Name.data(), length};
}

// Walks the batches in [First, Past_Last) and gives their records to the receiver a window at a
// time. Each batch is passed over twice: once to count its headers and data pages, since the data
// starts only after the last header, and once to decode the records. The window is shared by the
// whole file, so a receiver must not call this function again from Found, and must not keep the
// span after Found returns.
bool Read_Cap_Pages(Log::Reader& reader, std::uint64_t entry, Log::Pages batches, Log::Page& buffer,
                    Page_Receiver& receiver) {
    // Not reset between batches, so one window can hold records of several. That works because
    // Data is a page number within the entry and not within the batch.
    std::size_t filled = 0;
    std::uint64_t at = batches.First;
    while (at < batches.Past_Last) {
        // The batch's header pages, up to the one marked last; its data pages follow them.
        std::uint64_t headers = 0;
        std::uint64_t data_pages = 0;
        for (bool last = false; !last; ++headers) {
            if (at + headers >= batches.Past_Last ||
                !reader.Read_Page(entry, at + headers, buffer) ||
                Log::Tag_Of(buffer) != Log::Checkpoint_Header_Tag ||
                Word(buffer, 3) > Log::Max_Checkpoint_Records)
                return false;
            // Word 3 is the header's record count, and each record owns one data page.
            data_pages += Word(buffer, 3);
            // Bit 0 of word 2 marks the batch's last header. A batch without such a mark ends in
            // the range check above and makes the walk fail.
            last = (Word(buffer, 2) & 1) != 0;
        }
        const std::uint64_t data = at + headers;
        // The subtraction cannot wrap: each header was checked to lie before Past_Last, so data is
        // at most Past_Last.
        if (data_pages > batches.Past_Last - data)
            return false;
        // Runs on across the batch's headers. With headers at pages 10 and 11 the data starts at
        // page 12; if the first header has 3 records, the second header's first record gets data
        // page 15.
        std::uint64_t index = 0;
        for (std::uint64_t h = 0; h < headers; ++h) {
            if (!reader.Read_Page(entry, at + h, buffer))
                return false;
            const std::uint32_t records = Word(buffer, 3);
            for (std::uint32_t r = 0; r < records; ++r) {
                // Records of 5 bytes follow a 16-byte head, so record 3 starts at byte 31. Two
                // bytes hold the process number and 20 bits the page number, both low byte first:
                // 05 00 34 12 01 is process 5, page 0x11234. The high four bits of the fifth byte
                // are left out.
                const std::size_t byte = 16 + std::size_t{r} * 5;
                Saved_Page& saved = window[filled++];
                saved.Process = static_cast<std::uint16_t>(buffer[byte] | buffer[byte + 1] << 8);
                saved.Page = static_cast<std::uint32_t>(buffer[byte + 2]) |
                             static_cast<std::uint32_t>(buffer[byte + 3]) << 8 |
                             static_cast<std::uint32_t>(buffer[byte + 4] & 0x0F) << 16;
                saved.Data = data + index++;
                // A full window is handed on before the next record, so none is ever dropped.
                if (filled == window.size()) {
                    if (!receiver.Found(std::span<const Saved_Page>(window.data(), filled)))
                        return false;
                    filled = 0;
                    // The receiver ran in between and may have used the buffer for something else,
                    // so the header is fetched again before the next record is decoded. The record
                    // count was copied out before and still holds.
                    if (!reader.Read_Page(entry, at + h, buffer))
                        return false;
                }
            }
        }
        at = data + data_pages;
    }
    // Hands on the last, partly filled window. With no records at all the receiver is not called
    // and the result is True.
    return filled == 0 || receiver.Found(std::span<const Saved_Page>(window.data(), filled));
}

// Hands the run over page by page through Restore_Page and stops at the first refusal; the pages
// before it have been handed over by then. Each page is copied through data_page, so a caller
// loses whatever it had there. Bytes past the last whole page are ignored.
bool Restore_Caps::Restore_Pages(std::uint32_t number, std::uint32_t first_page,
                                 std::span<const std::uint8_t> pages) {
    for (std::size_t at = 0; at + Page_Size <= pages.size(); at += Page_Size) {
        std::copy_n(pages.begin() + static_cast<std::ptrdiff_t>(at), Page_Size, data_page.begin());
        if (!Restore_Page(number, first_page + static_cast<std::uint32_t>(at / Page_Size),
                          data_page))
            return false;
    }
    return true;
}

// The result is False whatever the text, so a caller can print and give up in one return
// statement.
bool Restorer::Fail(std::string_view text) {
    console_.Put_Line(text);
    return false;
}

// The first storage page holds the region count in word 6; the pages after it hold the regions,
// 128 to a page and 8 words each. Region 130 is therefore in the second record page
// (Storage_Tables + 2) at word 16.
bool Restorer::Restore_Regions(std::uint64_t entry, const Log::Tables& tables) {
    Page& page = data_page;
    if (!Read(entry, tables.Storage_Tables, page) || Log::Tag_Of(page) != Log::Storage_Tables_Tag)
        return Fail("restore: cannot read the storage tables");
    const std::uint32_t regions = Word(page, 6);
    // The record pages must fit behind the head page: 129 regions take 2 of them, so Storage_Pages
    // has to be at least 3. The limit of 65535 is tested first, which keeps the addition of 127
    // from wrapping.
    if (regions > 65535 || (regions + 127) / 128 >= tables.Storage_Pages)
        return Fail("restore: cannot read the storage tables");
    for (std::uint32_t r = 0; r < regions; ++r) {
        // Loads the next record page at each multiple of 128. The first load overwrites the head
        // page, which is why the count was copied out before the loop.
        if (r % 128 == 0 && !Read(entry, tables.Storage_Tables + 1 + r / 128, page))
            return Fail("restore: cannot read the storage tables");
        const std::size_t word = (r % 128) * 8;
        if (!caps_.Restore_Region(Word(page, word), Word_64(page, word + 2),
                                  Word_64(page, word + 4), Word(page, word + 1)))
            return Fail("restore: the store cannot restore a region");
    }
    console_.Put("restore: regions: ");
    console_.Put_Image(std::uint64_t{regions});
    console_.New_Line();
    return true;
}

// Passes on the whole range of kernel table pages, the head page included, under numbers that
// start at 1. The pages go through data_page, so the head page kept in kernel_tables_ stays intact
// for the later steps.
bool Restorer::Restore_Kernel_Pages(std::uint64_t entry, const Log::Tables& tables) {
    for (std::uint64_t n = 1; n <= tables.Kernel_Pages; ++n) {
        if (!Read(entry, tables.Kernel_Tables + n - 1, data_page))
            return Fail("restore: cannot read the kernel's tables");
        if (!caps_.Take_Table_Page(static_cast<std::uint32_t>(n), data_page))
            return Fail("restore: the store cannot take the kernel's tables");
    }
    return true;
}

// Word 8 of the head page counts the derivation record pages, which follow directly after it. They
// are gathered in one buffer because the kernel gets them in a single call together with word 9; a
// count of 0 makes no call and succeeds.
bool Restorer::Restore_Derivations(std::uint64_t entry, const Log::Tables& tables) {
    const std::uint32_t pages = Word(kernel_tables_, 8);
    if (pages > Max_Derivation_Pages)
        return Fail("restore: too many derivation record pages");
    if (pages == 0)
        return true;
    for (std::uint32_t p = 0; p < pages; ++p) {
        Page& into = *reinterpret_cast<Page*>(derivation_pages.data() + p * Page_Size);
        // Page 0 of the kernel's tables is the head page, so record page p is page 1 + p and has
        // to lie below Kernel_Pages.
        if (1 + p >= tables.Kernel_Pages || !Read(entry, tables.Kernel_Tables + 1 + p, into))
            return Fail("restore: cannot read the derivation records");
    }
    if (!caps_.Restore_Derivations(
            Word(kernel_tables_, 9),
            std::span<const std::uint8_t>(derivation_pages.data(), pages * Page_Size)))
        return Fail("restore: the kernel cannot restore the derivation records");
    return true;
}

// Reads one process page and its cap pages per process, hands them to the kernel in one call and
// fills the process's row in table_. It needs kernel_tables_ loaded and table_ allocated with
// count_ rows. The later steps rely on the id, the restored cap and the buffer range set here.
bool Restorer::Restore_Each_Process(std::uint64_t entry, const Log::Tables& tables) {
    const std::uint64_t end = tables.Kernel_Tables + tables.Kernel_Pages;
    // The process records start after the head page and the derivation pages: with Kernel_Tables
    // at 100 and 2 derivation pages, the first record is page 103.
    std::uint64_t at = tables.Kernel_Tables + 1 + Word(kernel_tables_, 8);
    const std::uint64_t value = Word_64(kernel_tables_, 6);
    // Shows the position counted from 1, so index 0 of 5 processes reads "1 of 5".
    const auto put_of = [&](std::size_t i) {
        console_.Put_Image(std::uint64_t{i + 1});
        console_.Put(" of ");
        console_.Put_Image(std::uint64_t{count_});
    };
    for (std::size_t i = 0; i < count_; ++i) {
        Page& page = *reinterpret_cast<Page*>(process_pages.data());
        if (at >= end || !Read(entry, at, page) || Log::Tag_Of(page) != Log::Process_Tag) {
            console_.Put("restore: cannot read process record ");
            put_of(i);
            console_.New_Line();
            return false;
        }
        Restored_Process& process = table_[i];
        // The row is bare heap memory until here. Resetting it gives the fields that are set only
        // under a condition, such as Has_Memory and the buffer range, their defaults.
        process = Restored_Process{};
        process.Id = Word_64(page, 2);
        std::copy(page.begin() + 16, page.begin() + 32, process.Name.begin());
        const std::uint32_t cap_pages = Word(page, 16);
        // Has to come before the cap pages are read: process_pages has room for the process page
        // and Max_Cap_Pages more.
        if (cap_pages > Max_Cap_Pages) {
            Put_Name(console_, process);
            console_.Put(": ");
            console_.Put_Image(std::uint64_t{Word(page, 15)});
            console_.Put(" caps in ");
            console_.Put_Image(std::uint64_t{cap_pages});
            console_.Put_Line(" pages; restore reads at most 1428, in 7 pages");
            return false;
        }
        // The buffer the saved invocation record sends, by the pages it covers.
        const std::size_t record = Invocation_Record_Offset;
        const std::uint32_t control = Word(page, record / 4);
        const std::uint32_t address = Word(page, (record + Invocation_Record_Size - 8) / 4);
        const std::uint32_t length = Word(page, (record + Invocation_Record_Size - 4) / 4);
        // Without the flag, or with a length of 0, the process keeps the default buffer range. The
        // test for 0 also keeps the "- 1" below from wrapping when the address is 0.
        if ((control & Send_Buffer_Flag) != 0 && length != 0) {
            // The sum is taken in 64 bits, so a buffer that ends at the top of the 32-bit range
            // does not wrap. With 4096-byte pages, address 0x1FF0 and length 0x20 end in page 2
            // and start in page 1, which makes 2 pages although the buffer is only 32 bytes long.
            const std::uint64_t last = (std::uint64_t{address} + length - 1) / Page_Size;
            process.Buffer_First_Page = address / static_cast<std::uint32_t>(Page_Size);
            // Pages past Max_Buffer_Pages are not counted as buffer pages; they are handed over in
            // runs like other saved pages.
            process.Buffer_Pages = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(last - process.Buffer_First_Page + 1, Max_Buffer_Pages));
        }
        // Cap page j goes into slot 1 + j, directly behind the process page, so that the call
        // below can send one unbroken span.
        for (std::uint32_t j = 0; j < cap_pages; ++j) {
            Page& caps = *reinterpret_cast<Page*>(process_pages.data() + (1 + j) * Page_Size);
            if (at + 1 + j >= end || !Read(entry, at + 1 + j, caps)) {
                Put_Name(console_, process);
                console_.Put(": cannot read cap page ");
                console_.Put_Image(std::uint64_t{j + 1});
                console_.Put(" of ");
                console_.Put_Image(std::uint64_t{cap_pages});
                console_.New_Line();
                return false;
            }
        }
        Cap restored = 0;
        if (!caps_.Restore_Process(
                value,
                std::span<const std::uint8_t>(process_pages.data(), (1 + cap_pages) * Page_Size),
                restored)) {
            Put_Name(console_, process);
            console_.Put_Line(": the kernel cannot restore it");
            return false;
        }
        process.Process = restored;
        // Steps over this process's page and cap pages; the records vary in length, so the next
        // one can be found only from here.
        at += 1 + cap_pages;
    }
    return true;
}

// Gives each restored process its memory side back: the process under its number, then its
// segments. Records are matched to table_ by id, since the two tables need not be in the same
// order. The id array stays allocated on return; Restore_Processes releases it through its mark.
bool Restorer::Restore_Memory_Processes(std::uint64_t entry, const Log::Tables& tables) {
    Page& page = data_page;
    if (!Read(entry, tables.Memory_Tables, page) || Log::Tag_Of(page) != Log::Memory_Tables_Tag)
        return Fail("restore: cannot read the checkpoint's tables");
    const std::uint32_t count = Word(page, 4);
    // The restored processes by id.
    auto* ids = static_cast<Id_Index*>(heap_.Allocate(sizeof(Id_Index) * (count_ + 1)));
    if (ids == nullptr)
        return Fail("restore: no room in the heap for the checkpoint's processes");
    for (std::size_t i = 0; i < count_; ++i)
        ids[i] = {table_[i].Id, static_cast<std::uint32_t>(i)};
    std::sort(ids, ids + count_, [](const Id_Index& a, const Id_Index& b) { return a.Id < b.Id; });
    for (std::uint32_t m = 1; m <= count; ++m) {
        // Page 0 of the memory tables is the head page, so record m is page m and m has to stay
        // below Memory_Pages.
        if (m >= tables.Memory_Pages || !Read(entry, tables.Memory_Tables + m, page) ||
            Log::Tag_Of(page) != Log::Memory_Process_Tag) {
            console_.Put("restore: cannot read memory process record ");
            console_.Put_Image(std::uint64_t{m});
            console_.Put(" of ");
            console_.Put_Image(std::uint64_t{count});
            console_.New_Line();
            return false;
        }
        const std::uint64_t id = Word_64(page, 2);
        const Id_Index* found = std::lower_bound(
            ids, ids + count_, id, [](const Id_Index& a, std::uint64_t b) { return a.Id < b; });
        if (found == ids + count_ || found->Id != id)
            continue; // a memory process of no restored process
        Restored_Process& process = table_[found->Index];
        const std::uint32_t number = Word(page, 4);
        if (!caps_.Restore_Memory_Process(process.Process, number, Word(page, 5))) {
            Put_Name(console_, process);
            console_.Put_Line(": mem cannot restore it");
            return false;
        }
        // Number and flag together let the later steps find this process: saved pages are handed
        // over under the number, and a process without the flag is passed over.
        process.Memory = number;
        process.Has_Memory = 1;
        // Segments are 10 words each from word 8 on, so segment 2 starts at word 28. The limit
        // keeps a wrong count from leading the reads below past the segments a record can hold.
        const std::uint32_t segments = std::min(Word(page, 6), Log::Max_Segments);
        for (std::uint32_t s = 0; s < segments; ++s) {
            Segment segment;
            for (std::size_t w = 0; w < segment.Words.size(); ++w)
                segment.Words[w] = Word(page, 8 + std::size_t{s} * 10 + w);
            // 0 stands for no region. A segment without one is restored with 0, while a region
            // that was named but not found refuses the segment.
            Cap region = 0;
            bool ok = true;
            if (segment.Has_Region()) {
                region = caps_.Find_Region(segment.Region_First(), segment.Region_Last());
                ok = region != 0;
            }
            ok = ok && caps_.Restore_Segment(number, segment, region);
            // The region cap is needed only for the call above and is released whether or not that
            // call succeeded, hence before ok is tested.
            if (region != 0)
                caps_.Release(region);
            if (!ok) {
                Put_Name(console_, process);
                console_.Put(": mem refused its segment of pages ");
                console_.Put_Hex(segment.Words[0]);
                console_.Put(" .. ");
                console_.Put_Hex(segment.Words[1]);
                console_.New_Line();
                return false;
            }
        }
    }
    return true;
}

// The saved pages of one entry: each one of a restored process with memory goes to the memory
// side at once, except the pages of a process's invocation buffer, whose latest contents are
// only noted here and handed over at the end. The contents are read into one buffer, as many
// as lie within its room from the first page wanted, and handed over from there in runs (pages
// of one process that follow one another, their contents too).
class Entry_Pages final : public Page_Receiver {
  public:
    // Both arrays have to be sorted already, numbers by Number and ids by Id, and have to outlive
    // this object, which keeps only the pointers.
    Entry_Pages(Restorer& restorer, std::uint64_t entry, const Number_Id* numbers,
                std::size_t number_count, const Id_Index* ids)
        : r_(restorer), entry_(entry), numbers_(numbers), number_count_(number_count), ids_(ids) {}

    // Sorts out one window of records. Pages 10, 11 and 12 of one process with contents at 40 to
    // 42, then its page 20 with contents at 43, take one read of four pages (given that much room)
    // but two calls: page 20 does not follow page 12, so the first three go over as a run and the
    // last as another.
    bool Found(std::span<const Saved_Page> saved) override {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const Saved_Page& page = saved[i];
            Restored_Process* process = Process_Of(page);
            if (process == nullptr)
                continue;
            if (Is_Buffer_Page(*process, page)) {
                // The process's notes lie together from Notes on, one for each buffer page. A
                // later entry overwrites the note of an earlier one, so what is left after the
                // walk is the latest contents.
                Restorer::Note& note =
                    r_.notes_[process->Notes + (page.Page - process->Buffer_First_Page)];
                note = {entry_, page.Data};
                continue;
            }
            // The page joins the run when it is the next page of the run's process and its
            // contents follow the run's in the buffer.
            const bool read = page.Data >= read_first_ && page.Data - read_first_ < read_count_;
            // A run is handed over before anything that would spoil it. Most of all, a page that
            // is not in the buffer forces this, because the read below overwrites run_pages, where
            // the run's contents still lie.
            if (run_count_ != 0 &&
                (!read || run_process_ != process || run_count_ == Max_Run_Pages ||
                 page.Page != run_first_ + run_count_ || page.Data != run_data_ + run_count_))
                if (!Hand_Over_Run())
                    return false;
            if (!read && !Read_From(saved, i)) {
                failed_ = true;
                return r_.Fail("restore: cannot read the pages of an entry");
            }
            if (run_count_ == 0) {
                run_process_ = process;
                run_first_ = page.Page;
                run_data_ = page.Data;
            }
            ++run_count_;
        }
        // No run stays open between calls, so the caller has nothing to finish after the last
        // window.
        return Hand_Over_Run();
    }
    // The receiver refused, with its message.
    bool Failed() const { return failed_; }

  private:
    // The restored process with memory whose page it is; null when there is none.
    Restored_Process* Process_Of(const Saved_Page& page) const {
        // Two steps: the number leads to an id by this entry's own table, and the id to the row of
        // the process being restored. The number alone would not do, since the table of numbers
        // belongs to one entry.
        const Number_Id* number =
            std::lower_bound(numbers_, numbers_ + number_count_, std::uint32_t{page.Process},
                             [](const Number_Id& a, std::uint32_t b) { return a.Number < b; });
        if (number == numbers_ + number_count_ || number->Number != page.Process)
            return nullptr;
        const Id_Index* found =
            std::lower_bound(ids_, ids_ + r_.count_, number->Id,
                             [](const Id_Index& a, std::uint64_t b) { return a.Id < b; });
        if (found == ids_ + r_.count_ || found->Id != number->Id)
            return nullptr; // a process that is not in the chosen checkpoint
        Restored_Process& process = r_.table_[found->Index];
        return process.Has_Memory != 0 ? &process : nullptr;
    }
    static bool Is_Buffer_Page(const Restored_Process& process, const Saved_Page& page) {
        // The first test keeps the subtraction from wrapping for pages below the buffer. With
        // Buffer_Pages 0 the second is false for every page.
        return page.Page >= process.Buffer_First_Page &&
               page.Page - process.Buffer_First_Page < process.Buffer_Pages;
    }
    // The contents from record i's on, up to the last page handed over that the buffer's room
    // reaches (records lie in the order of their contents). False when not even the first
    // could be read.
    bool Read_From(std::span<const Saved_Page> saved, std::size_t i) {
        const std::uint64_t first = saved[i].Data;
        std::uint64_t last = first;
        // Only wanted pages move the end. With contents at 40 to 43 of which 40 and 42 are wanted,
        // 40 to 42 are read: the unwanted 41 comes along, the trailing 43 does not. The distance
        // from the first page stays below Max_Run_Pages, so the read fits run_pages.
        for (std::size_t j = i + 1;
             j < saved.size() && saved[j].Data > last && saved[j].Data - first < Max_Run_Pages;
             ++j) {
            const Restored_Process* process = Process_Of(saved[j]);
            if (process != nullptr && !Is_Buffer_Page(*process, saved[j]))
                last = saved[j].Data;
        }
        read_first_ = first;
        // Fewer pages than asked for is no failure: a record past read_count_ counts as not read
        // and starts another read when its turn comes.
        read_count_ = r_.reader_.Read_Pages(
            entry_, first, std::span(run_pages).first((last - first + 1) * Page_Size));
        return read_count_ != 0;
    }
    bool Hand_Over_Run() {
        if (run_count_ == 0)
            return true;
        Restored_Process& process = *run_process_;
        const std::size_t count = run_count_;
        // The count is copied and the run closed first, so the next page starts a new run whatever
        // the call below returns.
        run_count_ = 0;
        const auto pages = std::span(run_pages).subspan(
            static_cast<std::size_t>(run_data_ - read_first_) * Page_Size, count * Page_Size);
        if (!r_.caps_.Restore_Pages(process.Memory, run_first_, pages)) {
            Put_Name(r_.console_, process);
            r_.console_.Put_Line(": mem refused a saved page");
            failed_ = true;
            return false;
        }
        // Counts pages handed over, not different pages: a page saved in two entries counts twice.
        // Hand_Noted_Pages passes the total to Count_Pages.
        process.Pages += static_cast<std::uint32_t>(count);
        r_.pages_ += count;
        return true;
    }

    Restorer& r_;
    bool failed_ = false;
    // The pages of the entry in run_pages.
    std::uint64_t read_first_ = 0;
    // 0 makes the first wanted record count as not read, which brings about the first read.
    std::uint64_t read_count_ = 0;
    Restored_Process* run_process_ = nullptr;
    std::uint32_t run_first_ = 0;
    std::uint64_t run_data_ = 0;
    std::size_t run_count_ = 0;
    std::uint64_t entry_;
    const Number_Id* numbers_;
    std::size_t number_count_;
    const Id_Index* ids_;
};

// Walks the log from its first entry up to and including the chosen one, so contents from a later
// entry are handed over after, and replace the notes of, those from an earlier one. Entries after
// the chosen one are not looked at.
bool Restorer::Collect_Saved_Pages(std::uint64_t chosen) {
    Log::Scanner scanner(reader_, heap_, console_);
    Page& page = data_page;
    // The restored processes by id, for the whole walk.
    auto* ids = static_cast<Id_Index*>(heap_.Allocate(sizeof(Id_Index) * (count_ + 1)));
    if (ids == nullptr)
        return Fail("restore: no room in the heap for the checkpoint's processes");
    for (std::size_t i = 0; i < count_; ++i)
        ids[i] = {table_[i].Id, static_cast<std::uint32_t>(i)};
    std::sort(ids, ids + count_, [](const Id_Index& a, const Id_Index& b) { return a.Id < b.Id; });

    std::uint32_t walked = 0;
    for (std::uint64_t entry = reader_.First_Entry(); entry != 0 && walked < Log::Max_Entries;
         entry = reader_.Next_Entry(entry), ++walked) {
        Log::Tables tables;
        if (scanner.Read_Tables(entry, tables) != Log::Table_Error::NONE ||
            !Read(entry, tables.Memory_Tables, page))
            return Fail("restore: cannot read the pages of an entry");
        // Both values are taken out now, because the record pages read below go into the same
        // buffer.
        const std::uint32_t count = Word(page, 4);
        const bool shared = (Word(page, 5) & 1) != 0;
        if (count >= 65536)
            return Fail("restore: an entry has too many of the memory server's processes");
        // The array of numbers is needed for this entry only. Releasing to this mark at the end of
        // each round keeps the heap from growing with the length of the log, while ids, allocated
        // before it, stays.
        const std::size_t mark = heap_.Mark();
        auto* numbers = static_cast<Number_Id*>(heap_.Allocate(sizeof(Number_Id) * (count + 1)));
        if (numbers == nullptr)
            return Fail("restore: no room in the heap for an entry's processes");
        for (std::uint32_t m = 0; m < count; ++m) {
            if (1 + m >= tables.Memory_Pages || !Read(entry, tables.Memory_Tables + 1 + m, page) ||
                Log::Tag_Of(page) != Log::Memory_Process_Tag)
                return Fail("restore: cannot read the pages of an entry");
            numbers[m] = {Word(page, 4), Word_64(page, 2)};
        }
        std::sort(numbers, numbers + count,
                  [](const Number_Id& a, const Number_Id& b) { return a.Number < b.Number; });
        Entry_Pages pages(*this, entry, numbers, count, ids);
        Log::Page headers{};
        if (!Read_Cap_Pages(reader_, entry, tables.Memory_Batches, headers, pages))
            return pages.Failed() ? false : Fail("restore: cannot read the pages of an entry");

        // The shared pages: groups of header pages, each followed by its saved pages.
        if (shared) {
            // The shared part begins right after the memory tables. Entry_Pages is itself the
            // number of a page that may be read, hence the <= in the loop and the + 1 in the room
            // check.
            std::uint64_t at = tables.Memory_Tables + tables.Memory_Pages;
            const std::uint64_t entry_pages = tables.Entry_Pages;
            while (at <= entry_pages) {
                std::uint64_t headers_in_group = 0;
                std::uint64_t saved = 0;
                for (bool last = false; !last; ++headers_in_group) {
                    if (at + headers_in_group > entry_pages ||
                        !Read(entry, at + headers_in_group, page) ||
                        Log::Tag_Of(page) != Log::Shared_Pages_Tag ||
                        Word(page, 3) > Log::Max_Shared_Records)
                        return Fail("restore: cannot read the pages of an entry");
                    // Only records of kind 1 have a saved page, so only these are counted. The
                    // second pass advances data for the same records and so ends exactly at the
                    // next group.
                    for (std::uint32_t r = 0; r < Word(page, 3); ++r)
                        saved += Word(page, 4 + std::size_t{r} * 3 + 2) == 1 ? 1 : 0;
                    last = (Word(page, 2) & 1) != 0;
                }
                std::uint64_t data = at + headers_in_group;
                // With Entry_Pages 50 and data at 48 there is room for 3 pages: 48, 49 and 50.
                if (saved > entry_pages + 1 - data)
                    return Fail("restore: cannot read the pages of an entry");
                for (std::uint64_t h = 0; h < headers_in_group; ++h) {
                    if (!Read(entry, at + h, page))
                        return Fail("restore: cannot read the pages of an entry");
                    for (std::uint32_t r = 0; r < Word(page, 3); ++r) {
                        const std::size_t word = 4 + std::size_t{r} * 3;
                        const std::uint64_t id = Word_64(page, word);
                        const std::uint32_t kind = Word(page, word + 2);
                        Shared_Note* note =
                            std::find_if(shared_.begin(), shared_.begin() + shared_count_,
                                         [id](const Shared_Note& n) { return n.Id == id; });
                        const bool known = note != shared_.begin() + shared_count_;
                        // Kind 2 drops what an earlier record noted for the id; the last note
                        // moves into the gap, so the array has no order until Hand_Noted_Pages
                        // sorts it. For an id without a note nothing happens.
                        if (kind == 2 && known) {
                            *note = shared_[--shared_count_];
                        } else if (kind == 1) {
                            if (!known) {
                                // Only an id not yet noted needs room; a known one reuses its
                                // place even when the array is full.
                                if (shared_count_ == shared_.size())
                                    return Fail(
                                        "restore: more than 4096 saved shared pages to restore");
                                note = &shared_[shared_count_++];
                                note->Id = id;
                            }
                            note->Where = {entry, data++};
                        }
                    }
                }
                at = data;
            }
        }
        heap_.Release(mark);
        if (entry == chosen)
            return true;
    }
    // Reached when the log ended, or Max_Entries were walked, before the chosen entry came up.
    return Fail("restore: cannot read the pages of an entry");
}

// Hands over what the walk only noted: the shared pages, then each process's buffer pages, and
// last has each process's page count checked. It has to follow Collect_Saved_Pages, since a note
// is final only once the chosen entry has been walked.
bool Restorer::Hand_Noted_Pages() {
    Page& page = data_page;
    // In the order they lie in the log, so that pages that follow one another are read together.
    std::sort(shared_.begin(), shared_.begin() + static_cast<std::ptrdiff_t>(shared_count_),
              [](const Shared_Note& a, const Shared_Note& b) {
                  return a.Where.Entry != b.Where.Entry ? a.Where.Entry < b.Where.Entry
                                                        : a.Where.Page < b.Where.Page;
              });
    for (std::size_t s = 0; s < shared_count_; ++s) {
        if (!Read(shared_[s].Where.Entry, shared_[s].Where.Page, page))
            return Fail("restore: cannot read a saved shared page");
        if (!caps_.Restore_Shared_Page(shared_[s].Id, page))
            return Fail("restore: mem refused a saved shared page");
        ++shared_pages_;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        Restored_Process& process = table_[i];
        if (process.Has_Memory == 0)
            continue;
        for (std::uint32_t k = 0; k < process.Buffer_Pages; ++k) {
            const Note& note = notes_[process.Notes + k];
            // Entry 0 is the mark of a note never set: Restore_Processes clears the notes, and the
            // log's walk uses 0 for "no entry". No saved page was found for this buffer page, so
            // there is nothing to hand over.
            if (note.Entry == 0)
                continue;
            if (!Read(note.Entry, note.Page, page))
                return Fail("restore: cannot read a saved page");
            if (!caps_.Restore_Page(process.Memory, process.Buffer_First_Page + k, page)) {
                Put_Name(console_, process);
                console_.Put_Line(": mem refused a saved page");
                return false;
            }
            ++process.Pages;
            ++buffer_pages_;
        }
        // Asked for each process with memory, also one without saved pages, and only after its
        // buffer pages, because Pages includes them.
        if (!caps_.Count_Pages(process.Memory, process.Pages)) {
            Put_Name(console_, process);
            console_.Put_Line(": mem does not have all its saved pages");
            return false;
        }
    }
    return true;
}

// The interrupts lie in the kernel's head page, 4 words each from word 10 on, so interrupt 2
// starts at word 18. Restore_Processes has checked the count before. A refusal is reported and the
// others are still tried; it does not make the restore fail.
void Restorer::Restore_Interrupts() {
    const std::uint32_t count = Word(kernel_tables_, 5);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t word = 10 + std::size_t{i} * 4;
        if (caps_.Restore_Interrupt(Word(kernel_tables_, word), Word_64(kernel_tables_, word + 2),
                                    Word(kernel_tables_, word + 1)))
            ++interrupts_;
        else
            console_.Put_Line("restore: the kernel cannot restore an interrupt");
    }
}

// Runs the whole restore of one checkpoint and stops at the first step that fails. The processes
// are not resumed here: that is left to Resume_Processes, which uses the table this leaves behind.
bool Restorer::Restore_Processes(std::uint64_t entry) {
    count_ = 0;
    table_ = nullptr;
    pages_ = 0;
    shared_pages_ = buffer_pages_ = interrupts_ = 0;
    shared_count_ = 0;

    Log::Tables tables;
    {
        // The scanner is given heap_, so its scope ends before the heap is reset below.
        Log::Scanner scanner(reader_, heap_, console_);
        if (scanner.Read_Tables(entry, tables) != Log::Table_Error::NONE)
            return Fail("restore: cannot read the checkpoint's tables");
    }
    if (!Read(entry, tables.Kernel_Tables, kernel_tables_) ||
        Log::Tag_Of(kernel_tables_) != Log::Kernel_Tables_Tag)
        return Fail("restore: cannot read the kernel's tables");
    const std::uint32_t processes = Word(kernel_tables_, 4);
    if (processes >= 65536)
        return Fail("restore: the checkpoint has too many processes");
    // The records hold 32 interrupts; a count past them is not trusted.
    if (Word(kernel_tables_, 5) > Max_Interrupts)
        return Fail("restore: the checkpoint has too many interrupts");
    heap_.Reset();
    table_ =
        static_cast<Restored_Process*>(heap_.Allocate(sizeof(Restored_Process) * (processes + 1)));
    if (table_ == nullptr)
        return Fail("restore: no room in the heap for the checkpoint's processes");
    // Set only once the table exists, so after an earlier failure count_ is 0 and Resume_Processes
    // touches nothing.
    count_ = processes;

    if (!Restore_Regions(entry, tables) || !Restore_Kernel_Pages(entry, tables) ||
        !Restore_Derivations(entry, tables) || !Restore_Each_Process(entry, tables))
        return false;

    // One note for each page of every invocation buffer.
    std::size_t notes = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        // Each process's notes start where the previous one's end: buffers of 2, 0 and 3 pages
        // give starts 0, 2 and 2, and 5 notes in all.
        table_[i].Notes = static_cast<std::uint32_t>(notes);
        notes += table_[i].Buffer_Pages;
    }
    notes_ = static_cast<Note*>(heap_.Allocate(sizeof(Note) * (notes + 1)));
    if (notes_ == nullptr)
        return Fail("restore: no room in the heap for the checkpoint's processes");
    std::fill(notes_, notes_ + notes, Note{});

    // Taken after table_ and notes_, so releasing to it frees the steps' working arrays but keeps
    // both of these, which are used up to the end.
    const std::size_t mark = heap_.Mark();
    if (!Restore_Memory_Processes(entry, tables))
        return false;
    heap_.Release(mark);
    if (!Collect_Saved_Pages(entry) || !Hand_Noted_Pages())
        return false;
    heap_.Release(mark);
    Restore_Interrupts();

    // The pages shown here are those handed over in runs; buffer pages are counted apart and not
    // included.
    console_.Put("restore: processes: ");
    console_.Put_Image(std::uint64_t{count_});
    console_.Put("; pages: ");
    console_.Put_Image(pages_);
    console_.Put("; shared pages: ");
    console_.Put_Image(std::uint64_t{shared_pages_});
    console_.Put("; buffer pages: ");
    console_.Put_Image(std::uint64_t{buffer_pages_});
    console_.Put("; interrupts: ");
    console_.Put_Image(std::uint64_t{interrupts_});
    console_.New_Line();
    return true;
}

// Meant for after a successful Restore_Processes and before the heap is reset, since table_ lives
// there. One process that cannot be resumed is reported and does not hold up the rest.
void Restorer::Resume_Processes() {
    for (std::size_t i = 0; i < count_; ++i) {
        if (!caps_.Resume(table_[i].Id))
            console_.Put_Line("restore: the kernel cannot resume a process");
    }
}

} // namespace Restore::Checkpoint_Restore
