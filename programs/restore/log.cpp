// Checking the checkpoint log's entries and choosing the one to restore.
#include "programs/restore/log.hpp"

#include <algorithm>

namespace Restore::Log {

// Reads the 32-bit word at a word index, lowest byte first, whatever the machine's own byte order:
// the bytes 01 02 00 00 give 513. The index is not checked, so the page must hold all four bytes.
std::uint32_t Word(std::span<const std::uint8_t> page, std::size_t index) {
    const std::size_t at = index * 4;
    return static_cast<std::uint32_t>(page[at]) | static_cast<std::uint32_t>(page[at + 1]) << 8 |
           static_cast<std::uint32_t>(page[at + 2]) << 16 |
           static_cast<std::uint32_t>(page[at + 3]) << 24;
}

// The low word comes first: words 1 and 2 at index and index + 1 give 0x200000001.
std::uint64_t Word_64(std::span<const std::uint8_t> page, std::size_t index) {
    return std::uint64_t{Word(page, index + 1)} << 32 | Word(page, index);
}

// Fills whole pages and returns how many were placed. It stops at the first page that can't be
// read, and a tail of into shorter than a page is left alone.
std::size_t Reader::Read_Pages(std::uint64_t entry, std::uint64_t page,
                               std::span<std::uint8_t> into) {
    // Pages go through this buffer, so a failed read leaves the matching part of into unchanged.
    Page one{};
    std::size_t placed = 0;
    for (; (placed + 1) * Page_Size <= into.size(); ++placed) {
        if (!Read_Page(entry, page + placed, one))
            break;
        std::copy(one.begin(), one.end(),
                  into.begin() + static_cast<std::ptrdiff_t>(placed * Page_Size));
    }
    return placed;
}

// Hands out memory from the end of the used part, in steps of 16 bytes, so 20 bytes take 32. The
// region grows when the pages it has don't reach far enough. Nothing is freed singly: Scan takes a
// mark before an entry and releases back to it.
void* Heap::Allocate(std::size_t bytes) {
    const std::size_t rounded = (bytes + 15) / 16 * 16;
    // A size close to the largest one wraps around when rounded and comes out smaller than bytes.
    // The second test keeps used_ + rounded from wrapping in the same way.
    if (rounded < bytes || rounded > SIZE_MAX - used_)
        return nullptr;
    const std::size_t end = used_ + rounded;
    const std::uint64_t pages = (std::uint64_t{end} + Page_Size - 1) / Page_Size;
    if (pages > pages_) {
        if (pages > UINT32_MAX || !region_.Grow_To(static_cast<std::uint32_t>(pages)))
            return nullptr;
        pages_ = static_cast<std::uint32_t>(pages);
    }
    std::uint8_t* base = region_.Base();
    if (base == nullptr)
        return nullptr;
    void* at = base + used_;
    // Moved on only after every failing path is past, so a refused request uses up nothing.
    used_ = end;
    return at;
}

// The words Refuse prints after the entry's position. NONE gives an empty text, never a null
// pointer.
const char* Text(Table_Error error) {
    switch (error) {
    case Table_Error::MEMORY_VERSION:
        return "memory tables of another version";
    case Table_Error::NO_KERNEL_TABLES:
        return "expected the kernel's tables";
    case Table_Error::NO_STORAGE_TABLES:
        return "expected the storage tables";
    case Table_Error::NO_MEMORY_TABLES:
        return "expected the memory server's tables";
    case Table_Error::NO_MEMORY_BATCH:
        return "no batch of memory pages";
    case Table_Error::NOT_A_HEADER:
        return "expected a checkpoint or index header page";
    case Table_Error::PAST_THE_ENTRY:
        return "header pages run past the entry";
    case Table_Error::NONE:
        break;
    }
    return "";
}

namespace {

bool Is_Header(std::uint64_t tag) {
    return tag == Checkpoint_Header_Tag || tag == Index_Header_Tag;
}

// True when count pages from first (counted from 1) lie inside an entry of pages pages.
bool Inside(std::uint64_t first, std::uint64_t count, std::uint64_t pages) {
    // Written without first + count, which could wrap for numbers read from the disk. With 10
    // pages, first 9 and count 2 fit, count 3 does not, and first 11 fits with count 0, which is
    // an empty run just past the end.
    return first >= 1 && first <= pages + 1 && count <= pages + 1 - first;
}

// Rounds up without adding to value first, so large values don't wrap: 1025 records at 1024 a page
// need 2 pages, and 0 records need none.
std::uint64_t Divide_Up(std::uint64_t value, std::uint64_t by) {
    return value / by + (value % by != 0 ? 1 : 0);
}

} // namespace

// A batch is a run of header pages followed by all the data pages they count. The walk reads the
// headers and steps over the data. Headers at pages 1 and 2 that count 3 and 2 data pages give 3 +
// 5 = 8 as the next page. Next is 0 on an error, and also without an error when a page's process
// is unknown.
Batch_Walk Scanner::Walk_Batch(std::uint64_t entry, std::uint64_t first, std::uint64_t pages,
                               bool checkpoint_headers_only, bool check_processes) {
    std::uint64_t at = first;
    std::uint64_t data = 0;
    for (;;) {
        if (at > pages)
            return {0, Table_Error::PAST_THE_ENTRY};
        if (!Read(entry, at))
            return {0, Table_Error::NOT_A_HEADER};
        const std::uint64_t tag = Tag_Of(page_);
        const std::uint32_t count = Word(page_, 3);
        if (!Is_Header(tag))
            return {0, Table_Error::NOT_A_HEADER};
        if (checkpoint_headers_only && tag != Checkpoint_Header_Tag)
            return {0, Table_Error::NOT_A_HEADER};
        const std::uint32_t limit =
            tag == Checkpoint_Header_Tag ? Max_Checkpoint_Records : Max_Index_Records;
        // Besides refusing a bad header, this limit keeps the record loop below inside the page.
        if (count > limit)
            return {0, Table_Error::NOT_A_HEADER};
        if (check_processes) {
            for (std::uint32_t i = 0; i < count; ++i) {
                // Records start at byte 16 and take 5 bytes, the first two being the process
                // number, low byte first. Record 2 is therefore at byte 26. Two bytes can't exceed
                // 65535, the highest number Read_Entry accepts for a process.
                const std::size_t record = 16 + std::size_t{i} * 5;
                const unsigned number = page_[record] | page_[record + 1] << 8;
                // One bit for each process number: number 13 is bit 5 of byte 1. Read_Entry sets
                // the bits from the memory tables before it asks for this check.
                if ((numbers_[number / 8] >> (number % 8) & 1) == 0)
                    return {0, Table_Error::NONE}; // the caller reports the unknown process
            }
        }
        data += count;
        ++at;
        // Bit 0 of word 2 marks the batch's last header, and the data pages begin right after it.
        if ((Word(page_, 2) & 1) != 0)
            break;
    }
    // The headers were checked one by one as they were read. This checks that the data pages they
    // promise also end inside the entry.
    if (!Inside(at, data, pages))
        return {0, Table_Error::PAST_THE_ENTRY};
    return {at + data, Table_Error::NONE};
}

// Steps from batch to batch from page 1 until a page carries the kernel tables' tag. Entry_Pages
// must be set beforehand. Kernel tables on page 1 are accepted and leave the range of leading
// batches empty.
Table_Error Scanner::Find_Kernel_Tables(std::uint64_t entry, Tables& tables) {
    const std::uint64_t pages = tables.Entry_Pages;
    std::uint64_t at = 1;
    tables.Leading_Batches.First = 1;
    while (at <= pages) {
        if (!Read(entry, at))
            return Table_Error::NOT_A_HEADER;
        const std::uint64_t tag = Tag_Of(page_);
        if (tag == Kernel_Tables_Tag) {
            tables.Leading_Batches.Past_Last = at;
            tables.Kernel_Tables = at;
            // The count is taken as it stands. Both callers check it for 0 and against the entry's
            // size before using it.
            tables.Kernel_Pages = Word(page_, 3);
            return Table_Error::NONE;
        }
        if (!Is_Header(tag))
            return Table_Error::NOT_A_HEADER;
        const Batch_Walk walk = Walk_Batch(entry, at, pages, false, false);
        if (walk.Error != Table_Error::NONE)
            return walk.Error;
        at = walk.Next;
    }
    return Table_Error::NO_KERNEL_TABLES;
}

// The same walk from the end of the storage tables, so Storage_Tables and Storage_Pages must be
// set. Unlike the kernel tables, the memory tables must have at least one batch before them.
Table_Error Scanner::Find_Memory_Tables(std::uint64_t entry, Tables& tables, bool checkpoint_only,
                                        bool check_processes) {
    const std::uint64_t pages = tables.Entry_Pages;
    std::uint64_t at = tables.Storage_Tables + tables.Storage_Pages;
    tables.Memory_Batches.First = at;
    bool batch = false;
    while (at <= pages) {
        if (!Read(entry, at))
            return Table_Error::NOT_A_HEADER;
        const std::uint64_t tag = Tag_Of(page_);
        if (tag == Memory_Tables_Tag) {
            if (!batch)
                return Table_Error::NO_MEMORY_BATCH;
            tables.Memory_Batches.Past_Last = at;
            tables.Memory_Tables = at;
            tables.Memory_Pages = Word(page_, 3);
            // Tested after the fields are filled in and with the tables' first page still in
            // page_, from which Read_Entry prints the version it found.
            if (Word(page_, 2) != Memory_Tables_Version)
                return Table_Error::MEMORY_VERSION;
            return Table_Error::NONE;
        }
        if (!Is_Header(tag))
            return Table_Error::NOT_A_HEADER;
        const Batch_Walk walk = Walk_Batch(entry, at, pages, checkpoint_only, check_processes);
        if (walk.Error != Table_Error::NONE)
            return walk.Error;
        if (walk.Next == 0)
            return Table_Error::NONE; // an unknown process: tables.Memory_Tables stays 0
        batch = true;
        at = walk.Next;
    }
    return Table_Error::NO_MEMORY_TABLES;
}

// Finds where each group of tables lies without judging what is in them, apart from the memory
// tables' version. Each group's position follows from the size of the one before it, so each size
// is checked before it is used. After an error, tables holds what was found up to then.
Table_Error Scanner::Read_Tables(std::uint64_t entry, Tables& tables) {
    tables = Tables{};
    tables.Entry_Pages = reader_.Entry_Pages(entry);
    const Table_Error kernel = Find_Kernel_Tables(entry, tables);
    if (kernel != Table_Error::NONE)
        return kernel;
    // A count of 0 would put the storage tables on the kernel tables' own page.
    if (tables.Kernel_Pages == 0 ||
        !Inside(tables.Kernel_Tables, tables.Kernel_Pages, tables.Entry_Pages))
        return Table_Error::PAST_THE_ENTRY;
    tables.Storage_Tables = tables.Kernel_Tables + tables.Kernel_Pages;
    if (tables.Storage_Tables > tables.Entry_Pages || !Read(entry, tables.Storage_Tables) ||
        Tag_Of(page_) != Storage_Tables_Tag)
        return Table_Error::NO_STORAGE_TABLES;
    tables.Storage_Pages = Word(page_, 5);
    if (tables.Storage_Pages == 0 ||
        !Inside(tables.Storage_Tables, tables.Storage_Pages, tables.Entry_Pages))
        return Table_Error::PAST_THE_ENTRY;
    // No processes are checked here, so an answer of NONE means that the memory tables were really
    // found.
    const Table_Error memory = Find_Memory_Tables(entry, tables, false, false);
    if (memory != Table_Error::NONE)
        return memory;
    if (tables.Memory_Pages == 0 ||
        !Inside(tables.Memory_Tables, tables.Memory_Pages, tables.Entry_Pages))
        return Table_Error::PAST_THE_ENTRY;
    return Table_Error::NONE;
}

void Scanner::Prefix(std::uint64_t entry) {
    console_.Put("restore: log: entry at ");
    console_.Put_Image(entry);
    console_.Put(": ");
}

// Prints the reason and gives the verdict, so that a failed check is a single return. Entries from
// another version return UNREADABLE by themselves instead.
Verdict Scanner::Refuse(std::uint64_t entry, const char* text) {
    Prefix(entry);
    console_.Put_Line(text);
    return Verdict::INCONSISTENT;
}

// Checks one entry from its first page to its last and accepts it only when all page counts add
// up. The steps depend on each other: the kernel tables give the process ids and the storage
// tables the regions, and the memory process records are compared with both. The tables made on
// the heap are released by Scan.
Verdict Scanner::Read_Entry(std::uint64_t entry) {
    Tables tables;
    tables.Entry_Pages = reader_.Entry_Pages(entry);
    const std::uint64_t pages = tables.Entry_Pages;
    if (pages == 0)
        return Refuse(entry, "entry is empty");

    // 1-4: the kernel tables, their versions and sizes.
    const Table_Error kernel = Find_Kernel_Tables(entry, tables);
    if (kernel != Table_Error::NONE)
        return Refuse(entry, Text(kernel));
    // page_ holds one page at a time. The words needed from the kernel tables' first page are
    // therefore all taken before the loop over the process records reads the next page.
    if (!Read(entry, tables.Kernel_Tables))
        return Refuse(entry, Text(Table_Error::NO_KERNEL_TABLES));
    // Noted before the version is judged, so Put_Checkpoint can also tell of an entry that is
    // refused below.
    kernel_tables_read_ = true;
    kernel_tables_entry_ = entry;
    kernel_version_ = Word(page_, 2);
    interfaces_ = Word(page_, 138);
    level_ = Word(page_, 139);
    // An entry of another version is not called damaged. UNREADABLE makes Scan choose no
    // checkpoint at all, while an inconsistent entry is merely passed over.
    if (kernel_version_ != Kernel_Tables_Version) {
        Prefix(entry);
        console_.Put("kernel tables version ");
        console_.Put_Image(std::uint64_t{kernel_version_});
        console_.Put_Line("; this boot set reads version 14");
        if (kernel_version_ == 13)
            console_.Put_Line(
                "restore: log: it was written by 0.4.0, whose interfaces were a first "
                "draft (#1138); install 0.4.1 again");
        return Verdict::UNREADABLE;
    }
    // The major number is in the low half and the minor in the high half, so 0x00050000 is printed
    // as 0.5.
    const std::uint32_t low = interfaces_ & 0xFFFF;
    const std::uint32_t high = interfaces_ >> 16;
    // The endpoint ids are compared only at an equal level. A lower level is accepted without that
    // comparison, and a higher one is refused below.
    const bool other_ids = level_ == Interface_Level && Word_64(page_, 140) != Endpoint_Id_Check;
    if (low != Interfaces_Major || high != Interfaces_Minor || level_ > Interface_Level ||
        other_ids) {
        Prefix(entry);
        console_.Put("interfaces ");
        console_.Put_Image(std::uint64_t{low});
        console_.Put('.');
        console_.Put_Image(std::uint64_t{high});
        console_.Put(" level ");
        console_.Put_Image(std::uint64_t{level_});
        if (other_ids)
            console_.Put(" with other endpoint ids");
        console_.Put_Line("; this boot set has 0.5 level 448");
        return Verdict::UNREADABLE;
    }
    const std::uint32_t process_count = Word(page_, 4);
    const std::uint32_t derivation_pages = Word(page_, 8);
    const std::uint32_t derivation_count = Word(page_, 9);
    // With 1024 records to a page, 4 pages allow at most 4096 records, and a count of 1025 must
    // come with exactly 2 pages.
    if (derivation_pages > 4 || derivation_pages != Divide_Up(derivation_count, 1024))
        return Refuse(entry, "derivation records do not fit their pages");
    if (tables.Kernel_Pages == 0 || !Inside(tables.Kernel_Tables, tables.Kernel_Pages, pages))
        return Refuse(entry, "kernel tables run past the entry");
    if (process_count > 65535)
        return Refuse(entry, "too many processes");
    // One id of 8 bytes for each process, and one more so that a count of 0 still asks for some
    // memory.
    auto* ids = static_cast<std::uint64_t*>(heap_.Allocate(std::size_t{process_count} * 8 + 8));
    if (ids == nullptr) {
        Prefix(entry);
        console_.Put_Line("no room in the heap for its tables of processes");
        return Verdict::INCONSISTENT;
    }

    // 5: the process records, each followed by its cap pages.
    const std::uint64_t kernel_end = tables.Kernel_Tables + tables.Kernel_Pages;
    // The first process record comes after the tables' first page and the derivation pages.
    std::uint64_t at = tables.Kernel_Tables + 1 + derivation_pages;
    for (std::uint32_t i = 0; i < process_count; ++i) {
        if (at >= kernel_end)
            return Refuse(entry, "process records run past the kernel tables");
        if (!Read(entry, at) || Tag_Of(page_) != Process_Tag)
            return Refuse(entry, "expected a process record");
        const std::uint32_t caps = Word(page_, 15);
        const std::uint32_t cap_pages = Word(page_, 16);
        if (Word(page_, 14) < caps || cap_pages != Divide_Up(caps, Caps_Per_Page))
            return Refuse(entry, "process caps do not fit its pages");
        // The record and its cap pages must all lie before kernel_end. With the record at 17 and
        // the end at 20, 2 cap pages fit and 3 do not. The test above has made sure that the
        // subtraction can't wrap.
        if (cap_pages >= kernel_end - at)
            return Refuse(entry, "process records run past the kernel tables");
        ids[i] = Word_64(page_, 2);
        at += 1 + cap_pages;
    }
    // Stopping short is refused as well, because the storage tables are expected exactly at
    // kernel_end.
    if (at != kernel_end)
        return Refuse(entry, "kernel tables page count is wrong");
    // The binary search in the memory process loop needs the ids in order.
    std::sort(ids, ids + process_count);

    // 6: the storage tables and their regions.
    tables.Storage_Tables = kernel_end;
    if (tables.Storage_Tables > pages)
        return Refuse(entry, "no storage tables");
    if (!Read(entry, tables.Storage_Tables) || Tag_Of(page_) != Storage_Tables_Tag)
        return Refuse(entry, "expected the storage server's tables");
    // The words of this page are copied out before the region loop, whose first Read replaces it.
    const std::uint32_t storage_version = Word(page_, 4);
    if (storage_version != 8 && storage_version != 9) {
        Prefix(entry);
        console_.Put("storage tables version ");
        console_.Put_Image(std::uint64_t{storage_version});
        console_.Put_Line("; this boot set reads version 9");
        return Verdict::UNREADABLE;
    }
    const std::uint32_t storage_pages = Word(page_, 5);
    const std::uint32_t regions = Word(page_, 6);
    const std::uint32_t records = Word(page_, 9);
    const std::uint32_t record_pages = Word(page_, 10);
    if (Word(page_, 7) == 0 || Word(page_, 8) > 1 || Word_64(page_, 12) == 0)
        return Refuse(entry, "storage tables name no block map");
    const std::uint64_t region_pages = Divide_Up(regions, 128);
    // The limit on regions also bounds the size of the heap request below.
    bool counted = regions <= 65535 && records != 0 && record_pages == Divide_Up(records, 128);
    if (counted && storage_version == 8)
        counted = storage_pages == 2 + region_pages + record_pages;
    if (counted && storage_version == 9) {
        // With 200 regions on 2 pages and 128 records on 1 page, fixed is 1 + 2 + 1 = 4. Version 8
        // then needs exactly 5 pages, while version 9 needs an even number of further pages and at
        // least two, such as 6 or 8 in all.
        const std::uint64_t fixed = 1 + region_pages + record_pages;
        counted = storage_pages > fixed && (storage_pages - fixed) % 2 == 0;
    }
    if (!counted || !Inside(tables.Storage_Tables, storage_pages, pages))
        return Refuse(entry, "storage tables page count is wrong");
    tables.Storage_Pages = storage_pages;
    // Two 64-bit numbers for each region, its first and last, with room for one region more so
    // that a count of 0 still asks for memory.
    auto* ranges = static_cast<std::uint64_t*>(heap_.Allocate(std::size_t{regions} * 16 + 16));
    if (ranges == nullptr) {
        Prefix(entry);
        console_.Put_Line("no room in the heap for its tables of processes");
        return Verdict::INCONSISTENT;
    }
    for (std::uint32_t r = 0; r < regions; ++r) {
        // A page holds 128 regions of 8 words, so a new one is read at each multiple of 128.
        // Region 130 is on the second region page, starting at word 16.
        if (r % 128 == 0 && !Read(entry, tables.Storage_Tables + 1 + r / 128))
            return Refuse(entry, "cannot read storage tables");
        const std::size_t word = (r % 128) * 8;
        const std::uint64_t first = Word_64(page_, word + 2);
        const std::uint64_t last = Word_64(page_, word + 4);
        if (Word(page_, word) == 0 || Word(page_, word + 1) == 0 || last < first)
            return Refuse(entry, "bad storage region");
        ranges[r * 2] = first;
        ranges[r * 2 + 1] = last;
    }

    // 7: the memory tables after the batches of memory pages.
    numbers_ = {};
    const Table_Error memory = Find_Memory_Tables(entry, tables, false, false);
    // Tells an entry that ends with its storage tables from one where other pages follow but no
    // memory tables are reached. With 10 pages and the storage tables ending at page 10, First is
    // 11.
    if (memory == Table_Error::NO_MEMORY_TABLES && tables.Memory_Batches.First > pages)
        return Refuse(entry, "no memory tables");
    if (memory == Table_Error::MEMORY_VERSION) {
        Prefix(entry);
        console_.Put("memory tables version ");
        console_.Put_Image(std::uint64_t{Word(page_, 2)});
        console_.Put_Line("; this boot set reads version 2");
        return Verdict::UNREADABLE;
    }
    if (memory == Table_Error::NO_MEMORY_TABLES)
        return Refuse(entry, "expected the memory server's tables");
    if (memory != Table_Error::NONE)
        return Refuse(entry, Text(memory));
    // page_ still holds the memory tables' first page, where the search stopped.
    const std::uint32_t memory_processes = Word(page_, 4);
    const bool shared = (Word(page_, 5) & 1) != 0;
    // One page for the tables' head and one for each process, so 3 processes make 4 pages.
    if (memory_processes >= 65536 || tables.Memory_Pages != std::uint64_t{memory_processes} + 1 ||
        !Inside(tables.Memory_Tables, tables.Memory_Pages, pages))
        return Refuse(entry, "memory tables page count is wrong");

    // 8: the memory processes.
    std::uint32_t matched = 0;
    for (std::uint32_t i = 0; i < memory_processes; ++i) {
        // The limit on segments keeps the reads below inside the page, and the limit on the number
        // keeps the bit inside numbers_.
        if (!Read(entry, tables.Memory_Tables + 1 + i) || Tag_Of(page_) != Memory_Process_Tag ||
            Word(page_, 6) > Max_Segments || Word(page_, 4) > 0xFFFF)
            return Refuse(entry, "bad memory process record");
        const std::uint32_t number = Word(page_, 4);
        // A bit that is already set means that two records share one process number.
        if ((numbers_[number / 8] >> (number % 8) & 1) != 0)
            return Refuse(entry, "memory and kernel tables have different processes");
        numbers_[number / 8] = static_cast<std::uint8_t>(numbers_[number / 8] | 1 << (number % 8));
        // Counts the memory processes whose id the kernel tables also have. The total is compared
        // with the kernel's count after the loop.
        if (std::binary_search(ids, ids + process_count, Word_64(page_, 2)))
            ++matched;
        for (std::uint32_t s = 0; s < Word(page_, 6); ++s) {
            const std::size_t word = 8 + std::size_t{s} * 10;
            const std::uint64_t first = Word_64(page_, word + 4);
            const std::uint64_t last = Word_64(page_, word + 6);
            // First and last both 0 stand for a segment without a region, which has nothing to
            // look up.
            if (first == 0 && last == 0)
                continue;
            bool known = false;
            // Both ends must be equal to those of one storage region. A segment that lies merely
            // inside a region is refused.
            for (std::uint32_t r = 0; r < regions && !known; ++r)
                known = ranges[r * 2] == first && ranges[r * 2 + 1] == last;
            if (!known)
                return Refuse(entry, "a segment's region is not in the storage tables");
        }
    }
    if (matched != process_count)
        return Refuse(entry, "memory and kernel tables have different processes");

    // 9: every batch again: checkpoint headers only, memory pages of known processes only.
    for (std::uint64_t page = 1; page < tables.Leading_Batches.Past_Last;) {
        const Batch_Walk walk = Walk_Batch(entry, page, pages, true, false);
        if (walk.Error != Table_Error::NONE)
            return Refuse(entry, "expected a checkpoint header page");
        page = walk.Next;
    }
    for (std::uint64_t page = tables.Memory_Batches.First;
         page < tables.Memory_Batches.Past_Last;) {
        // Processes can be checked only now, since the memory tables that name them come after
        // these batches. Asking for checkpoint headers at the same time means that the records
        // read have the layout the check expects.
        const Batch_Walk walk = Walk_Batch(entry, page, pages, true, true);
        if (walk.Error != Table_Error::NONE)
            return Refuse(entry, "expected a checkpoint header page");
        if (walk.Next == 0)
            return Refuse(entry, "a page belongs to an unknown process");
        page = walk.Next;
    }

    // 10: the shared pages, and the entry's end.
    std::uint64_t end = tables.Memory_Tables + tables.Memory_Pages;
    if (shared) {
        while (end <= pages) {
            // Each group is a run of header pages followed by its saved pages, and groups follow
            // one another up to the entry's end. With the shared mark set but no pages left, the
            // loop simply doesn't run.
            std::uint64_t saved = 0;
            bool last = false;
            while (!last) {
                if (end > pages)
                    return Refuse(entry, "shared header pages run past the entry");
                if (!Read(entry, end) || Tag_Of(page_) != Shared_Pages_Tag ||
                    Word(page_, 3) > Max_Shared_Records)
                    return Refuse(entry, "expected a shared header page");
                for (std::uint32_t r = 0; r < Word(page_, 3); ++r) {
                    // Records are 3 words long from word 4 on, and the third word is the kind, so
                    // record 1 has it at word 9.
                    const std::uint32_t kind = Word(page_, 4 + std::size_t{r} * 3 + 2);
                    if (kind != 1 && kind != 2)
                        return Refuse(entry, "a shared page is neither saved nor released");
                    // Only kind 1 has a page of its own after the headers: 5 records of which 3
                    // are of kind 1 are followed by 3 pages.
                    saved += kind == 1 ? 1 : 0;
                }
                last = (Word(page_, 2) & 1) != 0;
                ++end;
            }
            if (!Inside(end, saved, pages))
                return Refuse(entry, "page count does not match its headers");
            end += saved;
        }
    }
    // end is the first page not accounted for, so pages left over at the end are refused here.
    if (end != pages + 1)
        return Refuse(entry, "page count does not match its headers");
    return Verdict::ACCEPTED;
}

// Checks the entries in order, prints a summary and returns the last accepted entry from the
// restorable one onwards. It returns 0 when there is none, or when any entry was unreadable.
std::uint64_t Scanner::Scan() {
    unreadable_ = 0;
    const std::uint64_t first = reader_.First_Entry();
    const std::uint64_t named_last = reader_.Last_Entry();
    if (first == 0) {
        console_.Put_Line("restore: log: 0 entries");
        if (named_last != 0) {
            console_.Put("restore: log: last entry should be ");
            console_.Put_Image(named_last);
            console_.New_Line();
        }
        return 0;
    }
    const std::uint64_t restorable = reader_.Restorable_From();
    std::uint32_t count = 0;
    std::uint32_t refused = 0;
    std::uint64_t last = 0;
    std::uint64_t chosen = 0;
    bool met = false;
    // The limit ends the walk even if the links between entries never lead to 0.
    for (std::uint64_t entry = first; entry != 0 && count < Max_Entries;
         entry = reader_.Next_Entry(entry)) {
        ++count;
        last = entry;
        // Entries before this one are checked and counted too, but can't be chosen. Once it is
        // met, each later accepted entry replaces the choice.
        if (entry == restorable)
            met = true;
        // Gives back the entry's tables on every path out of Read_Entry, so one entry's tables
        // don't take room from the next.
        const std::size_t mark = heap_.Mark();
        const Verdict verdict = Read_Entry(entry);
        heap_.Release(mark);
        if (verdict == Verdict::ACCEPTED) {
            if (met)
                chosen = entry;
            continue;
        }
        ++refused;
        if (verdict == Verdict::UNREADABLE)
            ++unreadable_;
    }
    const std::uint64_t last_pages = reader_.Entry_Pages(last);
    console_.Put("restore: log: ");
    console_.Put_Image(std::uint64_t{count});
    console_.Put(count == 1 ? " entry" : " entries");
    console_.Put("; last at ");
    console_.Put_Image(last);
    console_.Put(" (");
    console_.Put_Image(last_pages);
    console_.Put(last_pages == 1 ? " page)" : " pages)");
    if (refused == 0) {
        console_.Put("; all consistent");
    } else {
        // refused includes the unreadable entries, so 5 refused with 2 unreadable are reported as
        // 3 inconsistent.
        if (refused > unreadable_) {
            console_.Put("; ");
            console_.Put_Image(std::uint64_t{refused - unreadable_});
            console_.Put(" inconsistent");
        }
        if (unreadable_ > 0) {
            console_.Put("; ");
            console_.Put_Image(std::uint64_t{unreadable_});
            console_.Put(" not readable by this boot set");
        }
    }
    console_.New_Line();
    // The walk and the log's own record of its last entry should agree. A difference is reported
    // but does not change the choice.
    if (named_last != last) {
        console_.Put("restore: log: last entry should be ");
        console_.Put_Image(named_last);
        console_.New_Line();
    }
    if (restorable != first) {
        if (met) {
            console_.Put("restore: log: entries from ");
            console_.Put_Image(restorable);
            console_.Put_Line(" can be restored");
        } else {
            console_.Put_Line("restore: log: no entry can be restored");
        }
    }
    // One unreadable entry is enough to withhold the checkpoint, even when others were accepted.
    if (chosen != 0 && unreadable_ == 0) {
        console_.Put("restore: log: checkpoint at ");
        console_.Put_Image(chosen);
        console_.New_Line();
        return chosen;
    }
    return 0;
}

// Tells of the last entry whose kernel tables page could be read, whether or not it was accepted,
// so it has something to say only after a scan. Nothing is printed if no such page was read.
void Scanner::Put_Checkpoint() {
    if (!kernel_tables_read_)
        return;
    console_.Put("restore: hd0 has a checkpoint at ");
    console_.Put_Image(kernel_tables_entry_);
    console_.Put(": kernel tables version ");
    console_.Put_Image(std::uint64_t{kernel_version_});
    // The interface words are printed just for the version whose layout is known here. In another
    // version the same words may hold something else.
    if (kernel_version_ == Kernel_Tables_Version) {
        console_.Put(", interfaces ");
        console_.Put_Image(std::uint64_t{interfaces_ & 0xFFFF});
        console_.Put('.');
        console_.Put_Image(std::uint64_t{interfaces_ >> 16});
        console_.Put(" level ");
        console_.Put_Image(std::uint64_t{level_});
    }
    console_.New_Line();
}

} // namespace Restore::Log
