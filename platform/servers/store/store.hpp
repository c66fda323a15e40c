// The store module: banks of storage over the kernel's banks. Each store bank stands for a
// kernel bank (a sub-bank of the one it was made in), which the processes launched in it and its
// regions are charged to, so that its charges are the kernel's counts and destroying it ends
// what was made in it. The store adds a bank's token, its place among the store's banks, the
// region maker's image regions, process banks kept under ids, the observer's counts, and the
// store partition it keeps its header on, and the regions made in its banks once that partition
// is active: their pages are written through to the partition, and a later boot's store serves
// them again under the identifiers they had, with the pages they held (read back when the region
// is first used).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/image_region_server.hpp"
#include "library/interfaces/modules/process_banks_server.hpp"
#include "library/interfaces/modules/region_maker_server.hpp"
#include "library/interfaces/modules/storage_restore_server.hpp"
#include "library/interfaces/modules/store_bank_server.hpp"
#include "library/interfaces/modules/store_interface_2_server.hpp"
#include "library/interfaces/modules/store_interface_4_server.hpp"
#include "library/interfaces/modules/store_observer_server.hpp"
#include "library/interfaces/modules/store_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/server/server.hpp"
#include "platform/kernel/wire.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/store/kept_regions.hpp"

namespace Vorn::Platform::Store {

using Invocation::Cap;
using Invocation::Word;
namespace M = Interfaces::Modules;
namespace Storage = Interfaces::Storage;

class Store;

class Bank final : public M::Store_Bank::Server::Store_Bank_Interface,
                   public M::Region_Maker::Server::Region_Maker_Interface {
  public:
    Bank(Store& store, Cap kernel_bank, Bank* parent);

    Cap Store_Bank_Cap() override;
    Cap Region_Maker_Cap() override;
    std::uint64_t Token() override;
    M::Store::Bank_Caps Create_Child(std::uint64_t limit, Word size) override;
    M::Store_Bank::Bank_Charges Charges() override;
    // Destroys the kernel bank beneath (and so every process, region and bank made in it) and
    // every store bank below this one. The root bank is not destroyed.
    void Destroy() override;
    Storage::Bank::Client::Bank_Client Kernel_Bank() override;
    M::Image_Region::Client::Image_Region_Client Create(std::uint64_t size) override;

    M::Store::Bank_Caps Caps();
    bool Live() const { return live_; }
    Bank* Parent() const { return parent_; }

  private:
    friend class Store;
    void Check_Live() const;
    // Store banks below this one, live ones only.
    std::uint64_t Descendants() const;

    Store& store_;
    Cap kernel_bank_ = 0;
    // The kernel bank's client, opened once: a client made for each call would keep its method
    // caps in the table, and a busy store would run out of caps.
    // (Held by pointer: a process bank's swap trades it with the kernel bank.)
    std::unique_ptr<Storage::Bank::Client::Bank_Client> kernel_;
    Bank* parent_ = nullptr;
    std::vector<Bank*> children_;
    std::uint64_t token_ = 0;        // the store bank's own, for its whole life
    std::uint64_t kernel_token_ = 0; // the kernel bank's, which moves with it
    bool live_ = true;
};

// The identifier a kept region is served under, the same in every boot: a stable one, far above
// those the server library hands out.
constexpr Vorn::Server::Identifier Kept_Identifier_Base = Host_Wire::First_Stable_Identifier;

class Image_Region final : public M::Image_Region::Server::Image_Region_Interface {
  public:
    Image_Region(Store& store, Cap kernel_region, std::uint64_t first, std::uint64_t past,
                 Bank* bank)
        : store_(store), kernel_region_(kernel_region), kernel_(kernel_region), first_(first),
          past_(past), bank_(bank) {}
    Cap Image_Region_Cap() override;
    std::uint64_t First_Page() override { return first_; }
    // Page is an object id from First_Page on; at most 4096 bytes from the page's start.
    void Write_Page(std::uint64_t page, std::span<const std::uint8_t> data) override;
    void Write_Pages(std::uint64_t first_page, std::span<const std::uint8_t> data) override;
    Storage::Region::Client::Region_Client Storage_Region() override;

    std::uint64_t Pages() const { return past_ - first_; }

  private:
    friend class Store;
    // A kept region's pages from the partition, before its first use in this boot.
    void Load();
    // The pages, from first_page on, into the kernel's region and, for a kept region, onto the
    // partition; a write the partition has no room for is refused before anything of it is
    // written.
    void Put(std::uint64_t first_page, std::uint64_t pages, std::span<const std::uint8_t> bytes);

    Store& store_;
    Cap kernel_region_ = 0;
    Storage::Region::Client::Region_Client kernel_; // opened once, for every page written
    std::uint64_t first_ = 0, past_ = 0;
    Bank* bank_ = nullptr;                // the bank it was made in; null for a kept one
    std::optional<std::uint32_t> slot_{}; // its slot on the partition, when it is kept
    bool loaded_ = true;                  // false until a kept one's pages are read back
};

// The storage side of a restore (restore's cap 11): the region records of the checkpoint's storage
// tables and the kernel's table pages, checked as they come; a record's region is the kernel's,
// made again by the kernel's restore and found through kernel cap 36 by its blocks.
class Storage_Restore final : public M::Storage_Restore::Server::Storage_Restore_Interface {
  public:
    static constexpr std::size_t Max_Regions = 65535;
    static constexpr std::size_t Page_Size = 4096;

    Storage_Restore(Vorn::Server::Server_Context& context, Cap lookup)
        : context_(context), lookup_(lookup) {}
    Cap Storage_Restore_Cap() override;
    Word Regions_Taken() override { return static_cast<Word>(regions_.size()); }
    Word Table_Pages_Taken() override { return table_pages_; }
    void Restore_Region(Word key, std::uint64_t first_block, std::uint64_t last_block,
                        Word pages) override;
    void Take_Table_Page(Word number, std::span<const std::uint8_t> page) override;
    Cap Find_Region(std::uint64_t first_block, std::uint64_t last_block) override;

  private:
    struct Region {
        Word Key = 0, Pages = 0;
        std::uint64_t First = 0, Last = 0;
        Cap Kernel_Region = 0; // once found
    };
    Vorn::Server::Server_Context& context_;
    Cap lookup_ = 0;
    std::vector<Region> regions_;
    Word table_pages_ = 0;
    std::uint64_t checkpoint_ = 0; // the "KTABLES1" page's words 6-7
};

class Store final : public M::Store::Server::Store_Interface,
                    public M::Store_Interface_2::Server::Store_Interface_2_Interface,
                    public M::Store_Interface_4::Server::Store_Interface_4_Interface,
                    public M::Process_Banks::Server::Process_Banks_Interface,
                    public M::Store_Observer::Server::Store_Observer_Interface {
  public:
    // Kernel_Bank: the kernel's bank the root bank stands for (init's kernel cap 17, the prime
    // bank); Bank_Lookup: the kernel's bank of a process by its object id (kernel cap 36), 0
    // when the kernel has none.
    Store(Vorn::Server::Server_Context& context, Boot_Module::Console& console, Cap kernel_bank,
          Cap bank_lookup);
    // Registers the endpoints and attaches the store's interfaces.
    void Serve();

    Vorn::Server::Server_Context& Context() { return context_; }
    Bank& Make_Bank(Cap kernel_bank, Bank* parent);
    // A region made in one of the store's banks, other than its own, is kept once the store
    // partition is active: it gets a slot and that slot's identifier (without a free slot it is
    // not kept). Bank null: a kept region of an earlier boot, in slot Slot.
    Image_Region& Make_Region(Cap kernel_region, std::uint64_t first, std::uint64_t past,
                              Bank* bank, std::optional<std::uint32_t> slot = std::nullopt);
    // Pages written into a kept region, from its page Offset on: written to their blocks, then
    // the map blocks that name them.
    void Write_Kept(Image_Region& region, std::uint64_t offset, std::uint64_t pages,
                    std::span<const std::uint8_t> data);
    // The kept regions made in destroyed banks are forgotten, their blocks freed.
    void Forget_Kept(const std::vector<Bank*>& destroyed);

    Cap Store_Cap() override;
    Cap Store_Interface_2_Cap() override;
    Cap Store_Interface_4_Cap() override;
    Cap Region_Maker_Cap() override;
    Cap Process_Banks_Cap() override;
    Cap Store_Observer_Cap() override;

    M::Store::Bank_Caps Get_Bank() override;
    void Activate(M::Block_Device::Block_Device_Object& device) override;
    // The page log's regions, in the store's own bank.
    M::Image_Region::Client::Image_Region_Client Create(std::uint64_t size) override;

    M::Store::Bank_Caps Make(Cap bank, std::uint64_t id) override;
    void Swap(std::uint64_t first, std::uint64_t second) override;
    M::Store::Bank_Caps Lookup(std::uint64_t id) override;
    void Destroy(std::uint64_t id) override;

    M::Store_Observer::Bank_Found Bank_Of(std::uint64_t object_id) override;
    M::Store_Observer::Root_Usage Root_Bank() override;

    // The answers of the store's probes (see store.cpp): a call of its own on a bank's cap, and
    // the sentinel after it.
    void Probed(Vorn::Server::Identifier identifier, Word serial);
    void Sentinel(Word serial);

  private:
    friend class Image_Region;
    void Write_Table();
    void Write_Map_Blocks(const std::set<std::uint32_t>& numbers);
    // Kept regions of an earlier boot, each in the root bank under its identifier.
    void Serve_Kept();

    // The store bank whose interface cap the caller sent, found by the probe; null when the cap
    // is not a bank of this store (the call is held until the probe is answered).
    Bank* Bank_Of_Cap(Cap cap);

    Vorn::Server::Server_Context& context_;
    Boot_Module::Console& console_;
    Cap bank_lookup_ = 0;
    std::vector<std::unique_ptr<Bank>> banks_;
    std::vector<std::unique_ptr<Image_Region>> regions_;
    Bank* root_ = nullptr;
    Bank* own_ = nullptr;
    std::map<std::uint64_t, Bank*> process_banks_;
    std::unique_ptr<M::Block_Device::Client::Block_Device_Client> device_;
    std::uint64_t reads_ = 0, writes_ = 0;
    // The kept regions' place on the partition, while the partition is laid out for them.
    std::optional<Kept_Regions::Layout> layout_{};
    Kept_Regions::Index index_{};

    struct Probe {
        Word Serial = 0;
        bool Answered = false; // the sentinel came
        Bank* Found = nullptr; // the probe came first, naming this bank
    };
    std::map<Cap, Probe> probes_;
    Word next_serial_ = 1;
    Cap sentinel_ = 0;
};

} // namespace Vorn::Platform::Store
