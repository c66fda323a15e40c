// Reading and writing the checkpoint log's pages.
#include "platform/servers/disk_formats/checkpoint_log.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Vorn::Platform::Checkpoint_Log {

namespace {

constexpr char Log_Magic[8] = {'V', 'O', 'R', 'N', 'L', 'O', 'G', '1'};
constexpr char Entry_Magic[8] = {'V', 'O', 'R', 'N', 'E', 'N', 'T', '1'};
constexpr std::uint32_t Format_Version = 1;
constexpr std::size_t Check_Offset = 12;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint64_t Le64(const std::uint8_t* p) {
    return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The CRC of a header page with its own check field taken as 0.
std::uint32_t Header_Check(const Page& page) {
    Page copy = page;
    std::memset(&copy[Check_Offset], 0, 4);
    return Page_Check(copy);
}

bool Signed(const Page& page, const char (&magic)[8]) {
    return std::memcmp(page.data(), magic, 8) == 0 && Le32(&page[8]) == Format_Version &&
           Le32(&page[Check_Offset]) == Header_Check(page);
}

void Sign(Page& page, const char (&magic)[8]) {
    std::memcpy(page.data(), magic, 8);
    Put32(&page[8], Format_Version);
    Put32(&page[Check_Offset], 0);
    Put32(&page[Check_Offset], Header_Check(page));
}

bool All_Zero(const Page& page) {
    return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

std::uint32_t Page_Check(std::span<const std::uint8_t, Page_Size> bytes) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), Page_Size));
}

Log_State Log::Open() {
    writing_ = false;
    header_ = Header{};
    state_ = Log_State::DAMAGED;
    const std::uint64_t pages = device_.Page_Count();
    if (pages < First_Position + 1)
        return state_;
    bool blank = true;
    bool found = false;
    for (std::uint64_t copy = 0; copy < 2; ++copy) {
        Page page{};
        if (!device_.Read_Page(copy, page)) {
            blank = false;
            continue;
        }
        if (!All_Zero(page))
            blank = false;
        if (!Signed(page, Log_Magic))
            continue;
        Header h;
        h.Generation = Le64(&page[16]);
        h.Log_Id = Le64(&page[24]);
        h.First_Entry = Le64(&page[32]);
        h.Last_Entry = Le64(&page[40]);
        h.Restorable_From = Le64(&page[48]);
        h.Next_Free = Le64(&page[56]);
        h.Last_Sequence = Le64(&page[64]);
        // A header whose positions do not lie on the partition is not used.
        const auto on_log = [&](std::uint64_t p) {
            return p == 0 || (p >= First_Position && p <= pages);
        };
        if (!on_log(h.First_Entry) || !on_log(h.Last_Entry) || !on_log(h.Restorable_From) ||
            h.Next_Free < First_Position || h.Next_Free > pages)
            continue;
        if (!found || h.Generation > header_.Generation) {
            header_ = h;
            found = true;
        }
    }
    if (found)
        state_ = Log_State::VALID;
    else if (blank)
        state_ = Log_State::BLANK;
    return state_;
}

bool Log::Write_Header() {
    // A generation that would wrap would make the older copy look newer.
    if (header_.Generation == UINT64_MAX)
        return false;
    ++header_.Generation;
    Page page{};
    Put64(&page[16], header_.Generation);
    Put64(&page[24], header_.Log_Id);
    Put64(&page[32], header_.First_Entry);
    Put64(&page[40], header_.Last_Entry);
    Put64(&page[48], header_.Restorable_From);
    Put64(&page[56], header_.Next_Free);
    Put64(&page[64], header_.Last_Sequence);
    Sign(page, Log_Magic);
    // The copies take turns, so the other one is whole while this one is written.
    return device_.Write_Page(header_.Generation % 2, page) && device_.Flush();
}

bool Log::Format(std::uint64_t log_id) {
    if (state_ != Log_State::BLANK || device_.Page_Count() < First_Position + 1)
        return false;
    header_ = Header{};
    header_.Log_Id = log_id;
    if (!Write_Header())
        return false;
    state_ = Log_State::VALID;
    return true;
}

std::optional<Entry_Header> Log::Entry_At(std::uint64_t position) {
    const std::uint64_t pages = device_.Page_Count();
    if (state_ != Log_State::VALID || position < First_Position || position >= pages)
        return std::nullopt;
    Page page{};
    if (!device_.Read_Page(position, page) || !Signed(page, Entry_Magic))
        return std::nullopt;
    Entry_Header entry;
    entry.Position = Le64(&page[16]);
    entry.Sequence = Le64(&page[24]);
    entry.Pages = Le64(&page[32]);
    const std::uint64_t log_id = Le64(&page[40]);
    if (entry.Position != position || log_id != header_.Log_Id || entry.Sequence == 0)
        return std::nullopt;
    // The data and check pages lie on the partition.
    const std::uint64_t room = pages - position - 1;
    if (entry.Pages > room || entry.Check_Pages() > room - entry.Pages)
        return std::nullopt;
    return entry;
}

std::uint64_t Log::First_Entry() {
    if (state_ != Log_State::VALID || header_.First_Entry == 0)
        return 0;
    return Entry_At(header_.First_Entry) ? header_.First_Entry : 0;
}

std::uint64_t Log::Next_Entry(std::uint64_t entry) {
    const auto here = Entry_At(entry);
    if (!here)
        return 0;
    const auto next = Entry_At(here->After());
    // The entry after this one was written after it: a stale page that happens to be valid
    // never joins the walk.
    if (!next || next->Sequence != here->Sequence + 1)
        return 0;
    return next->Position;
}

std::uint64_t Log::Restorable_From() const {
    return state_ == Log_State::VALID ? header_.Restorable_From : 0;
}

std::uint64_t Log::Last_Entry() const {
    return state_ == Log_State::VALID ? header_.Last_Entry : 0;
}

std::optional<std::uint64_t> Log::Entry_Pages(std::uint64_t entry) {
    const auto here = Entry_At(entry);
    if (!here)
        return std::nullopt;
    return here->Pages;
}

bool Log::Read_Page(std::uint64_t entry, std::uint64_t page,
                    std::span<std::uint8_t, Page_Size> into) {
    const auto here = Entry_At(entry);
    if (!here || page == 0 || page > here->Pages)
        return false;
    Page checks{};
    const std::uint64_t check_page =
        here->Position + 1 + here->Pages + (page - 1) / Checks_Per_Page;
    if (!device_.Read_Page(check_page, checks) || !device_.Read_Page(here->Position + page, into))
        return false;
    const std::size_t slot = static_cast<std::size_t>((page - 1) % Checks_Per_Page);
    return Le32(&checks[slot * 4]) == Page_Check(into);
}

bool Log::New_System() {
    if (state_ != Log_State::VALID || writing_)
        return false;
    header_.Restorable_From = header_.Next_Free;
    return Write_Header();
}

bool Log::Begin_Entry() {
    writing_ = false;
    write_checks_.clear();
    if (state_ != Log_State::VALID || header_.Next_Free >= device_.Page_Count())
        return false;
    writing_ = true;
    write_position_ = header_.Next_Free;
    return true;
}

bool Log::Append_Page(std::span<const std::uint8_t, Page_Size> bytes) {
    if (!writing_)
        return false;
    const std::uint64_t at = write_position_ + 1 + write_checks_.size();
    if (at >= device_.Page_Count() || !device_.Write_Page(at, bytes)) {
        writing_ = false;
        return false;
    }
    write_checks_.push_back(Page_Check(bytes));
    return true;
}

std::uint64_t Log::Commit_Entry() {
    if (!writing_)
        return 0;
    writing_ = false;
    Entry_Header entry;
    entry.Position = write_position_;
    entry.Sequence = header_.Last_Sequence + 1;
    entry.Pages = write_checks_.size();
    if (entry.After() > device_.Page_Count())
        return 0;
    for (std::uint64_t c = 0; c < entry.Check_Pages(); ++c) {
        Page checks{};
        for (std::uint64_t i = 0; i < Checks_Per_Page; ++i) {
            const std::uint64_t n = c * Checks_Per_Page + i;
            if (n < write_checks_.size())
                Put32(&checks[i * 4], write_checks_[n]);
        }
        if (!device_.Write_Page(entry.Position + 1 + entry.Pages + c, checks))
            return 0;
    }
    if (!device_.Flush())
        return 0;
    Page page{};
    Put64(&page[16], entry.Position);
    Put64(&page[24], entry.Sequence);
    Put64(&page[32], entry.Pages);
    Put64(&page[40], header_.Log_Id);
    Sign(page, Entry_Magic);
    if (!device_.Write_Page(entry.Position, page) || !device_.Flush())
        return 0;
    if (header_.First_Entry == 0)
        header_.First_Entry = entry.Position;
    header_.Last_Entry = entry.Position;
    header_.Last_Sequence = entry.Sequence;
    header_.Next_Free = entry.After();
    if (!Write_Header())
        return 0;
    return entry.Position;
}

} // namespace Vorn::Platform::Checkpoint_Log
