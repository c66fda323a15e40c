// The test's log writer.
#include "programs/restore/tests/log_fixtures.hpp"

#include <algorithm>
#include <cstring>

namespace Restore_Tests {

namespace Log = Restore::Log;

// Builds checkpoint log entries in memory, page by page, and serves them through the reader
// interface the scan uses. Make_Entry lays down a leading batch, the kernel, storage and memory
// tables and the shared pages in that order, and notes where the main parts lie. A test can damage
// those pages and then put them into Entries of Memory_Log, whose methods find an entry by its
// position. Positions and page numbers start above zero, so 0 can mean none. Headers carry counts
// of pages pushed after them, so the two must be changed together.
void Put_Word(Log_Page& page, std::size_t index, std::uint32_t value) {
    // The low byte goes first on any host: 0x1234 at index 2 gives bytes 8 to 11 the hex values
    // 34, 12, 0, 0. The index is not checked, so the word must lie inside the page.
    for (int i = 0; i < 4; ++i)
        page[index * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes two neighbouring words, the low half first, so index + 1 must lie inside the page too.
void Put_Word_64(Log_Page& page, std::size_t index, std::uint64_t value) {
    Put_Word(page, index, static_cast<std::uint32_t>(value));
    Put_Word(page, index + 1, static_cast<std::uint32_t>(value >> 32));
}

// Fills words 0 and 1, so the other fields of a tagged page start at word 2 or later.
void Put_Tag(Log_Page& page, std::uint64_t tag) {
    Put_Word_64(page, 0, tag);
}

std::uint64_t Memory_Log::First_Entry() {
    return Entries.empty() ? 0 : Position(0);
}

// With entries at 107, 207 and 307, 107 gives 207; 307 and a position that matches no entry both
// give 0.
std::uint64_t Memory_Log::Next_Entry(std::uint64_t entry) {
    // Comparing i + 1 keeps an empty log from wrapping around, as size() - 1 would.
    for (std::size_t i = 0; i + 1 < Entries.size(); ++i) {
        if (Position(i) == entry)
            return Position(i + 1);
    }
    return 0;
}

std::uint64_t Memory_Log::Restorable_From() {
    return Restorable != 0 ? Restorable : First_Entry();
}

// Named_Last is returned without a check that an entry lies there, so a test can make the log name
// an end that Next_Entry does not reach.
std::uint64_t Memory_Log::Last_Entry() {
    if (Named_Last != 0)
        return Named_Last;
    return Entries.empty() ? 0 : Position(Entries.size() - 1);
}

// 0 stands for an unknown position as well as for an entry without pages.
std::uint64_t Memory_Log::Entry_Pages(std::uint64_t entry) {
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        if (Position(i) == entry)
            return Entries[i].size();
    }
    return 0;
}

// Pages count from 1, so page 0 is refused like one past the end. On failure the caller's page
// keeps its old content.
bool Memory_Log::Read_Page(std::uint64_t entry, std::uint64_t page, Log_Page& into) {
    // Counted before the checks, so refused reads are included.
    ++Reads;
    for (const auto& failing : Failing_Reads) {
        if (failing.first == entry && failing.second == page)
            return false;
    }
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        if (Position(i) == entry && page >= 1 && page <= Entries[i].size()) {
            into = Entries[i][page - 1];
            return true;
        }
    }
    return false;
}

namespace {

// A checkpoint header batch of one header page and its data pages.
// A batch of checkpoint header pages of at most 816 records each, then one data page per
// record; a data page holds its page and process numbers and the mark in words 0 to 2.
void Add_Batch(Log_Entry& pages,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
               std::uint32_t mark = 0) {
    const std::size_t per_page = Log::Max_Checkpoint_Records;
    // The test for first == 0 gives an empty batch its one header, with a count of 0. Word 2 marks
    // the last header: 817 records give a header of 816 with 0 there, then a header of 1 with 1
    // there.
    for (std::size_t first = 0; first < records.size() || first == 0; first += per_page) {
        const std::size_t count = std::min(per_page, records.size() - first);
        Log_Page header{};
        Put_Tag(header, Log::Checkpoint_Header_Tag);
        Put_Word(header, 2, first + count >= records.size() ? 1 : 0);
        Put_Word(header, 3, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const auto& record = records[first + i];
            // A record is five bytes, 16 bits of process number and then 20 bits of page number,
            // low bytes first: process 2 with page 0x12345 becomes 02 00 45 23 01. Higher bits are
            // dropped here, while the data page keeps both numbers in full. 816 records end
            // exactly at byte 4096.
            const std::size_t at = 16 + i * 5;
            header[at] = static_cast<std::uint8_t>(record.first);
            header[at + 1] = static_cast<std::uint8_t>(record.first >> 8);
            header[at + 2] = static_cast<std::uint8_t>(record.second);
            header[at + 3] = static_cast<std::uint8_t>(record.second >> 8);
            header[at + 4] = static_cast<std::uint8_t>(record.second >> 16 & 0xF);
        }
        pages.push_back(header);
        if (records.empty())
            break;
    }
    // Data pages follow the last header in record order, so record i belongs to the i-th of them.
    // The fill must come before the words, which it would otherwise overwrite.
    for (std::size_t i = 0; i < records.size(); ++i) {
        Log_Page data{};
        data.fill(static_cast<std::uint8_t>(0x40 + i));
        Put_Word(data, 0, records[i].second);
        Put_Word(data, 1, records[i].first);
        Put_Word(data, 2, mark);
        pages.push_back(data);
    }
}

} // namespace

// The default fixture gives 26 pages: the leading batch is 1 to 3, the kernel tables 4 to 11, the
// storage tables 12 to 16, the memory batch 17 to 20, the memory tables 21 to 23 and the shared
// part 24 to 26.
Made_Entry Make_Entry(const Entry_Fixture& fixture) {
    Made_Entry made;
    Log_Entry& pages = made.Pages;
    if (fixture.Leading_Records != 0) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
        for (std::uint32_t i = 0; i < fixture.Leading_Records; ++i)
            records.push_back(
                {fixture.Processes.empty() ? 0 : fixture.Processes[0].Number, 0x100 + i});
        Add_Batch(pages, records);
    }

    // The kernel tables.
    const std::uint32_t derivation_pages = (fixture.Derivation_Records + 1023) / 1024;
    // Counts the header too. By default that is 1 + 2 derivation pages, 2 pages for init with 3
    // caps and 3 for console with 205, so 8.
    std::uint32_t kernel_pages = 1 + derivation_pages;
    for (const Process_Fixture& process : fixture.Processes)
        kernel_pages += 1 + (process.Caps + 203) / 204;
    Log_Page kernel{};
    Put_Tag(kernel, Log::Kernel_Tables_Tag);
    Put_Word(kernel, 2, fixture.Kernel_Version);
    Put_Word(kernel, 3, kernel_pages);
    Put_Word(kernel, 4, static_cast<std::uint32_t>(fixture.Processes.size()));
    Put_Word(kernel, 5, 1);
    Put_Word_64(kernel, 6, fixture.Value);
    Put_Word(kernel, 8, derivation_pages);
    Put_Word(kernel, 9, fixture.Derivation_Records);
    Put_Word(kernel, 10, 33); // interrupt record 0: word a, word b, a 64-bit value
    Put_Word(kernel, 11, 7);
    Put_Word_64(kernel, 12, 0x99);
    Put_Word(kernel, 138, fixture.Interfaces);
    Put_Word(kernel, 139, fixture.Level);
    Put_Word_64(kernel, 140, fixture.Endpoint_Check);
    pages.push_back(kernel);
    // After the push, the size is the new page's number counted from 1.
    made.Kernel_Tables = pages.size();
    for (std::uint32_t i = 0; i < derivation_pages; ++i) {
        Log_Page derivation{};
        derivation.fill(static_cast<std::uint8_t>(0xD0 + i));
        pages.push_back(derivation);
    }
    for (const Process_Fixture& process : fixture.Processes) {
        Log_Page record{};
        Put_Tag(record, Log::Process_Tag);
        Put_Word_64(record, 2, process.Id);
        // The name field is 16 bytes, padded with spaces and without a terminator; longer names
        // are cut.
        std::memset(record.data() + 16, ' ', 16);
        std::memcpy(record.data() + 16, process.Name.data(),
                    std::min<std::size_t>(16, process.Name.size()));
        Put_Word(record, 14, process.Caps);
        Put_Word(record, 15, process.Caps);
        Put_Word(record, 16, (process.Caps + 203) / 204);
        if (process.Buffer_Length != 0) {
            // The saved invocation record sends a buffer: SEND_BUFFER, its address and length.
            Put_Word(record, 288 / 4, 1u << 1);
            Put_Word(record, (288 + 72) / 4, process.Buffer_Address);
            Put_Word(record, (288 + 76) / 4, process.Buffer_Length);
        }
        pages.push_back(record);
        for (std::uint32_t i = 0; i < (process.Caps + 203) / 204; ++i) {
            Log_Page caps{};
            caps.fill(static_cast<std::uint8_t>(0xC0 + i));
            pages.push_back(caps);
        }
    }

    // The storage tables: one region, one record page, two block-map pages.
    Log_Page storage{};
    Put_Tag(storage, Log::Storage_Tables_Tag);
    Put_Word(storage, 4, fixture.Storage_Version);
    // Must equal the pages pushed from here to the memory batch: 4 for version 8, 5 for any other
    // version, header included.
    Put_Word(storage, 5, fixture.Storage_Version == 8 ? 2 + 1 + 1 : 1 + 1 + 1 + 2);
    Put_Word(storage, 6, 1);
    Put_Word(storage, 7, 1);
    Put_Word(storage, 8, 0);
    Put_Word(storage, 9, 5);
    Put_Word(storage, 10, 1);
    Put_Word_64(storage, 12, 42);
    pages.push_back(storage);
    made.Storage_Tables = pages.size();
    Log_Page regions{};
    Put_Word(regions, 0, 3);
    Put_Word(regions, 1, 4);
    // The region's first and last value. The memory records below repeat 1000 and 1999, and a
    // segment whose bounds differ is reported as having an unknown region.
    Put_Word_64(regions, 2, 1000);
    Put_Word_64(regions, 4, 1999);
    pages.push_back(regions);
    const std::uint32_t other = fixture.Storage_Version == 8 ? 2 : 3;
    for (std::uint32_t i = 0; i < other; ++i)
        pages.push_back(Log_Page{});

    // The memory pages, then the memory tables.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    for (const Process_Fixture& process : fixture.Processes) {
        for (const auto& saved : process.Pages)
            records.push_back({process.Number, saved.second});
    }
    // Taken before the batch is added, hence the + 1 to name its first header.
    made.Memory_Batch = pages.size() + 1;
    Add_Batch(pages, records, fixture.Mark);
    Log_Page memory{};
    Put_Tag(memory, Log::Memory_Tables_Tag);
    Put_Word(memory, 2, fixture.Memory_Version);
    // One page per process plus this header. The shared pages are not part of the count.
    Put_Word(memory, 3, static_cast<std::uint32_t>(fixture.Processes.size()) + 1);
    Put_Word(memory, 4, static_cast<std::uint32_t>(fixture.Processes.size()));
    Put_Word(memory, 5, fixture.Shared_Kinds.empty() ? 0 : 1);
    pages.push_back(memory);
    made.Memory_Tables = pages.size();
    for (const Process_Fixture& process : fixture.Processes) {
        Log_Page record{};
        Put_Tag(record, Log::Memory_Process_Tag);
        Put_Word_64(record, 2, process.Id);
        Put_Word(record, 4, process.Number);
        // Two segments, the first from word 8 and the second from word 18. The second leaves its
        // region words at zero.
        Put_Word(record, 6, 2);
        Put_Word(record, 8, 0x10); // a segment with the storage region
        Put_Word(record, 9, 0x1F);
        if (process.With_Region) {
            Put_Word_64(record, 12, 1000);
            Put_Word_64(record, 14, 1999);
        }
        Put_Word(record, 18, 0x20); // a segment without a region
        Put_Word(record, 19, 0x2F);
        pages.push_back(record);
    }
    if (!fixture.Shared_Kinds.empty()) {
        Log_Page shared{};
        Put_Tag(shared, Log::Shared_Pages_Tag);
        Put_Word(shared, 2, 1);
        Put_Word(shared, 3, static_cast<std::uint32_t>(fixture.Shared_Kinds.size()));
        std::uint32_t saved = 0;
        for (std::size_t i = 0; i < fixture.Shared_Kinds.size(); ++i) {
            Put_Word_64(shared, 4 + i * 3, 0x5000 + i);
            Put_Word(shared, 4 + i * 3 + 2, fixture.Shared_Kinds[i]);
            // Only kind 1 has a page after the header, so the kinds 1, 2, 1 add two pages.
            saved += fixture.Shared_Kinds[i] == 1 ? 1 : 0;
        }
        pages.push_back(shared);
        made.Shared = pages.size();
        for (std::uint32_t i = 0; i < saved; ++i) {
            Log_Page page{};
            page.fill(static_cast<std::uint8_t>(0x50 + i));
            pages.push_back(page);
        }
    }
    return made;
}

} // namespace Restore_Tests
