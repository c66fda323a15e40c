// The store's banks, regions, process banks and observer over the kernel's banks.
#include "platform/servers/store/store.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "library/interfaces/modules/store_probe.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Store {

namespace {

namespace SC = Vorn::System_Calls;
namespace Probe_Ids = M::Store_Probe;

// The store partition's first block holds its header (Kept_Regions::Name and the layout),
// written on a blank partition.
constexpr auto& Header = Kept_Regions::Name;

// The raw endpoint handlers are plain functions with no object of their own, so they reach the
// store through this pointer. It is null until Store::Serve sets it, while the root bank's
// endpoint is registered earlier, in the constructor; hence the null tests.
Store* the_store = nullptr;

// The bank interface's endpoint: the store's probes are taken here, every other call is the
// generated stub's.
void Handle_Bank_Interface(Vorn::Server::Server_Context& context,
                           Invocation::Invocation_Record& record) {
    // A probe is a plain send with no reply cap: the marker in words 0 and 1, the serial in word
    // 2, as Bank_Of_Cap sends it. Anything with a reply cap goes to the stub even if its first
    // words happen to equal the marker.
    const std::uint64_t marker = SC::Get_Word_64(record, 0);
    if (record.Reply_Cap == 0 && marker == Probe_Ids::Store_Probe_Interface && the_store) {
        the_store->Probed(record.Identifier, SC::Get_Word_32(record, 2));
        return;
    }
    M::Store_Bank::Server::Handle_Interface(context, record);
}

bool Any_Identifier(Vorn::Server::Server_Context&, Vorn::Server::Identifier) {
    return true;
}

void Handle_Sentinel(Vorn::Server::Server_Context&, Invocation::Invocation_Record& record) {
    if (record.Reply_Cap == 0 && the_store)
        the_store->Sentinel(SC::Get_Word_32(record, 0));
}

} // namespace

// ---- banks

Bank::Bank(Store& store, Cap kernel_bank, Bank* parent)
    : store_(store), kernel_bank_(kernel_bank),
      kernel_(std::make_unique<Storage::Bank::Client::Bank_Client>(kernel_bank)), parent_(parent) {
    // The two tokens are equal until a swap. token_ then stays with this object, so its callers
    // keep seeing the same value, while kernel_token_ moves with the kernel bank and is what
    // Bank_Of compares.
    token_ = kernel_->Observer_Token();
    kernel_token_ = token_;
}

Cap Bank::Store_Bank_Cap() {
    return M::Store_Bank::Server::Cap_Of(store_.Context(), *this,
                                         M::Store_Bank::Store_Bank_Interface);
}

Cap Bank::Region_Maker_Cap() {
    return M::Region_Maker::Server::Cap_Of(store_.Context(), *this,
                                           M::Region_Maker::Region_Maker_Interface);
}

M::Store::Bank_Caps Bank::Caps() {
    return {Store_Bank_Cap(), Region_Maker_Cap()};
}

// Destroyed banks remain in the store's list, so calls can still reach them after their kernel
// client is closed. Each method that needs the kernel bank tests this first.
void Bank::Check_Live() const {
    if (!live_)
        throw std::runtime_error("store: the bank is destroyed");
}

std::uint64_t Bank::Token() {
    Check_Live();
    return token_;
}

M::Store::Bank_Caps Bank::Create_Child(std::uint64_t limit, Word size) {
    Check_Live();
    auto sub = kernel_->Create_Sub_Bank(limit, size);
    const Cap cap = sub.Bank_Cap();
    if (cap == 0)
        throw std::runtime_error("store: the kernel made no bank");
    return store_.Make_Bank(cap, this).Caps();
}

// Counts the whole tree below, not just the direct children: a bank with two children, one of
// which has a child itself, gives 3.
std::uint64_t Bank::Descendants() const {
    std::uint64_t count = 0;
    for (const Bank* child : children_)
        if (child->live_)
            count += 1 + child->Descendants();
    return count;
}

M::Store_Bank::Bank_Charges Bank::Charges() {
    Check_Live();
    const auto usage = kernel_->Get_Usage();
    return {usage.Count_1, usage.Count_2, Descendants()};
}

// Takes down this bank and everything below it. The root has no parent to be unlinked from and is
// refused.
void Bank::Destroy() {
    Check_Live();
    if (parent_ == nullptr)
        throw std::logic_error("store: the root bank is not destroyed");
    kernel_->Destroy();
    // A work list walks the tree below. The kernel was told to destroy only the topmost bank; for
    // the ones below, the store just closes its client and marks them dead. The list of all of
    // them is needed at the end, to free their regions' slots.
    std::vector<Bank*> doomed{this}, destroyed;
    while (!doomed.empty()) {
        Bank* bank = doomed.back();
        doomed.pop_back();
        destroyed.push_back(bank);
        bank->live_ = false;
        bank->kernel_->Close(); // the kernel bank's cap with the method caps
        bank->kernel_bank_ = 0;
        for (Bank* child : bank->children_)
            doomed.push_back(child);
    }
    // Only the topmost bank is taken out of a child list, since its dead descendants hang below it
    // alone. The objects themselves stay owned by the store, so pointers held elsewhere remain
    // valid and find Live false.
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    store_.Forget_Kept(destroyed);
}

Storage::Bank::Client::Bank_Client Bank::Kernel_Bank() {
    Check_Live();
    return Storage::Bank::Client::Bank_Client::To_Client(kernel_bank_);
}

// Reserves the storage in the kernel first and then wraps it. The page range comes from the kernel
// and need not start at 0, which is why regions carry first_ and past_ and subtract first_
// wherever the partition is concerned.
M::Image_Region::Client::Image_Region_Client Bank::Create(std::uint64_t size) {
    Check_Live();
    if (size == 0)
        throw std::range_error("store: a region of no bytes");
    auto region = kernel_->Reserve_Storage(size);
    const Cap cap = region.Region_Cap();
    if (cap == 0)
        throw std::runtime_error("store: the kernel made no region");
    const auto range = region.Get_Range();
    return M::Image_Region::Client::Image_Region_Client::To_Client(
        store_.Make_Region(cap, range.First, range.Past_Last, this).Image_Region_Cap());
}

// ---- image regions

Cap Image_Region::Image_Region_Cap() {
    return M::Image_Region::Server::Cap_Of(store_.Context(), *this,
                                           M::Image_Region::Image_Region_Interface);
}

// The page number is the kernel's own, between first_ and past_, not an offset into the region.
void Image_Region::Write_Page(std::uint64_t page, std::span<const std::uint8_t> data) {
    if (page < first_ || page >= past_)
        throw std::range_error("store: the page is not in the region");
    if (data.size() > 4096)
        throw std::range_error("store: more than a page");
    // The bytes lie in the invoke buffer, which the kernel call fills anew: copied first.
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    Put(page, 1, bytes);
}

void Image_Region::Write_Pages(std::uint64_t first_page, std::span<const std::uint8_t> data) {
    // Rounds up to whole pages: 4097 bytes count as 2. The last page may be short, and Write_Kept
    // completes it for the partition.
    const std::uint64_t pages = (data.size() + 4095) / 4096;
    if (pages == 0 || pages > 16)
        throw std::range_error("store: 1 to 16 pages a call");
    // Comparing with past_ - first_page, after first_page is known to be below past_, avoids a sum
    // that could wrap for a huge page number.
    if (first_page < first_ || first_page >= past_ || pages > past_ - first_page)
        throw std::range_error("store: the pages are not all in the region");
    // The bytes lie in the invoke buffer, which the kernel call fills anew: copied first. The
    // kernel's Put takes the pages that follow the first one in the same call.
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    Put(first_page, pages, bytes);
}

Storage::Region::Client::Region_Client Image_Region::Storage_Region() {
    // Whoever gets the kernel's region reads it without passing through the store again, so the
    // kept pages have to be in it before it is handed out.
    Load();
    return Storage::Region::Client::Region_Client::To_Client(kernel_region_);
}

void Image_Region::Put(std::uint64_t first_page, std::uint64_t pages,
                       std::span<const std::uint8_t> bytes) {
    // Kept pages are brought in before anything new is written; a Load after the write would put
    // the old page from the partition over the new bytes.
    Load();
    // The room is tested before the kernel's region is touched, so a full partition refuses the
    // whole call and leaves region and partition in agreement. Write_Kept relies on this test too.
    if (slot_ && !store_.index_.Has_Room(*slot_, first_page - first_, pages))
        throw std::runtime_error("store: the store partition is full; the pages are not kept");
    kernel_.Put(first_page, bytes);
    if (slot_)
        store_.Write_Kept(*this, first_page - first_, pages, bytes);
}

// Reads a kept region back on first use instead of at start. A region without a slot has nothing
// on the partition, and a newly made one is marked loaded from the beginning.
void Image_Region::Load() {
    if (loaded_ || !slot_ || !store_.device_)
        return;
    // Runs of pages that lie in a row both in the region and on the partition, 16 at a time.
    constexpr std::uint64_t Run = 16;
    const auto& pages = store_.index_.Pages_Of(*slot_);
    std::vector<std::uint8_t> buffer(Run * Kept_Regions::Block_Size);
    for (auto at = pages.begin(); at != pages.end();) {
        const std::uint32_t first_page = at->first;
        const std::uint64_t first_block = at->second;
        std::uint64_t count = 0;
        // Both the page and the block must follow on. Pages 0, 1 and 2 on blocks 40, 41 and 57
        // take two reads: one of two blocks and one of a single block.
        while (at != pages.end() && count < Run && at->first == first_page + count &&
               at->second == first_block + count) {
            ++at;
            ++count;
        }
        const std::span<std::uint8_t> bytes(buffer.data(), count * Kept_Regions::Block_Size);
        // A short read throws while loaded_ is still false, so the next use starts the loading
        // over and does not serve a half-filled region.
        if (store_.device_->Read_Blocks(first_block, static_cast<Word>(count), bytes) !=
            bytes.size())
            throw std::runtime_error("store: a kept region's pages cannot be read back");
        ++store_.reads_;
        // The index counts pages from the region's start, the kernel from first_, so the offset is
        // added back here.
        kernel_.Put(first_ + first_page, bytes);
    }
    loaded_ = true;
}

// ---- the store

Store::Store(Vorn::Server::Server_Context& context, Boot_Module::Console& console, Cap kernel_bank,
             Cap bank_lookup)
    : context_(context), console_(console), bank_lookup_(bank_lookup) {
    if (kernel_bank == 0)
        throw std::runtime_error("store: no kernel bank to make banks in");
    // The root must be the first bank made: Make_Bank registers the shared bank endpoint on the
    // first one, and a null parent is what marks the root later.
    root_ = &Make_Bank(kernel_bank, nullptr);
    // The store's own bank, for the page log's regions.
    auto sub = Storage::Bank::Client::Bank_Client::To_Client(kernel_bank).Create_Sub_Bank(0, 0);
    // Regions made in this bank get no slot in Make_Region, so they never take up room on the
    // partition.
    own_ = &Make_Bank(sub.Bank_Cap(), root_);
}

void Store::Serve() {
    // Set before the sentinel endpoint exists, as its handler ignores messages while the pointer
    // is null and a blocked request would then not be woken.
    the_store = this;
    M::Store::Server::Attach(context_, *this);
    M::Store_Interface_2::Server::Attach(context_, *this);
    M::Store_Interface_4::Server::Attach(context_, *this);
    M::Process_Banks::Server::Attach(context_, *this);
    M::Store_Observer::Server::Attach(context_, *this);
    Vorn::Server::Register_Context_Handler(context_, Probe_Ids::Sentinel_Endpoint, Handle_Sentinel,
                                           Any_Identifier);
    sentinel_ = Vorn::Server::Create_Endpoint(Probe_Ids::Sentinel_Endpoint, 0);
}

// Banks are held by pointer and not removed from the list, so the references and parent links
// given out here survive the list growing.
Bank& Store::Make_Bank(Cap kernel_bank, Bank* parent) {
    banks_.push_back(std::make_unique<Bank>(*this, kernel_bank, parent));
    Bank& bank = *banks_.back();
    if (banks_.size() == 1) {
        // Before the first bank is attached: the bank interface's endpoint takes the probes.
        Vorn::Server::Register_Context_Handler(context_, M::Store_Bank::Store_Bank_Interface,
                                               Handle_Bank_Interface, Any_Identifier);
    }
    M::Store_Bank::Server::Attach(context_, bank);
    // The region maker is attached under the identifier the bank already has on its bank
    // interface, so both interfaces of one bank share an identifier. The bank interface must
    // therefore be attached first.
    M::Region_Maker::Server::Attach(context_, bank,
                                    M::Store_Bank::Server::Identifier_Of(context_, bank));
    if (parent != nullptr)
        parent->children_.push_back(&bank);
    return bank;
}

// Serves two callers. Bank::Create passes a bank and no slot and may be given a free one here;
// Serve_Kept passes a slot and no bank for a region already on the partition.
Image_Region& Store::Make_Region(Cap kernel_region, std::uint64_t first, std::uint64_t past,
                                 Bank* bank, std::optional<std::uint32_t> slot) {
    regions_.push_back(std::make_unique<Image_Region>(*this, kernel_region, first, past, bank));
    Image_Region& region = *regions_.back();
    // Whether a region is kept is settled once, here. One made before the partition is active, or
    // when all slots are taken, works as usual but stays without a slot for good.
    if (!slot && bank != nullptr && bank != own_ && layout_ &&
        region.Pages() <= Kept_Regions::Max_Region_Pages) {
        slot = index_.Take_Slot(static_cast<std::uint32_t>(region.Pages()));
        // The slot goes to the partition before any page does. Read_Map_Block drops entries whose
        // slot is not live, so pages written under an unrecorded slot would be lost at the next
        // start.
        if (slot)
            Write_Table();
    }
    Vorn::Server::Identifier identifier = 0;
    if (slot) {
        region.slot_ = slot;
        region.loaded_ = bank != nullptr; // a new region has nothing to read back
        // The identifier follows from the slot alone, so a kept region gets the same one each time
        // it is served again. For other regions 0 is passed.
        identifier = Kept_Identifier_Base + *slot;
    }
    M::Image_Region::Server::Attach(context_, region, identifier);
    return region;
}

// Needs an active partition with a layout; callers reach it only when layout_ is set. All slots
// share the one block, so the whole table is rewritten for a change to a single slot.
void Store::Write_Table() {
    const auto block = Kept_Regions::Table_Block_Of(index_.Regions());
    device_->Write_Blocks(layout_->Table_Block, 1, block);
    ++writes_;
}

void Store::Write_Map_Blocks(const std::set<std::uint32_t>& numbers) {
    for (const std::uint32_t number : numbers) {
        const auto block = index_.Map_Block(number);
        device_->Write_Blocks(layout_->First_Map_Block + number, 1, block);
        ++writes_;
    }
}

// Writes pages that the kernel's region already has through to the partition. The offset counts
// from the region's start, and the region must have a slot.
void Store::Write_Kept(Image_Region& region, std::uint64_t offset, std::uint64_t pages,
                       std::span<const std::uint8_t> data) {
    constexpr std::size_t Size = Kept_Regions::Block_Size;
    // Each page whole, as the kernel's region now has it (a short one keeps what followed).
    std::vector<std::uint8_t> whole(pages * Size);
    std::copy(data.begin(), data.end(), whole.begin());
    // With 5000 bytes over two pages, 904 fall in the second. That page is read back from the
    // kernel, which already has the 904 new bytes in front of the older rest, so the partition
    // gets the same page.
    if (data.size() % Size != 0) {
        const std::uint64_t last = pages - 1;
        region.kernel_.Get(region.first_ + offset + last,
                           std::span<std::uint8_t>(whole.data() + last * Size, Size));
    }
    // All blocks are chosen before the first write, so that neighbouring ones can be found. Pages
    // that had a block keep it, so a mixture of old and new pages may be scattered.
    std::vector<std::uint64_t> blocks(pages);
    for (std::uint64_t i = 0; i < pages; ++i) {
        // Image_Region::Put made sure of the room before the kernel's region was written.
        blocks[i] = *index_.Place(*region.slot_, static_cast<std::uint32_t>(offset + i));
    }
    // The pages first, in runs of blocks that follow one another, then the map that names them.
    std::set<std::uint32_t> maps;
    // Each round writes one run. Blocks 40, 41 and 57 give a write of two blocks and a write of
    // one, and i moves from 0 to 2 to 3.
    for (std::uint64_t i = 0; i < pages;) {
        std::uint64_t count = 1;
        while (i + count < pages && blocks[i + count] == blocks[i] + count)
            ++count;
        device_->Write_Blocks(blocks[i], static_cast<Word>(count),
                              std::span<const std::uint8_t>(whole.data() + i * Size, count * Size));
        ++writes_;
        // Neighbouring data blocks mostly share a map block, and the set makes sure that each map
        // block is written once per call.
        for (std::uint64_t j = i; j < i + count; ++j)
            maps.insert(index_.Map_Block_Of(blocks[j]));
        i += count;
    }
    // The map comes after the pages it names, so that an entry for a new block is not sent to the
    // device before the block's contents.
    Write_Map_Blocks(maps);
}

// Frees the slots of the regions whose bank was just destroyed. Regions served again from the
// partition have no bank, so they never match the list and keep their slots.
void Store::Forget_Kept(const std::vector<Bank*>& destroyed) {
    if (!layout_)
        return;
    bool changed = false;
    std::set<std::uint32_t> maps;
    for (auto& region : regions_) {
        if (!region->slot_ ||
            std::find(destroyed.begin(), destroyed.end(), region->bank_) == destroyed.end())
            continue;
        const std::uint32_t slot = *region->slot_;
        // The map blocks are noted first, because Free_Slot empties the very list this loop walks.
        for (const auto& [page, block] : index_.Pages_Of(slot))
            maps.insert(index_.Map_Block_Of(block));
        index_.Free_Slot(slot);
        // Without a slot the region object no longer reads from or writes to the partition, where
        // its former blocks may soon belong to another region.
        region->slot_.reset();
        changed = true;
    }
    if (!changed)
        return;
    // The table goes first. Once the slot is recorded as free, any map entries still naming it are
    // dropped when read, so the map may lag behind without giving the pages to anyone.
    Write_Table();
    Write_Map_Blocks(maps);
}

// Makes a region for each live slot of the table just read. The kernel storage is charged to the
// root bank, and the contents stay on the partition until a region's first use.
void Store::Serve_Kept() {
    for (std::uint32_t slot = 0; slot < Kept_Regions::Slots; ++slot) {
        const Kept_Regions::Slot_Record& record = index_.Regions()[slot];
        if (!record.Live)
            continue;
        auto made =
            root_->kernel_->Reserve_Storage(std::uint64_t{record.Pages} * Kept_Regions::Block_Size);
        const Cap cap = made.Region_Cap();
        if (cap == 0)
            throw std::runtime_error("store: the kernel made no region for a kept one");
        const auto range = made.Get_Range();
        // The null bank tells Make_Region that there are pages to read back, and passing the slot
        // keeps it from taking a new one.
        Make_Region(cap, range.First, range.Past_Last, nullptr, slot);
    }
}

Cap Store::Store_Cap() {
    return M::Store::Server::Cap_Of(context_, *this, M::Store::Store_Interface);
}
Cap Store::Store_Interface_2_Cap() {
    return M::Store_Interface_2::Server::Cap_Of(context_, *this,
                                                M::Store_Interface_2::Store_Interface_2_Interface);
}
Cap Store::Store_Interface_4_Cap() {
    return M::Store_Interface_4::Server::Cap_Of(context_, *this,
                                                M::Store_Interface_4::Store_Interface_4_Interface);
}
Cap Store::Region_Maker_Cap() {
    return M::Store_Interface_4::Server::Cap_Of(context_, *this,
                                                M::Region_Maker::Region_Maker_Interface);
}
Cap Store::Process_Banks_Cap() {
    return M::Process_Banks::Server::Cap_Of(context_, *this,
                                            M::Process_Banks::Process_Banks_Interface);
}
Cap Store::Store_Observer_Cap() {
    return M::Store_Observer::Server::Cap_Of(context_, *this,
                                             M::Store_Observer::Store_Observer_Interface);
}

M::Store::Bank_Caps Store::Get_Bank() {
    return root_->Caps();
}

// Brings the store partition into use: it checks the header, then either reads the kept index or
// lays out a new one. device_ is set only after that has gone through, so a partition refused on
// the way leaves the store without one.
void Store::Activate(M::Block_Device::Block_Device_Object& device) {
    if (device_)
        throw std::logic_error("store: the store partition is active already");
    auto client =
        std::make_unique<M::Block_Device::Client::Block_Device_Client>(device.Block_Device_Cap());
    const auto geometry = client->Geometry();
    // The first block must be large enough to hold the name with its closing NUL. The upper bound
    // limits the buffer allocated from a size the device reports.
    if (geometry.Block_Count == 0 || geometry.Block_Size < sizeof Header ||
        geometry.Block_Size > 65536)
        throw std::runtime_error("store: the store partition has no blocks to keep a header in");
    std::vector<std::uint8_t> block(geometry.Block_Size);
    client->Read_Blocks(0, 1, block);
    ++reads_;
    // Regions are kept only on a partition of 4096-byte blocks; on another the store keeps its
    // header alone.
    const auto layout = geometry.Block_Size == Kept_Regions::Block_Size
                            ? Kept_Regions::Layout_For(geometry.Block_Count)
                            : std::nullopt;
    const bool blank =
        std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
    const bool named = std::memcmp(block.data(), Header, sizeof Header) == 0;
    // Only a blank partition or one bearing the store's name is written to; any other content is
    // left as it is.
    if (!blank && !named) {
        console_.Put_Line("store: the store partition holds something else; it is not used");
        throw std::runtime_error("store: the store partition holds something else");
    }
    if (!layout) {
        if (blank) {
            std::memcpy(block.data(), Header, sizeof Header);
            client->Write_Blocks(0, 1, block);
            client->Flush();
            ++writes_;
        }
        // The device counts as active but layout_ stays empty, and that is what keeps Make_Region
        // from giving out slots and Forget_Kept from writing.
        device_ = std::move(client);
        return;
    }
    const Kept_Regions::Header_Kind kind = Kept_Regions::Read_Header(block, *layout);
    if (kind == Kept_Regions::Header_Kind::OTHER) {
        console_.Put_Line(
            "store: the store partition is laid out for another size; it is not used");
        throw std::runtime_error("store: the store partition is laid out for another size");
    }
    Kept_Regions::Table table{};
    // BLANK and NAMED_ONLY both go on with an empty table and are laid out below; only LAID_OUT
    // has a table worth reading.
    if (kind == Kept_Regions::Header_Kind::LAID_OUT) {
        if (client->Read_Blocks(layout->Table_Block, 1, block) != block.size())
            throw std::runtime_error("store: the store partition's table cannot be read");
        ++reads_;
        table = Kept_Regions::Read_Table(block);
    }
    // The index takes the table before any map block is read, since each map entry is checked
    // against the slots in it.
    index_ = Kept_Regions::Index(*layout, table);
    constexpr std::uint32_t Run = 16;
    std::vector<std::uint8_t> run(std::size_t{Run} * Kept_Regions::Block_Size);
    if (kind == Kept_Regions::Header_Kind::LAID_OUT) {
        for (std::uint32_t first = 0; first < layout->Map_Blocks; first += Run) {
            // The last run may be shorter: 20 map blocks are read as 16 and then 4. The buffer is
            // allocated once, for the longest run.
            const std::uint32_t count = std::min(Run, layout->Map_Blocks - first);
            const std::span<std::uint8_t> bytes(run.data(),
                                                std::size_t{count} * Kept_Regions::Block_Size);
            if (client->Read_Blocks(layout->First_Map_Block + first, count, bytes) != bytes.size())
                throw std::runtime_error("store: the store partition's map cannot be read");
            ++reads_;
            for (std::uint32_t n = 0; n < count; ++n)
                index_.Read_Map_Block(first + n, std::span<const std::uint8_t>(bytes).subspan(
                                                     std::size_t{n} * Kept_Regions::Block_Size,
                                                     Kept_Regions::Block_Size));
        }
    } else {
        // A new layout: the table and the map start empty whatever the blocks held.
        std::fill(run.begin(), run.end(), std::uint8_t{0});
        // The table block lies directly before the map blocks, so one range from the table to the
        // end of the map clears both. The data blocks are left alone, as no entry names them.
        const std::uint64_t past = layout->First_Map_Block + layout->Map_Blocks;
        for (std::uint64_t first = layout->Table_Block; first < past; first += Run) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(Run, past - first));
            client->Write_Blocks(first, count,
                                 std::span<const std::uint8_t>(
                                     run.data(), std::size_t{count} * Kept_Regions::Block_Size));
            ++writes_;
        }
        // The header is written after the cleared blocks. Until a layout stands in it, a later
        // activation finds the partition blank or only named and clears table and map again
        // instead of reading them.
        const auto header = Kept_Regions::Header_Block(*layout);
        client->Write_Blocks(0, 1, header);
        client->Flush();
        ++writes_;
    }
    // Both members are set before Serve_Kept, so that the regions it makes can be loaded and
    // written through from their first call on.
    device_ = std::move(client);
    layout_ = layout;
    Serve_Kept();
}

M::Image_Region::Client::Image_Region_Client Store::Create(std::uint64_t size) {
    return own_->Create(size);
}

// ---- process banks

Bank* Store::Bank_Of_Cap(Cap cap) {
    const auto found = probes_.find(cap);
    if (found == probes_.end()) {
        const Word serial = next_serial_++;
        // Found starts as null, so a cap that leads somewhere else ends up answered with no bank.
        probes_[cap] = Probe{serial, false, nullptr};
        Vorn::Server::Send_Without_Waiting(
            cap, {static_cast<Word>(Probe_Ids::Store_Probe_Interface),
                  static_cast<Word>(Probe_Ids::Store_Probe_Interface >> 32), serial});
        // The sentinel is sent after the probe, to the store's own endpoint. Its arrival says that
        // the waiting is over, even if the cap belongs to another server and the probe never turns
        // up here.
        Vorn::Server::Send_Without_Waiting(sentinel_, {serial});
        Vorn::Server::Block_Current_Request(context_);
        return nullptr;
    }
    // A request that runs again too early, or a second one with the same cap, just waits on; no
    // second probe is sent.
    if (!found->second.Answered) {
        Vorn::Server::Block_Current_Request(context_);
        return nullptr;
    }
    Bank* bank = found->second.Found;
    // The entry is used up with the answer. The caller deletes the cap next, and a later cap under
    // the same number must be probed afresh.
    probes_.erase(found);
    return bank;
}

void Store::Probed(Vorn::Server::Identifier identifier, Word serial) {
    for (auto& [cap, probe] : probes_) {
        // A probe that comes after its sentinel is ignored, so an answer once given out as final
        // does not change.
        if (probe.Serial != serial || probe.Answered || identifier == 0)
            continue;
        // The cast gives null when the identifier's object is not a Bank. Answered is left alone
        // here; only the sentinel sets it.
        auto* bank = dynamic_cast<Bank*>(M::Store_Bank::Server::Object_Of(context_, identifier));
        probe.Found = bank;
    }
}

void Store::Sentinel(Word serial) {
    for (auto& [cap, probe] : probes_)
        if (probe.Serial == serial)
            probe.Answered = true;
    // Wakes whatever waits on the Make endpoint, not one request in particular. Those whose own
    // probe is still open block again in Bank_Of_Cap.
    Vorn::Server::Unblock_Endpoint(context_, M::Process_Banks::Make_Endpoint);
}

// May run more than once for one request, so nothing is changed before the bank is known. The id
// test is repeated on each run, since another request may have taken the id in the meantime. An id
// whose bank is dead can be used again.
M::Store::Bank_Caps Store::Make(Cap bank_cap, std::uint64_t id) {
    const auto used = process_banks_.find(id);
    if (used != process_banks_.end() && used->second->Live())
        throw std::logic_error("store: the process-bank id is in use");
    Bank* bank = Bank_Of_Cap(bank_cap);
    // The empty result only gets out of the call while the request is blocked. The cap must not be
    // deleted yet, because it is the key of the probe on the next run.
    if (context_.Block)
        return {};
    SC::Delete_Cap(bank_cap);
    // The bank may have been destroyed while the request waited, so being found is not enough.
    if (bank == nullptr || !bank->Live())
        throw std::runtime_error("store: the cap is not a live bank of this store");
    auto sub = bank->kernel_->Create_Sub_Bank(0, 0);
    Bank& made = Make_Bank(sub.Bank_Cap(), bank);
    process_banks_[id] = &made;
    return made.Caps();
}

// Say id 1 names object A with kernel bank K1 and id 2 names B with K2. Afterwards A holds K2 and
// B holds K1, while id 1 names B and id 2 names A. Each id still leads to its kernel bank, but the
// caps held for A now act on K2.
void Store::Swap(std::uint64_t first, std::uint64_t second) {
    const auto a = process_banks_.find(first);
    const auto b = process_banks_.find(second);
    if (a == process_banks_.end() || b == process_banks_.end() || !a->second->Live() ||
        !b->second->Live())
        throw std::runtime_error("store: no process bank under that id");
    if (first == second)
        return;
    // What each id's bank holds stays with the id: the kernel banks and the banks below trade
    // places, and the ids then name each other's bank objects.
    Bank& x = *a->second;
    Bank& y = *b->second;
    // Everything tied to the kernel bank trades places together. token_ and parent_ are left out,
    // as they belong to the object that callers hold caps to.
    std::swap(x.kernel_bank_, y.kernel_bank_);
    std::swap(x.kernel_, y.kernel_);
    std::swap(x.kernel_token_, y.kernel_token_);
    std::swap(x.children_, y.children_);
    // The children have moved to the other object, so their parent links must follow; Destroy
    // unlinks a bank through its parent and would otherwise search the wrong list.
    for (Bank* child : x.children_)
        child->parent_ = &x;
    for (Bank* child : y.children_)
        child->parent_ = &y;
    // The regions made in each kernel bank go with it.
    for (auto& region : regions_) {
        // Forget_Kept finds regions by their bank, so they have to follow the kernel bank they
        // were made in. The second test must be an else: a separate one would turn a region just
        // moved to y back to x.
        if (region->bank_ == &x)
            region->bank_ = &y;
        else if (region->bank_ == &y)
            region->bank_ = &x;
    }
    std::swap(a->second, b->second);
}

M::Store::Bank_Caps Store::Lookup(std::uint64_t id) {
    const auto found = process_banks_.find(id);
    if (found == process_banks_.end() || !found->second->Live())
        throw std::runtime_error("store: no process bank under that id");
    return found->second->Caps();
}

// The id is released before the bank is taken down. Ids of process banks below it stay in the map
// but name dead banks, which the Live tests here treat as not found.
void Store::Destroy(std::uint64_t id) {
    const auto found = process_banks_.find(id);
    if (found == process_banks_.end() || !found->second->Live())
        throw std::runtime_error("store: no process bank under that id");
    Bank* bank = found->second;
    process_banks_.erase(found);
    bank->Destroy();
}

// ---- the observer

M::Store_Observer::Bank_Found Store::Bank_Of(std::uint64_t object_id) {
    if (bank_lookup_ == 0)
        throw std::runtime_error("store: the kernel tells the store no process's bank");
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, bank_lookup_);
    SC::Send_Word_64(record, object_id);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // A process the kernel does not know is an ordinary answer, not an error: both flags come back
    // false.
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
        return {false, false};
    Storage::Bank::Client::Bank_Client kernel_bank(record.Caps[0]);
    const std::uint64_t token = kernel_bank.Observer_Token();
    kernel_bank.Close(); // the looked-up bank's cap and the method caps its call fetched
    for (const auto& bank : banks_) {
        // Compares the kernel bank's token, because after a swap token_ no longer tells which
        // kernel bank an object holds. The second flag says whether the bank lies below the root.
        if (bank->Live() && bank->kernel_token_ == token)
            return {true, bank->Parent() != nullptr};
    }
    return {false, false};
}

M::Store_Observer::Root_Usage Store::Root_Bank() {
    const auto charges = root_->Charges();
    // The two counters count transfers, not blocks: a run of 16 blocks adds 1.
    return {charges.Pages, charges.Regions, reads_, writes_};
}

// ---- the storage side of a restore

Cap Storage_Restore::Storage_Restore_Cap() {
    return M::Storage_Restore::Server::Cap_Of(context_, *this,
                                              M::Storage_Restore::Storage_Restore_Interface);
}

void Storage_Restore::Restore_Region(Word key, std::uint64_t first_block, std::uint64_t last_block,
                                     Word pages) {
    // The block range includes both ends, so blocks 100 to 103 go with 4 pages. last_block is
    // tested against first_block beforehand, so the subtraction cannot wrap.
    if (key == 0 || pages == 0 || last_block < first_block || last_block - first_block + 1 != pages)
        throw std::invalid_argument("store: a region record names no blocks of its size");
    if (regions_.size() >= Max_Regions)
        throw std::length_error("store: more regions than storage tables hold");
    for (const Region& r : regions_) {
        if (r.Key == key)
            throw std::invalid_argument("store: two region records of one key");
        // Two ranges with both ends included overlap when each starts no later than the other
        // ends: 10 to 19 and 19 to 25 share block 19 and are refused.
        if (first_block <= r.Last && r.First <= last_block)
            throw std::invalid_argument("store: two region records share blocks");
    }
    // The closing 0 means that the kernel's region has not been looked up yet; Find_Region fills
    // it in on first demand.
    regions_.push_back({key, pages, first_block, last_block, 0});
}

void Storage_Restore::Take_Table_Page(Word number, std::span<const std::uint8_t> page) {
    if (page.size() != Page_Size)
        throw std::invalid_argument("store: a kernel table page is 4096 bytes");
    // The kernel's tables begin again with their first page, which is "KTABLES1".
    constexpr std::uint64_t Kernel_Tables_Tag = 0x4B544142'4C455331ull;
    std::uint64_t tag = 0;
    std::memcpy(&tag, page.data(), 8);
    // Page 1 is accepted at any time and starts the count over, so a second set of tables replaces
    // a first one that broke off.
    if (number == 1) {
        if (tag != Kernel_Tables_Tag)
            throw std::invalid_argument(
                "store: the kernel's tables begin with their KTABLES1 page");
        // Of the first page, only the tag and these 8 bytes are used. They are copied out because
        // the span need not be aligned for a 64-bit read.
        std::memcpy(&checkpoint_, page.data() + 24, 8);
        table_pages_ = 1;
        return;
    }
    // After pages 1 and 2 only page 3, or page 1 of a new set, is taken. A gap or a repeated page
    // throws and leaves the count as it was.
    if (table_pages_ == 0 || number != table_pages_ + 1)
        throw std::invalid_argument("store: the kernel's table pages come in their order");
    ++table_pages_;
}

// The range must equal a record's range exactly; a part of a region is not found. The kernel is
// asked once per region, and later calls return the same cap.
Cap Storage_Restore::Find_Region(std::uint64_t first_block, std::uint64_t last_block) {
    for (Region& r : regions_) {
        if (r.First != first_block || r.Last != last_block)
            continue;
        if (r.Kernel_Region == 0) {
            Invocation::Invocation_Record record;
            SC::Initialize_Send(record, lookup_);
            SC::Send_Word_64(record, first_block);
            SC::Send_Word_64(record, last_block);
            SC::Receive_Caps(record, 1);
            SC::Invoke_Capability(record);
            if (lookup_ == 0 || Invocation::Failed(record) ||
                Invocation::Sent_Cap_Count(record) == 0)
                throw std::runtime_error("store: the kernel did not make that region again");
            // Stored only on success, so after a failed lookup the next call asks the kernel
            // again.
            r.Kernel_Region = record.Caps[0];
        }
        return r.Kernel_Region;
    }
    throw std::invalid_argument("store: no region record has those blocks");
}

} // namespace Vorn::Platform::Store
