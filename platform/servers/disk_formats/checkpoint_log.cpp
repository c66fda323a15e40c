// Reading and writing the checkpoint log's pages.
#include "platform/servers/disk_formats/checkpoint_log.hpp"

#include <zlib.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace Vorn::Platform::Checkpoint_Log {

namespace {

// Both signed page kinds share one layout: 8 bytes of magic, the version at 8, the check at 12,
// and 64-bit fields from 16 on. The two magics differ so that an entry page is never taken for a
// log header, or the reverse.
constexpr char Log_Magic[8] = {'V', 'O', 'R', 'N', 'L', 'O', 'G', '1'};
constexpr char Entry_Magic[8] = {'V', 'O', 'R', 'N', 'E', 'N', 'T', '1'};
constexpr std::uint32_t Format_Version = 1;
constexpr std::size_t Check_Offset = 12;

// Put together byte by byte, so the result does not depend on the machine's byte order or on
// alignment: bytes 01 02 00 00 give 513.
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
    // A page read back from disk already holds its check, so those 4 bytes are cleared in the
    // copy; reading and writing then compute the CRC over the same bytes.
    std::memset(&copy[Check_Offset], 0, 4);
    return Page_Check(copy);
}

// The magic is compared first, so a page of another kind is turned down without computing its CRC.
bool Signed(const Page& page, const char (&magic)[8]) {
    return std::memcmp(page.data(), magic, 8) == 0 && Le32(&page[8]) == Format_Version &&
           Le32(&page[Check_Offset]) == Header_Check(page);
}

// Call it last, once every field is in place: the check covers the whole page, and any later
// change would make Signed refuse it.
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

#if defined(__i386__) || defined(__x86_64__)
namespace {

// Lets the compiler use these instructions in the marked functions alone, whatever the rest of the
// build targets. Callers must therefore ask the processor first, as Page_Check does.
#define VORN_FOLDING __attribute__((target("pclmul,sse4.1")))

VORN_FOLDING inline __m128i Load(const std::uint8_t* page, std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + at));
}

// x folded forward over 128 bits times the distance k stands for, added to next.
VORN_FOLDING inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    // The low half of x is multiplied by the low half of k and the high half by the high half.
    // Addition here is XOR, so the two products and the next 16 bytes simply combine.
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The same CRC-32 as zlib's, folded 64 bytes at a time with carry-less multiplies (several
// times as fast): four 128-bit lanes, folded into one, then down to 64 and 32 bits and
// reduced. The constants are powers of x modulo the CRC's polynomial, bit-reflected.
VORN_FOLDING std::uint32_t Folded_Check(const std::uint8_t* page) {
    const __m128i by_four = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i by_one = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    const __m128i to_32 = _mm_set_epi64x(0, 0x163CD6124);
    const __m128i reduce = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
    // The CRC starts from all ones, which is the same as inverting the first 4 bytes of the page;
    // the matching inversion at the end is the ~ in the return.
    __m128i lane[4] = {_mm_xor_si128(Load(page, 0), _mm_cvtsi32_si128(-1)), Load(page, 16),
                       Load(page, 32), Load(page, 48)};
    for (std::size_t at = 64; at < Page_Size; at += 64)
        for (std::size_t i = 0; i < 4; ++i)
            lane[i] = Fold(lane[i], by_four, Load(page, at + 16 * i));
    // The lanes are merged in page order, each folded over the 128 bits that separate it from the
    // next one.
    __m128i x = Fold(Fold(Fold(lane[0], by_one, lane[1]), by_one, lane[2]), by_one, lane[3]);
    // The low 64 bits are folded onto the high ones, then the low 32 bits of that onto the rest,
    // which leaves 64 bits to reduce.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(by_one, x, 0x01));
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, low_32), to_32, 0x00));
    // Barrett reduction: two multiplies find the multiple of the polynomial that cancels the low
    // 32 bits, so the remainder is left in the second 32-bit word, which is the one extracted.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low_32), reduce, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), reduce, 0x00);
    return ~static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

#undef VORN_FOLDING

} // namespace
#endif

// Both ways give the same value, so a page written on a machine without the folding instructions
// still checks on one that has them.
std::uint32_t Page_Check(std::span<const std::uint8_t, Page_Size> bytes) {
#if defined(__i386__) || defined(__x86_64__)
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return Folded_Check(bytes.data());
#endif
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), Page_Size));
}

// Reads page by page and stops at the first failure, when the pages before it have already been
// put in the buffer. A count of 0 succeeds without touching the device.
bool Page_Device::Read_Pages(std::uint64_t page, std::uint64_t count,
                             std::span<std::uint8_t> into) {
    if (into.size() < count * Page_Size)
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
        if (!Read_Page(page + i, into.subspan(i * Page_Size).first<Page_Size>()))
            return false;
    return true;
}

// Picks the newer usable header copy, then walks forward over entries that the header does not
// name yet. What the walk finds changes only the header in memory; it reaches the disk with the
// next Write_Header.
Log_State Log::Open() {
    writing_ = false;
    header_ = Header{};
    state_ = Log_State::DAMAGED;
    const std::uint64_t pages = device_.Page_Count();
    if (pages < First_Position + 1)
        return state_;
    // The log is blank only if both copies could be read and hold nothing but zeros. An unreadable
    // copy or a single stray byte leaves it DAMAGED, and Format then refuses to write over it.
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
            // 0 means none. A position equal to the page count is allowed because New_System
            // copies Next_Free into Restorable_From, and Next_Free is just past the last page when
            // the log is full.
            return p == 0 || (p >= First_Position && p <= pages);
        };
        if (!on_log(h.First_Entry) || !on_log(h.Last_Entry) || !on_log(h.Restorable_From) ||
            h.Next_Free < First_Position || h.Next_Free > pages)
            continue;
        // With generations 7 and 8 both usable, 8 wins; if the copy with 8 was torn while being
        // written, it fails Signed and 7 is used.
        if (!found || h.Generation > header_.Generation) {
            header_ = h;
            found = true;
        }
    }
    // The state must be VALID before the walk below, since Entry_At finds nothing in any other
    // state.
    if (found)
        state_ = Log_State::VALID;
    else if (blank)
        state_ = Log_State::BLANK;
    if (state_ != Log_State::VALID)
        return state_;
    // Entries written after the header that names the last one: the header written after each
    // did not reach the disk.
    for (auto next = Entry_At(header_.Next_Free);
         next && next->Sequence == header_.Last_Sequence + 1 && next->After() <= pages;
         next = Entry_At(header_.Next_Free)) {
        if (header_.First_Entry == 0)
            header_.First_Entry = next->Position;
        header_.Last_Entry = next->Position;
        header_.Last_Sequence = next->Sequence;
        header_.Next_Free = next->After();
    }
    return state_;
}

// One flush covers everything written so far, the header included. The flushes in Commit_Entry
// therefore also settle the previous header, and Write_Header need not flush again there.
bool Log::Flush() {
    if (!device_.Flush())
        return false;
    header_unflushed_ = false;
    return true;
}

// Generation 1 goes to page 1, generation 2 to page 0, and so on. With flushed false the new
// header may still be lost in a power cut; Open then starts from the older copy and finds the
// later entry by walking.
bool Log::Write_Header(bool flushed) {
    // A generation that would wrap would make the older copy look newer.
    if (header_.Generation == UINT64_MAX)
        return false;
    // The copy written now is the other one than last time's: that one is on the disk first.
    if (header_unflushed_ && state_ != Log_State::BLANK && !Flush())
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
    if (!device_.Write_Page(header_.Generation % 2, page))
        return false;
    header_unflushed_ = true;
    return !flushed || Flush();
}

// Works only after Open has found the log blank, so an existing or damaged log is never formatted
// over.
bool Log::Format(std::uint64_t log_id) {
    if (state_ != Log_State::BLANK || device_.Page_Count() < First_Position + 1)
        return false;
    header_ = Header{};
    header_.Log_Id = log_id;
    // Reaches the disk with the first entry's data (until then the log may be blank again).
    if (!Write_Header(false))
        return false;
    state_ = Log_State::VALID;
    return true;
}

// Every lookup of an entry comes through here and reads the page from the device again, so nothing
// about an entry is trusted from an earlier call.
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
    // The position stored in the page must be its own, and the log id must match, so a copied page
    // or one left from a log with another id is refused. Sequence 0 is never written, as
    // Commit_Entry starts at 1.
    if (entry.Position != position || log_id != header_.Log_Id || entry.Sequence == 0)
        return std::nullopt;
    // The data and check pages lie on the partition.
    const std::uint64_t room = pages - position - 1;
    // Compared by subtraction so that a huge page count cannot wrap around. On 100 pages, an entry
    // at 90 has room for 9 more: 8 data pages and 1 check page fit, 9 data pages leave no room for
    // their checks.
    if (entry.Pages > room || entry.Check_Pages() > room - entry.Pages)
        return std::nullopt;
    return entry;
}

std::uint64_t Log::First_Entry() {
    if (state_ != Log_State::VALID || header_.First_Entry == 0)
        return 0;
    return Entry_At(header_.First_Entry) ? header_.First_Entry : 0;
}

// Returns 0 at the end of the log as well as for an entry that cannot be read. After sequence 4
// only a page with sequence 5 is accepted.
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

// Pages of an entry count from 1, since the page at its position is the entry's own header. When
// the check does not match, the bytes read are still in the buffer and must not be used.
bool Log::Read_Page(std::uint64_t entry, std::uint64_t page,
                    std::span<std::uint8_t, Page_Size> into) {
    const auto here = Entry_At(entry);
    if (!here || page == 0 || page > here->Pages)
        return false;
    Page checks{};
    // Check pages follow the data pages, each holding 4-byte CRCs in page order. Page 1 uses slot
    // 0 of the first check page; page Checks_Per_Page + 1 uses slot 0 of the second.
    const std::uint64_t check_page =
        here->Position + 1 + here->Pages + (page - 1) / Checks_Per_Page;
    if (!device_.Read_Page(check_page, checks) || !device_.Read_Page(here->Position + page, into))
        return false;
    const std::size_t slot = static_cast<std::size_t>((page - 1) % Checks_Per_Page);
    return Le32(&checks[slot * 4]) == Page_Check(into);
}

// Returns how many pages from first on were read and match their checks, stopping at the first
// that does not. A short count is thus either the end of the entry, a full buffer or a bad page.
std::uint64_t Log::Read_Pages(std::uint64_t entry, std::uint64_t first,
                              std::span<std::uint8_t> into) {
    const auto here = Entry_At(entry);
    if (!here || first == 0 || first > here->Pages)
        return 0;
    // With 10 pages in the entry, first at 8 and a buffer for 5, the count is 3: pages 8, 9 and
    // 10. A buffer smaller than one page gives 0.
    const std::uint64_t count =
        std::min<std::uint64_t>(into.size() / Page_Size, here->Pages - first + 1);
    if (count == 0)
        return 0;
    // The pages in one read; when that fails, one by one up to the first that cannot be read.
    std::uint64_t read = count;
    if (!device_.Read_Pages(here->Position + first, count, into.first(count * Page_Size)))
        for (read = 0; read < count; ++read)
            if (!device_.Read_Page(here->Position + first + read,
                                   into.subspan(read * Page_Size).first<Page_Size>()))
                break;
    Page checks{};
    std::uint64_t check_page = 0; // the check page read, 0 for none yet
    for (std::uint64_t i = 0; i < read; ++i) {
        const std::uint64_t page = first + i;
        const std::uint64_t wanted =
            here->Position + 1 + here->Pages + (page - 1) / Checks_Per_Page;
        // Neighbouring pages mostly share a check page, so it is read again only when the run
        // crosses into the next one.
        if (wanted != check_page) {
            if (!device_.Read_Page(wanted, checks))
                return i;
            check_page = wanted;
        }
        const std::size_t slot = static_cast<std::size_t>((page - 1) % Checks_Per_Page);
        if (Le32(&checks[slot * 4]) != Page_Check(into.subspan(i * Page_Size).first<Page_Size>()))
            return i;
    }
    return read;
}

// Moves the restorable mark to where the next entry will go, so that the entries already in the
// log lie before it. It is flushed at once, and refused between Begin_Entry and the commit.
bool Log::New_System() {
    if (state_ != Log_State::VALID || writing_)
        return false;
    header_.Restorable_From = header_.Next_Free;
    return Write_Header(true);
}

// Begin_Entry, Append_Page for each page, then Commit_Entry. Beginning again drops an unfinished
// entry: its pages lie in free space and no entry page names them, so the next one writes over
// them.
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
    // The entry's own page is skipped and left for Commit_Entry to write last; the number of
    // checks gathered so far tells which data page comes next.
    const std::uint64_t at = write_position_ + 1 + write_checks_.size();
    if (at >= device_.Page_Count() || !device_.Write_Page(at, bytes)) {
        // A failure ends the entry, so later appends and the commit fail too, until Begin_Entry is
        // called again.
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
    // Append_Page only makes sure that the data fits; the check pages are counted here, before any
    // of them is written.
    if (entry.After() > device_.Page_Count())
        return 0;
    for (std::uint64_t c = 0; c < entry.Check_Pages(); ++c) {
        Page checks{};
        for (std::uint64_t i = 0; i < Checks_Per_Page; ++i) {
            const std::uint64_t n = c * Checks_Per_Page + i;
            // Slots past the last data page stay 0 in the final check page; the readers never look
            // at them.
            if (n < write_checks_.size())
                Put32(&checks[i * 4], write_checks_[n]);
        }
        if (!device_.Write_Page(entry.Position + 1 + entry.Pages + c, checks))
            return 0;
    }
    // Data and checks must be on the disk before the entry page. Without this flush the device
    // might keep the entry page first, and after a power cut Open would take up an entry whose
    // pages never arrived.
    if (!Flush())
        return 0;
    Page page{};
    Put64(&page[16], entry.Position);
    Put64(&page[24], entry.Sequence);
    Put64(&page[32], entry.Pages);
    Put64(&page[40], header_.Log_Id);
    Sign(page, Entry_Magic);
    if (!device_.Write_Page(entry.Position, page) || !Flush())
        return 0;
    // Set by the first entry only; later ones move just the end of the log.
    if (header_.First_Entry == 0)
        header_.First_Entry = entry.Position;
    header_.Last_Entry = entry.Position;
    header_.Last_Sequence = entry.Sequence;
    header_.Next_Free = entry.After();
    // The entry is on the disk and counts; the header that names it goes with the next flush.
    if (!Write_Header(false))
        return 0;
    return entry.Position;
}

} // namespace Vorn::Platform::Checkpoint_Log
