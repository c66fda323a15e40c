// The host kernel's banks, regions and memfds (see host_storage.hpp).
#include "platform/kernel/host_storage.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace Vorn::Host_Kernel {

// A node in the tree of banks. Destroying a bank clears live but leaves used set, and slots in
// banks_ are not handed out again, so an old id finds a dead bank rather than a newer one.
struct Storage::Bank {
    bool used = false;
    bool live = false;
    Bank_Id parent = 0;
    std::vector<Bank_Id> children{};
    std::vector<Region_Id> regions{};
    std::uint64_t page_limit = 0; // 0: none
    std::uint32_t region_limit = 0;
    std::uint64_t pages = 0; // charged to this bank and the banks below it
    std::uint32_t region_count = 0;
    std::uint32_t index = 0;
};

// A run of pages within one memory. A region made by Reserve has parent 0 and a memory of its own;
// one made by Subregion shares its parent's memory. Released regions keep their slot, so region
// ids are not reused.
struct Storage::Region {
    bool used = false;
    bool live = false;
    Bank_Id bank = 0;
    Memory_Id memory = 0;
    std::uint32_t offset = 0; // the region's first page within the memory
    std::uint32_t pages = 0;
    std::uint64_t first_id = 0;
    Region_Id parent = 0;
    std::vector<Region_Id> subregions{};
};

// One memfd with the mappings recorded on it. Memory behind a region is charged page by page as
// pages are committed. Unsaved memory and copies are charged whole when made and leave committed
// empty, so committed may be indexed only for a region's memory.
struct Storage::Memory {
    struct Mapping {
        std::uint32_t process = 0;
        // Counted in pages from the start of the memory, not of the region that was mapped, so
        // mappings made through different sub-regions can be compared.
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        bool is_private = false;
    };
    bool used = false;
    int fd = -1;
    std::uint32_t pages = 0;
    Bank_Id bank = 0;
    bool unsaved = false;
    bool copy = false;     // a private copy: it goes with its one mapping
    bool released = false; // its region is gone: no new mapping, nothing more committed
    std::vector<bool> committed{};
    // Kept equal to the number of true entries in committed, so that Release_Region can give the
    // pages back without counting them.
    std::uint32_t committed_count = 0;
    std::vector<Mapping> mappings{};
};

// Slot 0 of each table is a filler, which lets id 0 mean none. The prime bank takes slot 1 with no
// parent and no limits, and walks up the tree end there.
Storage::Storage() {
    banks_.emplace_back(); // 0 names no bank
    Bank prime;
    prime.used = prime.live = true;
    prime.index = next_index_++;
    banks_.push_back(prime);
    regions_.emplace_back();
    memories_.emplace_back();
}

// Drop_Memory resets fd to -1, so a descriptor it closed is not closed a second time here.
Storage::~Storage() {
    for (Memory& m : memories_)
        if (m.fd >= 0)
            close(m.fd);
}

// A destroyed bank is still found; callers that need a working one test live as well. The pointer
// holds until banks_ next grows.
Storage::Bank* Storage::Find_Bank(Bank_Id bank) {
    return bank != 0 && bank < banks_.size() && banks_[bank].used ? &banks_[bank] : nullptr;
}
const Storage::Bank* Storage::Find_Bank(Bank_Id bank) const {
    return bank != 0 && bank < banks_.size() && banks_[bank].used ? &banks_[bank] : nullptr;
}
Storage::Region* Storage::Find_Region(Region_Id region) {
    return region != 0 && region < regions_.size() && regions_[region].used ? &regions_[region]
                                                                            : nullptr;
}
const Storage::Region* Storage::Find_Region(Region_Id region) const {
    return region != 0 && region < regions_.size() && regions_[region].used ? &regions_[region]
                                                                            : nullptr;
}

Storage::Bank_Id Storage::Parent(Bank_Id bank) const {
    const Bank* b = Find_Bank(bank);
    return b != nullptr ? b->parent : 0;
}

// The highest bank id handed out, destroyed banks included. Ids from 1 to this number can be
// walked, with Bank_Live telling which are still in use.
Storage::Bank_Id Storage::Bank_Count() const {
    return banks_.empty() ? 0 : static_cast<Bank_Id>(banks_.size() - 1);
}

bool Storage::Bank_Live(Bank_Id bank) const {
    const Bank* b = Find_Bank(bank);
    return b != nullptr && b->live;
}

// Whether every bank from this one up has room for the pages and regions.
bool Storage::Fits(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) const {
    for (Bank_Id b = bank; b != 0; b = banks_[b].parent) {
        const Bank& at = banks_[b];
        // Testing for a count above the limit first keeps the unsigned subtraction from wrapping.
        // With a limit of 10 and 7 in use, 3 more pages pass and 4 are refused.
        if (at.page_limit != 0 && (at.pages > at.page_limit || pages > at.page_limit - at.pages))
            return false;
        if (at.region_limit != 0 &&
            (at.region_count > at.region_limit || regions > at.region_limit - at.region_count))
            return false;
        // Counts that would wrap are refused whatever the limits.
        if (pages > UINT64_MAX - at.pages || regions > UINT32_MAX - at.region_count)
            return false;
    }
    return true;
}

// Counts a charge at the bank and at each bank above it, which is why a bank's figures cover its
// whole subtree. It checks nothing itself: callers run Fits first.
void Storage::Add(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) {
    for (Bank_Id b = bank; b != 0; b = banks_[b].parent) {
        banks_[b].pages += pages;
        banks_[b].region_count += regions;
    }
}

// Gives counts back up the chain. A destroyed bank's counts were taken from the banks above it
// when it was destroyed, so the walk stops at the first bank that is not live.
void Storage::Take(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) {
    for (Bank_Id b = bank; b != 0 && banks_[b].live; b = banks_[b].parent) {
        Bank& at = banks_[b];
        // Counts stop at 0 instead of wrapping to a huge number, which would make Fits refuse
        // later charges.
        at.pages -= std::min(at.pages, pages);
        at.region_count -= std::min(at.region_count, regions);
    }
}

// The limits are not compared with the parent's. A sub-bank may be given more than its parent has,
// because Fits tests each bank on the way up and the tightest one decides.
Storage::Bank_Id Storage::Create_Sub_Bank(Bank_Id parent, std::uint64_t page_limit,
                                          std::uint32_t region_limit, Storage_Error& error) {
    if (!Bank_Live(parent)) {
        error = Storage_Error::GONE;
        return 0;
    }
    const auto id = static_cast<Bank_Id>(banks_.size());
    Bank bank;
    bank.used = bank.live = true;
    bank.parent = parent;
    bank.page_limit = page_limit;
    bank.region_limit = region_limit;
    bank.index = next_index_++;
    banks_.push_back(std::move(bank));
    // The parent is looked up by id after the push_back, which may have moved the banks.
    banks_[parent].children.push_back(id);
    error = Storage_Error::OK;
    return id;
}

// A destroyed bank still reports the counts it had at that moment, since Take leaves dead banks
// alone.
Bank_Usage Storage::Usage(Bank_Id bank) const {
    const Bank* b = Find_Bank(bank);
    if (b == nullptr)
        return {};
    return {b->pages, b->region_count, b->page_limit, b->region_limit};
}

std::uint32_t Storage::Index(Bank_Id bank) const {
    const Bank* b = Find_Bank(bank);
    return b != nullptr ? b->index : 0;
}

std::uint64_t Storage::Observer_Token(Bank_Id bank) const {
    // A value that names the bank and is not its index laid bare.
    const std::uint64_t index = Index(bank);
    // Multiplying by an odd constant modulo 2^64 and the xor each turn different inputs into
    // different results, so no two indexes share a token. Index 0, given for an unknown bank,
    // stays 0.
    return index == 0 ? 0 : (index * 0x9E37'79B9'7F4A'7C15ull) ^ 0x5652'4F4E'4241'4E4Bull;
}

// All or nothing: either the bank and those above it are all charged, or no count changes.
bool Storage::Charge(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) {
    if (!Bank_Live(bank) || !Fits(bank, pages, regions))
        return false;
    Add(bank, pages, regions);
    return true;
}

// A destroyed bank is accepted and nothing happens: Take stops at once, as the banks above got
// those counts back in Destroy.
void Storage::Uncharge(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) {
    if (Find_Bank(bank) != nullptr)
        Take(bank, pages, regions);
}

// Does nothing for an unknown bank, one already destroyed or the prime bank. One Take at the
// parent covers the whole subtree, because b->pages includes the banks below: if the parent holds
// 12 pages and this bank 5, of which 2 belong to a child, the parent drops to 7 and the child
// needs no Take of its own.
Storage::Destroyed Storage::Destroy(Bank_Id bank) {
    Destroyed gone;
    Bank* b = Find_Bank(bank);
    if (b == nullptr || !b->live || bank == Prime())
        return gone;
    // The banks above give back everything this bank and those below it held.
    if (b->parent != 0)
        Take(b->parent, b->pages, b->region_count);
    std::vector<Bank_Id> stack{bank};
    while (!stack.empty()) {
        const Bank_Id at = stack.back();
        stack.pop_back();
        Bank& doomed = banks_[at];
        doomed.live = false;
        gone.Banks.push_back(at);
        for (const Bank_Id child : doomed.children)
            if (banks_[child].live)
                stack.push_back(child);
        for (const Region_Id r : doomed.regions) {
            if (regions_[r].live) {
                gone.Regions.push_back(r);
                Release_Region(r, false);
            }
        }
        doomed.regions.clear();
    }
    // Only the top of the destroyed subtree is unlinked from a live parent. The pointer b is still
    // good, as banks_ does not grow in this method.
    if (Bank* parent = Find_Bank(b->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), bank), siblings.end());
    }
    return gone;
}

// Makes a memfd of full length with nothing written to it, so it takes up no page storage yet.
// Charging the bank is left to the caller.
Storage::Memory_Id Storage::New_Memory(std::uint32_t pages, Bank_Id bank, bool unsaved,
                                       Storage_Error& error) {
    const int fd = memfd_create(unsaved ? "vorn unsaved" : "vorn region", MFD_CLOEXEC);
    if (fd < 0 || ftruncate64(fd, static_cast<off64_t>(pages) * Page_Size) != 0) {
        if (fd >= 0)
            close(fd);
        error = Storage_Error::HOST;
        return 0;
    }
    Memory_Id id;
    if (!free_memories_.empty()) {
        id = free_memories_.back();
        free_memories_.pop_back();
    } else {
        id = static_cast<Memory_Id>(memories_.size());
        memories_.emplace_back();
    }
    Memory& m = memories_[id];
    m = {};
    m.used = true;
    m.fd = fd;
    m.pages = pages;
    m.bank = bank;
    m.unsaved = unsaved;
    // Callers that pass unsaved charge all the pages themselves, so they need no flag per page.
    if (!unsaved)
        m.committed.assign(pages, false);
    error = Storage_Error::OK;
    return id;
}

// Closes the kernel's descriptor and frees the id, which New_Memory may hand out next for other
// memory. Callers settle the bank's counts first, since the bank and page numbers are wiped here.
void Storage::Drop_Memory(Memory_Id memory) {
    Memory& m = memories_[memory];
    if (m.fd >= 0)
        close(m.fd);
    m = {};
    free_memories_.push_back(memory);
}

// Adds one region to the bank's count but charges no pages; those are charged when Put or a
// writable Map commits them. A region may therefore be larger than the room its bank has left.
Storage::Region_Id Storage::Reserve(Bank_Id bank, std::uint64_t bytes, Storage_Error& error) {
    if (!Bank_Live(bank)) {
        error = Storage_Error::GONE;
        return 0;
    }
    if (bytes == 0 || bytes > std::uint64_t{Max_Region_Pages} * Page_Size) {
        error = Storage_Error::BAD_REQUEST;
        return 0;
    }
    // Rounds up to whole pages: one byte gives 1 page, and a page plus one byte gives 2. The size
    // test above keeps the sum from wrapping.
    const auto pages = static_cast<std::uint32_t>((bytes + Page_Size - 1) / Page_Size);
    if (!Fits(bank, 0, 1)) {
        error = Storage_Error::LIMIT;
        return 0;
    }
    const Memory_Id memory = New_Memory(pages, bank, false, error);
    if (memory == 0)
        return 0;
    Add(bank, 0, 1);
    const auto id = static_cast<Region_Id>(regions_.size());
    Region region;
    region.used = region.live = true;
    region.bank = bank;
    region.memory = memory;
    region.pages = pages;
    // Page ids run on from one reservation to the next and are not reused. With next_page_id_ at
    // 100, a region of 3 pages gets 100 to 102 and the next region starts at 103.
    region.first_id = next_page_id_;
    next_page_id_ += pages;
    regions_.push_back(std::move(region));
    banks_[bank].regions.push_back(id);
    return id;
}

// Takes page ids, with past excluded. The view adds nothing to the bank's counts or its region
// list; Release_Region reaches it through the parent's subregions.
Storage::Region_Id Storage::Subregion(Region_Id region, std::uint64_t first, std::uint64_t past,
                                      Storage_Error& error) {
    Region* r = Find_Region(region);
    if (r == nullptr || !r->live) {
        error = Storage_Error::GONE;
        return 0;
    }
    if (first >= past || first < r->first_id || past > r->first_id + r->pages) {
        error = Storage_Error::BAD_REQUEST;
        return 0;
    }
    Region sub;
    sub.used = sub.live = true;
    sub.bank = r->bank;
    sub.memory = r->memory;
    // Offsets add up through nested views. In a region with offset 0 and first_id 100, first 103
    // and past 106 give offset 3 and 3 pages; within that view, 104 and 106 give offset 4 and 2
    // pages.
    sub.offset = r->offset + static_cast<std::uint32_t>(first - r->first_id);
    sub.pages = static_cast<std::uint32_t>(past - first);
    sub.first_id = first;
    sub.parent = region;
    const auto id = static_cast<Region_Id>(regions_.size());
    regions_.push_back(std::move(sub));
    // The pointer r may be stale after the push_back, so the parent is looked up again by id.
    regions_[region].subregions.push_back(id);
    error = Storage_Error::OK;
    return id;
}

bool Storage::Region_Live(Region_Id region) const {
    const Region* r = Find_Region(region);
    return r != nullptr && r->live;
}

// Still answers for a released region, as do First_Id, Past_Id and Region_Pages: they test that
// the region was made, not that it is live.
Storage::Bank_Id Storage::Region_Bank(Region_Id region) const {
    const Region* r = Find_Region(region);
    return r != nullptr ? r->bank : 0;
}

std::uint64_t Storage::First_Id(Region_Id region) const {
    const Region* r = Find_Region(region);
    return r != nullptr ? r->first_id : 0;
}

std::uint64_t Storage::Past_Id(Region_Id region) const {
    const Region* r = Find_Region(region);
    return r != nullptr ? r->first_id + r->pages : 0;
}

std::uint32_t Storage::Region_Pages(Region_Id region) const {
    const Region* r = Find_Region(region);
    return r != nullptr ? r->pages : 0;
}

// Reads one page, named by its page id. A shorter span gets the start of the page, a longer one
// gets a single page, and length tells how many bytes count. It stays 0 on any error.
Storage_Error Storage::Get(Region_Id region, std::uint64_t page, std::span<std::uint8_t> out,
                           std::size_t& length) {
    length = 0;
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live)
        return Storage_Error::GONE;
    // The first test keeps the subtraction in the second from wrapping.
    if (page < r->first_id || page - r->first_id >= r->pages)
        return Storage_Error::BAD_REQUEST;
    const Memory& m = memories_[r->memory];
    const std::size_t want = std::min<std::size_t>(out.size(), Page_Size);
    const off64_t at = static_cast<off64_t>(r->offset + (page - r->first_id)) * Page_Size;
    const ssize_t n = pread64(m.fd, out.data(), want, at);
    if (n < 0)
        return Storage_Error::HOST;
    // A page the file does not hold yet reads as zeros.
    std::fill(out.begin() + n, out.begin() + static_cast<std::ptrdiff_t>(want), 0);
    length = want;
    return Storage_Error::OK;
}

// Writes from the start of one page. A short span leaves the rest of the page as it was, and an
// empty one just commits the page and charges for it. A page already committed is not charged
// again.
Storage_Error Storage::Put(Region_Id region, std::uint64_t page,
                           std::span<const std::uint8_t> bytes) {
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live)
        return Storage_Error::GONE;
    if (page < r->first_id || page - r->first_id >= r->pages || bytes.size() > Page_Size)
        return Storage_Error::BAD_REQUEST;
    Memory& m = memories_[r->memory];
    const std::uint32_t at = r->offset + static_cast<std::uint32_t>(page - r->first_id);
    // A whole page of zeroes stores nothing: a page no process maps gives its storage back to
    // the bank (and one never written charges none), reading as zeroes as before.
    const bool zeroes =
        bytes.size() == Page_Size &&
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    // A mapped page keeps its charge even when zeroed, because a process that maps it writable can
    // fill it again without coming through here.
    const bool mapped =
        std::any_of(m.mappings.begin(), m.mappings.end(), [at](const auto& mapping) {
            // For a mapping with offset 4 and count 3, page 6 gives 2 and is covered, while page 7
            // gives 3 and is not.
            return mapping.offset <= at && at - mapping.offset < mapping.count;
        });
    if (zeroes && !mapped) {
        if (!m.committed[at])
            return Storage_Error::OK;
        // The hole is punched before the flag and the charge go, so if it fails the page is still
        // there and still paid for.
        if (fallocate64(m.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off64_t>(at) * Page_Size, Page_Size) != 0)
            return Storage_Error::HOST;
        m.committed[at] = false;
        --m.committed_count;
        Take(m.bank, 1, 0);
        return Storage_Error::OK;
    }
    if (!m.committed[at]) {
        if (!Charge(m.bank, 1))
            return Bank_Live(m.bank) ? Storage_Error::LIMIT : Storage_Error::GONE;
        m.committed[at] = true;
        ++m.committed_count;
    }
    if (bytes.empty())
        return Storage_Error::OK;
    const ssize_t n =
        pwrite64(m.fd, bytes.data(), bytes.size(), static_cast<off64_t>(at) * Page_Size);
    return n == static_cast<ssize_t>(bytes.size()) ? Storage_Error::OK : Storage_Error::HOST;
}

// Unlike Get, this takes a byte offset from the start of the region and may cross pages. The read
// is clipped at the region's end: with 10 bytes left, a span of 100 gets 10.
std::size_t Storage::Read(Region_Id region, std::uint64_t offset,
                          std::span<std::uint8_t> out) const {
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live)
        return 0;
    const std::uint64_t size = std::uint64_t{r->pages} * Page_Size;
    if (offset >= size)
        return 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
    const off64_t at = static_cast<off64_t>(std::uint64_t{r->offset} * Page_Size + offset);
    const ssize_t n = pread64(memories_[r->memory].fd, out.data(), want, at);
    const std::size_t got = n < 0 ? 0 : static_cast<std::size_t>(n);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got),
              out.begin() + static_cast<std::ptrdiff_t>(want), 0);
    return want;
}

// Releasing a region twice is harmless, as the second call finds it no longer live.
void Storage::Release(Region_Id region) {
    Region* r = Find_Region(region);
    if (r != nullptr && r->live)
        Release_Region(region, true);
}

// A sub-region is a view: releasing it kills the view (and its own sub-regions). Releasing a
// region made by a reservation gives its pages and its count back and drops its memfd.
void Storage::Release_Region(Region_Id region, bool give_back) {
    std::vector<Region_Id> stack{region};
    while (!stack.empty()) {
        const Region_Id at = stack.back();
        stack.pop_back();
        Region& r = regions_[at];
        if (!r.live)
            continue;
        r.live = false;
        for (const Region_Id sub : r.subregions)
            stack.push_back(sub);
        r.subregions.clear();
    }
    Region& r = regions_[region];
    // A view was not counted at the bank, so it gives nothing back, and the memory stays with the
    // region that was reserved.
    if (r.parent != 0) {
        auto& siblings = regions_[r.parent].subregions;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), region), siblings.end());
        return;
    }
    Memory& m = memories_[r.memory];
    // Destroy passes false because it has already taken the bank's totals from the banks above in
    // one step.
    if (give_back)
        Take(r.bank, m.committed_count, 1);
    m.released = true;
    if (Bank* bank = Find_Bank(r.bank)) {
        auto& list = bank->regions;
        list.erase(std::remove(list.begin(), list.end(), region), list.end());
    }
    // Processes that map it keep their mappings (their own references to the memfd); the
    // kernel's goes now unless a mapping still needs it for the claims.
    if (m.mappings.empty())
        Drop_Memory(r.memory);
}

// Here offset and count are pages within the region. The checks come before the charge, and the
// mapping is recorded last, so a refusal leaves counts and mappings as they were. The descriptor
// in the grant still belongs to this class, and Drop_Memory closes it, so the receiver must not.
Storage_Error Storage::Map(Region_Id region, std::uint32_t offset, std::uint32_t count,
                           std::uint32_t process, bool is_private, bool writable,
                           Mapping_Grant& grant, Memory_Id& memory) {
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live)
        return Storage_Error::GONE;
    if (count == 0 || offset > r->pages || count > r->pages - offset)
        return Storage_Error::BAD_REQUEST;
    Memory& m = memories_[r->memory];
    const std::uint32_t first = r->offset + offset;
    for (const Memory::Mapping& other : m.mappings) {
        // Both ranges leave out their end. Pages 4 to 6 (offset 4, count 3) overlap a new range
        // starting at 6 but not one starting at 7. A private mapping on either side shuts out
        // other processes, while a process may overlap its own.
        const bool overlaps = other.offset < first + count && first < other.offset + other.count;
        if (overlaps && other.process != process && (other.is_private || is_private))
            return Storage_Error::LIMIT;
    }
    // The process can write to these pages without any further call, so the ones not yet committed
    // are paid for now, all or none. Of 4 pages with 1 committed, 3 are charged. A mapping that is
    // not writable charges nothing.
    if (writable) {
        std::uint32_t fresh = 0;
        for (std::uint32_t p = first; p < first + count; ++p)
            fresh += m.committed[p] ? 0 : 1;
        if (fresh != 0) {
            if (!Charge(m.bank, fresh))
                return Bank_Live(m.bank) ? Storage_Error::LIMIT : Storage_Error::GONE;
            for (std::uint32_t p = first; p < first + count; ++p)
                m.committed[p] = true;
            m.committed_count += fresh;
        }
    }
    m.mappings.push_back({process, first, count, is_private});
    grant = {m.fd, first};
    memory = r->memory;
    return Storage_Error::OK;
}

// There is no region behind this memory, so no region is counted. The whole size is charged now,
// and Unmap gives it back.
Storage::Memory_Id Storage::New_Unsaved(Bank_Id bank, std::uint32_t pages, std::uint32_t process,
                                        Mapping_Grant& grant, Storage_Error& error) {
    if (!Bank_Live(bank)) {
        error = Storage_Error::GONE;
        return 0;
    }
    if (pages == 0 || pages > Max_Region_Pages) {
        error = Storage_Error::BAD_REQUEST;
        return 0;
    }
    if (!Fits(bank, pages, 0)) {
        error = Storage_Error::LIMIT;
        return 0;
    }
    const Memory_Id id = New_Memory(pages, bank, true, error);
    if (id == 0)
        return 0;
    // Charged only once the memfd exists, so a failure in New_Memory leaves nothing to undo.
    Add(bank, pages, 0);
    memories_[id].mappings.push_back({process, 0, pages, true});
    grant = {memories_[id].fd, 0};
    return id;
}

// The copy is charged to the given bank, which need not be the region's own. Both must be live.
Storage::Memory_Id Storage::New_Copy(Region_Id region, std::uint32_t offset, std::uint32_t count,
                                     Bank_Id bank, std::uint32_t process, Mapping_Grant& grant,
                                     Storage_Error& error) {
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live) {
        error = Storage_Error::GONE;
        return 0;
    }
    if (count == 0 || offset > r->pages || count > r->pages - offset) {
        error = Storage_Error::BAD_REQUEST;
        return 0;
    }
    if (!Bank_Live(bank)) {
        error = Storage_Error::GONE;
        return 0;
    }
    if (!Fits(bank, count, 0)) {
        error = Storage_Error::LIMIT;
        return 0;
    }
    // Pages another process maps privately are its own: no copy of them.
    const Memory& source = memories_[r->memory];
    const std::uint32_t at = r->offset + offset;
    for (const Memory::Mapping& other : source.mappings)
        if (other.is_private && other.process != process && other.offset < at + count &&
            at < other.offset + other.count) {
            error = Storage_Error::LIMIT;
            return 0;
        }
    // The descriptor is taken out here because New_Memory may grow memories_ and leave source
    // dangling.
    const int from = source.fd;
    const off64_t first = static_cast<off64_t>(at) * Page_Size;
    const Memory_Id id = New_Memory(count, bank, true, error);
    if (id == 0)
        return 0;
    Memory& m = memories_[id];
    // New_Memory was asked for unsaved memory to go without the per-page flags, as a copy is
    // charged whole. Clearing the flag now makes Zero_Unsaved pass the copy by.
    m.unsaved = false;
    m.copy = true;
    // Page by page; pages that read as zeroes stay holes.
    std::vector<std::uint8_t> page(Page_Size);
    for (std::uint32_t i = 0; i < count; ++i) {
        const off64_t at = static_cast<off64_t>(i) * Page_Size;
        // This inner at is a byte offset within the copy, and first is where the copied range
        // starts in the source. The source file has its full length, holes included, so a short
        // read counts as a failure.
        if (pread64(from, page.data(), Page_Size, first + at) != static_cast<ssize_t>(Page_Size)) {
            Drop_Memory(id);
            error = Storage_Error::HOST;
            return 0;
        }
        if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        if (pwrite64(m.fd, page.data(), Page_Size, at) != static_cast<ssize_t>(Page_Size)) {
            Drop_Memory(id);
            error = Storage_Error::HOST;
            return 0;
        }
    }
    // A skipped zero page saves storage but not charge: all count pages are charged. Doing so
    // after the loop means the failures above need no give-back.
    Add(bank, count, 0);
    m.mappings.push_back({process, 0, count, true});
    grant = {m.fd, 0};
    return id;
}

// For unsaved memory and copies the whole memory goes, whatever offset and count say. For a
// region's memory the range must match a recorded mapping exactly, with offset counted from the
// start of the memory as in the grant from Map. One record goes per call, and a range without a
// match removes none.
void Storage::Unmap(Memory_Id memory, std::uint32_t process, std::uint32_t offset,
                    std::uint32_t count) {
    if (memory == 0 || memory >= memories_.size() || !memories_[memory].used)
        return;
    Memory& m = memories_[memory];
    if (m.unsaved || m.copy) {
        // The counts go back first, because Drop_Memory wipes the bank and page numbers.
        Take(m.bank, m.pages, 0);
        Drop_Memory(memory);
        return;
    }
    const auto it = std::find_if(m.mappings.begin(), m.mappings.end(), [&](const auto& mapping) {
        return mapping.process == process && mapping.offset == offset && mapping.count == count;
    });
    if (it != m.mappings.end())
        m.mappings.erase(it);
    // The last mapping of a released region takes the memfd with it. No counts are given back
    // here, since they were settled when the region went.
    if (m.released && m.mappings.empty())
        Drop_Memory(memory);
}

// The descriptor is lent, not handed over. When the result is -1, pages is left untouched.
int Storage::Memory_Fd(Memory_Id memory, std::uint32_t& pages) const {
    if (memory == 0 || memory >= memories_.size() || !memories_[memory].used)
        return -1;
    pages = memories_[memory].pages;
    return memories_[memory].fd;
}

// The offset is the region's first page within the memory; adding a page number relative to the
// region gives the offset Unmap expects.
Storage::Memory_Id Storage::Region_Memory(Region_Id region, std::uint32_t& offset) const {
    const Region* r = Find_Region(region);
    if (r == nullptr || !r->live)
        return 0;
    offset = r->offset;
    return r->memory;
}

// Region memory and copies are left alone, and the banks' charges do not change, as the memory
// stays just as large.
void Storage::Zero_Unsaved() {
    for (const Memory& m : memories_) {
        if (!m.used || !m.unsaved)
            continue;
        // Punching the pages out leaves the size and the processes' mappings as they are;
        // the pages read as zeros from now on.
        if (fallocate64(m.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                        static_cast<off64_t>(m.pages) * Page_Size) != 0) {
            // Without hole punching the file is cut to nothing and grown again.
            if (ftruncate64(m.fd, 0) == 0)
                ftruncate64(m.fd, static_cast<off64_t>(m.pages) * Page_Size);
        }
    }
}

} // namespace Vorn::Host_Kernel
