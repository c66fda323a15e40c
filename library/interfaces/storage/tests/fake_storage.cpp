// The fake banks, regions, dependents and readers of the test servers (see fake_storage.hpp).
#include "library/interfaces/storage/tests/fake_storage.hpp"

#include <algorithm>
#include <cstring>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Interfaces::Test_Storage {

namespace {

namespace Bank_Unit = Storage::Bank::Server;
namespace Region_Unit = Storage::Region::Server;
namespace Dependent_Unit = Storage::Dependent::Server;
namespace Reader_Unit = Streams::Releasable_Reader::Server;

// Each region's pages start at a multiple of this, above 2**32.
constexpr std::uint64_t Region_Spacing = std::uint64_t{1} << 44;
// This is 2**43 pages, half the spacing, so a region's last page id stays below the first id of
// the next region and no two reserved regions share an id.
constexpr std::uint64_t Max_Region_Pages = Region_Spacing / 2;

// These lists own the objects and nothing erases from them, so the raw pointers and references
// that banks, regions and dependents hold to one another stay valid after a release or a
// destruction.
std::deque<std::unique_ptr<Fake_Bank>> banks;
std::deque<std::unique_ptr<Fake_Region>> regions;
std::deque<std::unique_ptr<Page_Map>> page_maps;
std::deque<std::unique_ptr<Fake_Dependent>> dependents;
std::deque<std::unique_ptr<Fake_Reader>> readers;
// Starting at 1 puts the first region at 2**44; a start at 0 would give it page ids below 2**32.
std::uint64_t next_region = 1;
Word next_bank_index = 1;

} // namespace

// Readers -------------------------------------------------------------------------------------

Fake_Reader::Fake_Reader(Server_Context& context, std::vector<std::uint8_t> bytes)
    : context_(context), bytes_(std::move(bytes)) {}

Fake_Reader& Fake_Reader::Make(Server_Context& context, std::vector<std::uint8_t> bytes) {
    // The list takes ownership before Attach, so the object that is attached is the one that stays
    // alive.
    Fake_Reader& reader =
        *readers.emplace_back(std::make_unique<Fake_Reader>(context, std::move(bytes)));
    Reader_Unit::Attach(context, reader);
    return reader;
}

Cap Fake_Reader::Reader_Cap() {
    return Reader_Unit::Cap_Of(context_, *this, Streams::Releasable_Reader::Reader_Interface);
}
Cap Fake_Reader::Resource_Cap() {
    return Reader_Unit::Cap_Of(context_, *this, Streams::Releasable_Reader::Resource_Interface);
}
Cap Fake_Reader::Releasable_Reader_Cap() {
    return Reader_Unit::Cap_Of(context_, *this,
                               Streams::Releasable_Reader::Releasable_Reader_Interface);
}

std::uint64_t Fake_Reader::Read(std::span<std::uint8_t> data) {
    // The count is the smaller of the caller's room and what is left. With 10 bytes and a buffer
    // of 8, successive calls return 8, 2 and then 0.
    const std::size_t count = std::min(data.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, data.begin());
    position_ += count;
    return count;
}

void Fake_Reader::Release() {
    bytes_.clear();
    // The position must go back to 0 together with the bytes: Read subtracts it from the size, and
    // an old position over an empty vector would wrap round to a huge count.
    position_ = 0;
}

// Regions -------------------------------------------------------------------------------------

Fake_Region::Fake_Region(Server_Context& context, Fake_Bank* bank, std::uint64_t first,
                         std::uint64_t past_last, Page_Map& pages)
    : context_(context), bank_(bank), first_(first), past_last_(past_last), pages_(pages) {}

Cap Fake_Region::Region_Access_Cap() {
    return Region_Unit::Cap_Of(context_, *this, Storage::Region::Region_Access_Interface);
}
Cap Fake_Region::Resource_Cap() {
    return Region_Unit::Cap_Of(context_, *this, Storage::Region::Resource_Interface);
}
Cap Fake_Region::Region_Cap() {
    return Region_Unit::Cap_Of(context_, *this, Storage::Region::Region_Interface);
}

Storage::Region_Access::Region_Range Fake_Region::Get_Range() {
    return {first_, past_last_};
}

void Fake_Region::Check_Span(std::uint64_t page, std::size_t length) const {
    if (page < first_ || page >= past_last_)
        throw Range_Error("fake region: page outside the region");
    // The length is rounded up to whole pages, then compared with the pages left from this one on.
    // In a region of 2 pages, 4097 bytes fit at the first page but not at the second, where 2
    // pages are needed and 1 is left. An empty span needs no page, yet its page id must still lie
    // inside.
    const std::uint64_t pages = (length + Page_Size - 1) / Page_Size;
    if (pages > past_last_ - page)
        throw Range_Error("fake region: bytes past the region's end");
}

void Fake_Region::Get(std::uint64_t page, std::span<std::uint8_t> data) {
    Check_Span(page, data.size());
    // The page id and the byte offset advance together, and only the last part can be short: 5000
    // bytes are taken as 4096 and then 904.
    for (std::size_t done = 0; done < data.size(); done += Page_Size, ++page) {
        const std::size_t part = std::min<std::size_t>(Page_Size, data.size() - done);
        const auto found = pages_.find(page);
        // A page never written reads as zeros and is not added to the map. Adding it here would
        // lengthen what Read returns, since that goes by the last page present.
        if (found == pages_.end())
            std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(done), part, 0);
        else
            std::copy_n(found->second.begin(), part,
                        data.begin() + static_cast<std::ptrdiff_t>(done));
    }
}

void Fake_Region::Put(std::uint64_t page, std::span<const std::uint8_t> data) {
    Check_Span(page, data.size());
    for (std::size_t done = 0; done < data.size(); done += Page_Size, ++page) {
        const std::size_t part = std::min<std::size_t>(Page_Size, data.size() - done);
        // Indexing creates a missing page filled with zeros, so a short first write leaves zeros
        // behind it. On a page that already exists, the bytes past the part keep their old values.
        auto& bytes = pages_[page];
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), part, bytes.begin());
    }
}

Streams::Reader::Client::Reader_Client Fake_Region::Read() {
    // The region's bytes up to the end of the last page written inside it.
    std::vector<std::uint8_t> bytes;
    // The map is shared with sub-regions, so both bounds are needed to pick out only the pages of
    // this region's own range.
    const auto begin = pages_.lower_bound(first_);
    const auto end = pages_.lower_bound(past_last_);
    if (begin != end) {
        // The range is not empty here, so stepping back from its end is valid. If only page first_
        // + 1 was written, the result is 2 pages long, and resize has already made the first one
        // zeros.
        const std::uint64_t last = std::prev(end)->first;
        bytes.resize(static_cast<std::size_t>((last - first_ + 1) * Page_Size));
        for (auto page = begin; page != end; ++page)
            std::copy(page->second.begin(), page->second.end(),
                      bytes.begin() +
                          static_cast<std::ptrdiff_t>((page->first - first_) * Page_Size));
    }
    // The reader owns a copy of the bytes, so a later Put does not change what it returns.
    Fake_Reader& reader = Fake_Reader::Make(context_, std::move(bytes));
    return Streams::Reader::Client::Reader_Client::To_Client(reader.Reader_Cap());
}

void Fake_Region::Release() {
    if (released_)
        return;
    // The flag makes a second Release do nothing, and likewise a Release after Drop, so the pages
    // are given back to the bank only once.
    released_ = true;
    if (bank_ != nullptr)
        bank_->Uncharge(Pages());
}

// The bank's counts are not touched here. Destroy_All takes the pages off first, while Released
// still tells whether they are charged.
void Fake_Region::Drop() {
    if (!released_) {
        released_ = true;
        Region_Unit::Detach(context_, *this);
    }
}

Storage::Region::Client::Region_Client
Fake_Region::Create_Subregion(std::uint64_t first, std::uint64_t past_last, Word) {
    // The bounds may equal the region's own, but an empty or reversed range is refused.
    if (first < first_ || past_last > past_last_ || first >= past_last)
        throw Range_Error("fake region: a sub-region outside the region");
    // The sub-region gets the same map and keeps the same page ids, so a write through either one
    // is seen by the other. Its null bank means that its Release credits nothing.
    Fake_Region& sub = *regions.emplace_back(
        std::make_unique<Fake_Region>(context_, nullptr, first, past_last, pages_));
    Region_Unit::Attach(context_, sub);
    return Storage::Region::Client::Region_Client::To_Client(
        Region_Unit::Interface_Cap_Of(context_, sub));
}

// Dependents ----------------------------------------------------------------------------------

Fake_Dependent::Fake_Dependent(Server_Context& context, Fake_Bank& bank, Cap registered)
    : context_(context), bank_(bank), registered_(registered) {}

Cap Fake_Dependent::Resource_Cap() {
    return Dependent_Unit::Cap_Of(context_, *this, Storage::Dependent::Resource_Interface);
}
Cap Fake_Dependent::Dependent_Cap() {
    return Dependent_Unit::Cap_Of(context_, *this, Storage::Dependent::Dependent_Interface);
}

void Fake_Dependent::Release() {
    released_ = true;
    // The dependent keeps the registered cap until its release, which deletes it and clears the
    // number.
    System_Calls::Delete_Cap(registered_);
    registered_ = 0;
}

bool Fake_Dependent::Destroyed() {
    return bank_destroyed_ || bank_.Is_Destroyed();
}

// Banks ---------------------------------------------------------------------------------------

Fake_Bank::Fake_Bank(Server_Context& context, Fake_Bank* parent, std::uint64_t page_limit,
                     Word word)
    : context_(context), parent_(parent), page_limit_(page_limit), word_(word),
      index_(next_bank_index++) {}

Fake_Bank& Fake_Bank::Make(Server_Context& context, std::uint64_t page_limit) {
    Fake_Bank& bank =
        *banks.emplace_back(std::make_unique<Fake_Bank>(context, nullptr, page_limit, 0));
    Bank_Unit::Attach(context, bank);
    return bank;
}

Cap Fake_Bank::Bank_Cap() {
    return Bank_Unit::Cap_Of(context_, *this, Storage::Bank::Bank_Interface);
}

void Fake_Bank::Charge(std::uint64_t pages) {
    // The whole chain is checked before any count changes, so a refusal by a distant parent leaves
    // each bank as it was. With a limit of 16 and a total of 2, 14 pages pass and 15 are refused;
    // the min keeps the subtraction from wrapping.
    for (const Fake_Bank* bank = this; bank != nullptr; bank = bank->parent_)
        if (bank->page_limit_ != 0 &&
            pages > bank->page_limit_ - std::min(bank->page_limit_, bank->total_pages_))
            throw Range_Error("fake bank: the page limit is reached");
    own_pages_ += pages;
    for (Fake_Bank* bank = this; bank != nullptr; bank = bank->parent_)
        bank->total_pages_ += pages;
}

void Fake_Bank::Uncharge(std::uint64_t pages) {
    // Both subtractions stop at 0 instead of wrapping. As in Charge, only this bank's own count
    // changes, but the total changes in each bank up to the top.
    own_pages_ -= std::min(own_pages_, pages);
    for (Fake_Bank* bank = this; bank != nullptr; bank = bank->parent_)
        bank->total_pages_ -= std::min(bank->total_pages_, pages);
}

Storage::Region::Client::Region_Client Fake_Bank::Reserve_Storage(std::uint64_t size) {
    return Storage::Region::Client::Region_Client::To_Client(
        Region_Unit::Interface_Cap_Of(context_, Reserve(size)));
}

Fake_Region& Fake_Bank::Reserve(std::uint64_t size) {
    Check_Alive();
    // Dividing first avoids the overflow that adding Page_Size - 1 to a size near 2**64 would
    // bring. A size of 3 * 4096 + 1 gives 3 + 1 = 4 pages, and a size of 0 gives none and is
    // refused.
    const std::uint64_t pages = size / Page_Size + (size % Page_Size != 0 ? 1 : 0);
    if (pages == 0 || pages > Max_Region_Pages)
        throw Range_Error("fake bank: no region of that size");
    // Charging comes before anything is created, so a refused reservation uses up no region number
    // and leaves no map or region behind.
    Charge(pages);
    const std::uint64_t first = Region_Spacing * next_region++;
    Page_Map& map = *page_maps.emplace_back(std::make_unique<Page_Map>());
    Fake_Region& region = *regions.emplace_back(
        std::make_unique<Fake_Region>(context_, this, first, first + pages, map));
    regions_.push_back(&region);
    Region_Unit::Attach(context_, region);
    return region;
}

Storage::Bank::Client::Bank_Client Fake_Bank::Create_Sub_Bank(std::uint64_t page_limit, Word word) {
    Check_Alive();
    // The limit is not compared with the parent's. It may be larger, because Charge tests each
    // bank up the chain and the tightest one decides.
    Fake_Bank& bank =
        *banks.emplace_back(std::make_unique<Fake_Bank>(context_, this, page_limit, word));
    sub_banks_.push_back(&bank);
    Bank_Unit::Attach(context_, bank);
    return Storage::Bank::Client::Bank_Client::To_Client(
        Bank_Unit::Interface_Cap_Of(context_, bank));
}

Storage::Dependent::Client::Dependent_Client Fake_Bank::Add_Dependent(Cap item) {
    Check_Alive();
    Fake_Dependent& dependent =
        *dependents.emplace_back(std::make_unique<Fake_Dependent>(context_, *this, item));
    dependents_.push_back(&dependent);
    Dependent_Unit::Attach(context_, dependent);
    return Storage::Dependent::Client::Dependent_Client::To_Client(
        Dependent_Unit::Interface_Cap_Of(context_, dependent));
}

Storage::Bank::Bank_Usage Fake_Bank::Get_Usage() {
    Check_Alive();
    Storage::Bank::Bank_Usage usage;
    usage.Count_1 = own_pages_;
    // Released regions and destroyed sub-banks stay in their lists, so the live ones are counted
    // by their flags and not by the list sizes.
    usage.Count_2 = static_cast<Word>(std::count_if(
        regions_.begin(), regions_.end(), [](const Fake_Region* r) { return !r->Released(); }));
    usage.Count_3 = total_pages_;
    usage.Count_4 =
        static_cast<Word>(std::count_if(sub_banks_.begin(), sub_banks_.end(),
                                        [](const Fake_Bank* b) { return !b->Is_Destroyed(); }));
    return usage;
}

void Fake_Bank::Destroy() {
    Check_Alive();
    Destroy_All();
}

void Fake_Bank::Destroy_All() {
    // The recursion comes through here and not through Destroy, so a sub-bank that was destroyed
    // earlier is passed over instead of raising an error.
    if (destroyed_)
        return;
    for (Fake_Bank* bank : sub_banks_)
        bank->Destroy_All();
    for (Fake_Region* region : regions_) {
        // This test must come before Drop, which sets the flag it reads. Uncharge also lowers the
        // totals of the parents, so a surviving parent regains the room.
        if (!region->Released())
            Uncharge(region->Pages());
        region->Drop();
    }
    for (Fake_Dependent* dependent : dependents_)
        dependent->Bank_Destroyed();
    destroyed_ = true;
}

void Fake_Bank::Check_Alive() const {
    if (destroyed_)
        throw Range_Error("fake bank: destroyed");
}

Word Fake_Bank::Index() {
    Check_Alive();
    return index_;
}

std::uint64_t Fake_Bank::Observer_Token() {
    Check_Alive();
    // The index starts at bit 16 and the word sits at bit 0: index 5 with word 3 gives
    // 0xB0A7'0000'0005'0003.
    return 0xB0A7'0000'0000'0000 | (std::uint64_t{index_} << 16) | word_;
}

} // namespace Vorn::Interfaces::Test_Storage
