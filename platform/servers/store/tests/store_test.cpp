// The store over the kernel's banks: charges that move with written pages and with banks made
// and destroyed, a destroyed bank ending its process, tokens, process banks made, swapped, looked
// up and destroyed as init's hand-over test does, the store partition's activation and the
// observer's counts.
#include <cstdlib>

#include "install-media/tests/disk_tools.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/image_region.hpp"
#include "library/interfaces/modules/partition_setup.hpp"
#include "library/interfaces/modules/process_banks.hpp"
#include "library/interfaces/modules/region_maker.hpp"
#include "library/interfaces/modules/store.hpp"
#include "library/interfaces/modules/store_bank.hpp"
#include "library/interfaces/modules/store_interface_2.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/modules/store_observer.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/servers/boot_module/tests/module_host.hpp"
#include "platform/servers/store/kept_regions.hpp"

namespace {

using Vorn::Platform::Module_Tests::Host_Cap;
using Vorn::Platform::Module_Tests::Module_Host;
using Vorn::Platform::Module_Tests::Received;
using Vorn::Platform::Module_Tests::Word;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;

struct Charges {
    std::uint64_t Pages = 0, Regions = 0, Banks = 0;
    bool operator==(const Charges&) const = default;
};

class StoreModule : public Module_Host {
  protected:
    // A bank as init holds one: its two caps and their method caps.
    struct Bank {
        Host_Cap Cap = 0, Regions = 0;
        std::vector<Host_Cap> Methods, Maker;
    };

    void Start() {
        store = Start_Module(VORN_STORE,
                             {console, kernel.Prime_Bank(), 0, kernel.Create_Signal_Cap(), 0, 0},
                             "store");
        const auto get = Methods(Interface(store, M::Store::Store_Interface), 1);
        root = Open(Call(get.at(0), std::vector<Word>{}));
        banks = Methods(Interface(store, M::Process_Banks::Process_Banks_Interface), 4);
        observer = Methods(Interface(store, M::Store_Observer::Store_Observer_Interface), 2);
    }

    Bank Open(const Received& caps) {
        Bank bank;
        EXPECT_FALSE(caps.Is_Error);
        EXPECT_EQ(caps.Caps.size(), 2u);
        if (caps.Caps.size() < 2)
            return bank;
        bank.Cap = caps.Caps[0];
        bank.Regions = caps.Caps[1];
        bank.Methods = Methods(bank.Cap, M::Store_Bank::Store_Bank_Method_Count);
        bank.Maker = Methods(bank.Regions, 1);
        return bank;
    }

    Bank Child(const Bank& parent, std::uint64_t limit, Word size) {
        return Open(Call(parent.Methods.at(M::Store_Bank::Create_Child_Slot),
                         {Low(limit), High(limit), size}));
    }

    Charges Charges_Of(const Bank& bank) {
        const Received got =
            Call(bank.Methods.at(M::Store_Bank::Charges_Slot), std::vector<Word>{});
        EXPECT_FALSE(got.Is_Error);
        return {Word_64(got, 0), Word_64(got, 2), Word_64(got, 4)};
    }

    std::uint64_t Token(const Bank& bank) {
        return Word_64(Call(bank.Methods.at(M::Store_Bank::Token_Slot), std::vector<Word>{}), 0);
    }

    // A region of the pages made in the bank: its method caps and its first page.
    struct Made_Region {
        std::vector<Host_Cap> Methods;
        std::uint64_t First = 0;
    };
    Made_Region Region_In(const Bank& bank, int pages) {
        const std::uint64_t bytes = std::uint64_t(pages) * 4096;
        const Received made = Call(bank.Maker.at(0), {Low(bytes), High(bytes)});
        EXPECT_EQ(made.Caps.size(), 1u);
        if (made.Caps.empty())
            return {};
        Made_Region region;
        region.Methods = Methods(made.Caps.at(0), M::Image_Region::Image_Region_Method_Count);
        region.First = Word_64(
            Call(region.Methods.at(M::Image_Region::First_Page_Slot), std::vector<Word>{}), 0);
        return region;
    }

    // A region of the pages in the bank, every page written once: its method caps.
    std::vector<Host_Cap> Written_Region(const Bank& bank, int pages) {
        const auto [region, first] = Region_In(bank, pages);
        if (region.empty())
            return {};
        for (int i = 0; i < pages; ++i)
            EXPECT_FALSE(Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot),
                                         {Low(first + i), High(first + i)},
                                         std::vector<std::uint8_t>(4096, 7))
                             .Is_Error);
        return region;
    }

    // A process made in the bank's kernel bank, as the process builder makes one.
    Vorn::Host_Kernel::Process_Id Launch_In(const Bank& bank) {
        const Received kernel_bank =
            Call(bank.Methods.at(M::Store_Bank::Kernel_Bank_Slot), std::vector<Word>{});
        EXPECT_EQ(kernel_bank.Caps.size(), 1u);
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "in a bank";
        options.Executable = VORN_PARTITION_SERVER; // any program that waits for calls
        options.Initial_Caps = {kernel.Create_Endpoint_Cap(), 0};
        options.Bank = kernel_bank.Caps.empty() ? 0 : kernel_bank.Caps[0];
        std::string error;
        const auto process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        return process;
    }

    std::vector<Word> Id(std::uint64_t id) { return {Low(id), High(id)}; }

    // The store told its partition, as restore tells it: whether it refused.
    bool Activation_Refused(Host_Cap device) {
        const auto activate =
            Methods(Interface(store, M::Store_Interface_2::Store_Interface_2_Interface), 1);
        return Call_With_Caps(activate.at(0), {}, {device}).Is_Error;
    }

    Vorn::Host_Kernel::Process_Id store = 0;
    Bank root;
    std::vector<Host_Cap> banks, observer;
};

TEST_F(StoreModule, ChargesMoveWithWrittenPagesAndWithBanks) {
    Start();
    const Charges root_before = Charges_Of(root);
    Bank bank = Child(root, 1024, 16);
    EXPECT_EQ(Charges_Of(bank), (Charges{0, 0, 0}));
    EXPECT_EQ(Charges_Of(root).Banks, root_before.Banks + 1);

    const auto region = Written_Region(bank, 3);
    EXPECT_EQ(Charges_Of(bank), (Charges{3, 1, 0}));
    // A page written again costs nothing more; the bank above counts what is below it.
    const std::uint64_t first =
        Word_64(Call(region.at(M::Image_Region::First_Page_Slot), std::vector<Word>{}), 0);
    EXPECT_FALSE(Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot), Id(first), {1, 2, 3})
                     .Is_Error);
    EXPECT_EQ(Charges_Of(bank).Pages, 3u);
    EXPECT_GE(Charges_Of(root).Pages, root_before.Pages + 3);
    // Pages outside the region and more than a page are refused.
    EXPECT_TRUE(
        Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot), Id(first + 3), {1}).Is_Error);
    EXPECT_TRUE(Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot), Id(first),
                                std::vector<std::uint8_t>(4097))
                    .Is_Error);
    // Several pages a call, the last one short; a run that leaves the region, or of more than
    // 16 pages, writes none of them.
    {
        Bank runs = Child(root, 1024, 16);
        const auto [r, p] = Region_In(runs, 4);
        ASSERT_FALSE(r.empty());
        const auto write_pages = r.at(M::Image_Region::Write_Pages_Slot);
        EXPECT_TRUE(
            Call_With_Bytes(write_pages, Id(p + 2), std::vector<std::uint8_t>(8200, 5)).Is_Error);
        EXPECT_TRUE(
            Call_With_Bytes(write_pages, Id(p), std::vector<std::uint8_t>(17 * 4096, 5)).Is_Error);
        EXPECT_EQ(Charges_Of(runs).Pages, 0u);
        EXPECT_FALSE(
            Call_With_Bytes(write_pages, Id(p + 1), std::vector<std::uint8_t>(8200, 5)).Is_Error);
        EXPECT_EQ(Charges_Of(runs).Pages, 3u);
        EXPECT_FALSE(
            Call(runs.Methods.at(M::Store_Bank::Destroy_Slot), std::vector<Word>{}).Is_Error);
    }
    // The region's cap beneath, which the process builder reads images from.
    EXPECT_EQ(
        Call(region.at(M::Image_Region::Storage_Region_Slot), std::vector<Word>{}).Caps.size(), 1u);

    Bank grandchild = Child(bank, 0, 0);
    EXPECT_EQ(Charges_Of(bank).Banks, 1u);
    Written_Region(grandchild, 2);
    EXPECT_EQ(Charges_Of(bank).Pages, 5u);

    // A bank's limit holds.
    Bank small = Child(root, 2, 4);
    const Received too_big = Call(small.Maker.at(0), {3 * 4096, 0});
    if (!too_big.Is_Error) {
        const auto r = Methods(too_big.Caps.at(0), 3);
        const std::uint64_t p = Word_64(Call(r.at(0), std::vector<Word>{}), 0);
        int written = 0;
        for (int i = 0; i < 3; ++i)
            written += Call_With_Bytes(r.at(1), Id(p + i), {9}).Is_Error ? 0 : 1;
        EXPECT_EQ(written, 2);
    }

    EXPECT_FALSE(Call(bank.Methods.at(M::Store_Bank::Destroy_Slot), std::vector<Word>{}).Is_Error);
    EXPECT_EQ(Charges_Of(root).Banks, root_before.Banks + 1); // only the small one is left
    EXPECT_TRUE(Call(bank.Methods.at(M::Store_Bank::Charges_Slot), std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(
        Call(grandchild.Methods.at(M::Store_Bank::Token_Slot), std::vector<Word>{}).Is_Error);
    // The root bank is not destroyed.
    EXPECT_TRUE(Call(root.Methods.at(M::Store_Bank::Destroy_Slot), std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(kernel.Alive(store));
}

// A program region spans 4 GiB, and an exec writes thousands of pages into it: every write and
// every count goes on working (a store that kept caps for each call would run out of them).
TEST_F(StoreModule, AProgramRegionTakesThousandsOfPagesAndCountsStayCheap) {
    Start();
    Bank bank = Child(root, 0, 0);
    const std::uint64_t bytes = 0x1'0000'0000;
    const Received made = Call(bank.Maker.at(0), {Low(bytes), High(bytes)});
    ASSERT_EQ(made.Caps.size(), 1u);
    const auto region = Methods(made.Caps.at(0), M::Image_Region::Image_Region_Method_Count);
    const std::uint64_t first =
        Word_64(Call(region.at(M::Image_Region::First_Page_Slot), std::vector<Word>{}), 0);
    constexpr int Pages = 3000;
    int refused = 0;
    for (int i = 0; i < Pages; ++i) {
        // Near the region's end too, past 2 GiB.
        const std::uint64_t page = i % 2 == 0 ? first + i : first + 0xFFFFF - i;
        refused +=
            Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot), Id(page), {1, 2}).Is_Error
                ? 1
                : 0;
        if (i % 3 == 0)
            refused +=
                Call(bank.Methods.at(M::Store_Bank::Charges_Slot), std::vector<Word>{}).Is_Error
                    ? 1
                    : 0;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(Charges_Of(bank).Pages, std::uint64_t{Pages});
    EXPECT_TRUE(kernel.Alive(store));
}

TEST_F(StoreModule, ADestroyedBankEndsItsProcessesAndTokensAreTheirBanksOwn) {
    Start();
    Bank a = Child(root, 0, 0);
    Bank b = Child(root, 0, 0);
    const std::uint64_t token_a = Token(a);
    EXPECT_NE(token_a, 0u);
    EXPECT_EQ(Token(a), token_a);
    EXPECT_NE(Token(b), token_a);
    EXPECT_NE(Token(root), token_a);

    const auto process = Launch_In(a);
    const auto other = Launch_In(b);
    EXPECT_TRUE(kernel.Alive(process));
    EXPECT_FALSE(Call(a.Methods.at(M::Store_Bank::Destroy_Slot), std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(Ends(process));
    EXPECT_TRUE(kernel.Alive(other));
    EXPECT_TRUE(kernel.Alive(store));
}

TEST_F(StoreModule, ProcessBanksAreMadeSwappedLookedUpAndDestroyed) {
    Start();
    constexpr std::uint64_t Old_Id = 0x7FFF'FFF0, New_Id = 0x7FFF'FFF1;
    Bank test = Child(root, 2048, 128);
    Bank old_bank =
        Open(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(Old_Id), {test.Cap}));
    Bank new_bank =
        Open(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(New_Id), {test.Cap}));
    ASSERT_FALSE(old_bank.Methods.empty());
    ASSERT_FALSE(new_bank.Methods.empty());
    // An id in use, or a cap that is not one of the store's banks, is refused.
    EXPECT_TRUE(
        Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(Old_Id), {test.Cap}).Is_Error);
    EXPECT_TRUE(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(5), {console}).Is_Error);
    EXPECT_TRUE(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(6), {kernel.Prime_Bank()})
                    .Is_Error);

    // Below the old bank: a sub-bank with a process and pages.
    Bank sub = Child(old_bank, 0, 0);
    const auto probe = Launch_In(sub);
    Written_Region(sub, 4);
    const Charges sub_before = Charges_Of(sub), old_before = Charges_Of(old_bank),
                  new_before = Charges_Of(new_bank), test_before = Charges_Of(test);
    EXPECT_GE(old_before.Pages, 4u);
    const std::uint64_t old_token = Token(old_bank), new_token = Token(new_bank);

    EXPECT_FALSE(Call(banks.at(M::Process_Banks::Swap_Slot),
                      {Low(Old_Id), High(Old_Id), Low(New_Id), High(New_Id)})
                     .Is_Error);
    // The owners are swapped: the bank now under the new id is the old one.
    Bank under_new = Open(Call(banks.at(M::Process_Banks::Lookup_Slot), Id(New_Id)));
    Bank under_old = Open(Call(banks.at(M::Process_Banks::Lookup_Slot), Id(Old_Id)));
    EXPECT_EQ(Token(under_new), old_token);
    EXPECT_EQ(Token(under_old), new_token);
    // The sub-bank keeps its charges, which moved to the new bank; the bank above is unchanged.
    EXPECT_EQ(Charges_Of(sub), sub_before);
    EXPECT_EQ(Charges_Of(under_old), old_before);
    EXPECT_EQ(Charges_Of(under_new), new_before);
    EXPECT_EQ(Charges_Of(test), test_before);

    EXPECT_FALSE(Call(banks.at(M::Process_Banks::Destroy_Slot), Id(New_Id)).Is_Error);
    EXPECT_TRUE(Call(banks.at(M::Process_Banks::Lookup_Slot), Id(New_Id)).Is_Error);
    kernel.Run_Until([] { return false; }, 200);
    EXPECT_TRUE(kernel.Alive(probe));
    EXPECT_TRUE(Call(banks.at(M::Process_Banks::Swap_Slot),
                     {Low(Old_Id), High(Old_Id), Low(New_Id), High(New_Id)})
                    .Is_Error);
    EXPECT_TRUE(kernel.Alive(store));
}

// A blank hd0 in a scratch folder, served by ata, and its store partition in 4096-byte blocks.
struct Store_Partition {
    std::string Folder;
    Host_Cap Device = 0;
};

Store_Partition Blank_Store_Partition(Module_Host& host, const std::string& name) {
    Store_Partition made;
    made.Folder = Install_Media_Tests::Scratch_Directory(name);
    Install_Media_Tests::Make_Blank_Hd0(made.Folder + "/hd0.img");
    setenv("VORN_MACHINE", made.Folder.c_str(), 1);
    std::vector<Host_Cap> caps(14, 0);
    caps[0] = host.console;
    const Host_Cap hd0 =
        host.Interface(host.Start_Module(VORN_ATA, caps, "ata"), M::Disk::Disk_Interface);
    unsetenv("VORN_MACHINE");
    const auto server = host.Start_Module(VORN_PARTITION_SERVER, {host.console, hd0});
    const Layout::Partition& part = Layout::Of(Layout::Role::STORE);
    const auto setup =
        host.Methods(host.Interface(server, M::Partition_Setup::Partition_Setup_Interface), 1);
    EXPECT_FALSE(host.Call(setup.at(0), {Module_Host::Low(part.First_Sector), 0,
                                         Module_Host::Low(part.Last_Sector()), 0, 4096})
                     .Is_Error);
    made.Device = host.Interface(server, M::Block_Device::Block_Device_Interface);
    return made;
}

// A 4096-byte block of the store partition, as hd0 holds it now.
std::vector<std::uint8_t> Partition_Block(const Store_Partition& partition, std::uint64_t number) {
    constexpr std::uint64_t Size = Vorn::Platform::Store::Kept_Regions::Block_Size;
    return Install_Media_Tests::Read_File(
        partition.Folder + "/hd0.img",
        Layout::Of(Layout::Role::STORE).Byte_Offset() + number * Size, Size);
}

TEST_F(StoreModule, TheStorePartitionIsActivatedOnceAndTheObserverCounts) {
    const Store_Partition partition = Blank_Store_Partition(*this, "store_partition");
    const std::string& folder = partition.Folder;
    const Host_Cap device = partition.Device;
    const Layout::Partition& part = Layout::Of(Layout::Role::STORE);

    Start();
    const Received before =
        Call(observer.at(M::Store_Observer::Root_Bank_Slot), std::vector<Word>{});
    EXPECT_EQ(Word_64(before, 4) + Word_64(before, 6), 0u);
    EXPECT_FALSE(Activation_Refused(device));
    EXPECT_TRUE(Activation_Refused(device));
    const auto header = Install_Media_Tests::Read_File(folder + "/hd0.img", part.Byte_Offset(), 10);
    EXPECT_EQ(std::string(header.begin(), header.end()), "VORNSTORE1");
    const Received active =
        Call(observer.at(M::Store_Observer::Root_Bank_Slot), std::vector<Word>{});
    EXPECT_EQ(Word_64(active, 4), 1u); // the header read
    // The header written, and the kept regions' table and map cleared in runs of 16 blocks.
    const std::uint64_t written = Word_64(active, 6);
    EXPECT_GE(written, 2u);

    Written_Region(Child(root, 0, 0), 1);
    const Received usage =
        Call(observer.at(M::Store_Observer::Root_Bank_Slot), std::vector<Word>{});
    EXPECT_GT(Word_64(usage, 0), 0u); // pages
    EXPECT_GT(Word_64(usage, 2), 0u); // regions
    EXPECT_EQ(Word_64(usage, 4), 1u);
    // The region is kept: its table slot, its page and the map block naming it.
    EXPECT_EQ(Word_64(usage, 6), written + 3);

    // The page log's regions come from the store's own bank.
    const auto log_regions =
        Methods(Interface(store, M::Store_Interface_4::Store_Interface_4_Interface), 1);
    EXPECT_EQ(Call(log_regions.at(0), {8192, 0}).Caps.size(), 1u);
}

// A region made in a bank once the partition is active is kept there: its pages (a short one
// with what followed it) on data blocks that the map names, its slot in the table. The next
// store serves it again in its root bank, and a destroyed bank's region is forgotten.
TEST_F(StoreModule, ARegionIsKeptOnThePartitionForTheNextStore) {
    namespace K = Vorn::Platform::Store::Kept_Regions;
    const Store_Partition partition = Blank_Store_Partition(*this, "store_kept");
    const Layout::Partition& part = Layout::Of(Layout::Role::STORE);
    const auto block_of = [&](std::uint64_t number) { return Partition_Block(partition, number); };
    const auto index_on_disk = [&] {
        const auto layout = K::Layout_For(part.Bytes() / K::Block_Size);
        EXPECT_TRUE(layout.has_value());
        EXPECT_EQ(K::Read_Header(block_of(0), *layout), K::Header_Kind::LAID_OUT);
        K::Index index(*layout, K::Read_Table(block_of(layout->Table_Block)));
        for (std::uint32_t m = 0; m < layout->Map_Blocks; ++m)
            index.Read_Map_Block(m, block_of(layout->First_Map_Block + m));
        return index;
    };

    Start();
    EXPECT_FALSE(Activation_Refused(partition.Device));
    Bank bank = Child(root, 0, 0);
    const auto [region, first] = Region_In(bank, 3);
    ASSERT_FALSE(region.empty());
    EXPECT_FALSE(Call_With_Bytes(region.at(M::Image_Region::Write_Pages_Slot), Id(first),
                                 std::vector<std::uint8_t>(2 * 4096 + 8, 5))
                     .Is_Error);
    EXPECT_FALSE(
        Call_With_Bytes(region.at(M::Image_Region::Write_Page_Slot), Id(first + 2), {1, 2, 3})
            .Is_Error);

    const K::Index kept = index_on_disk();
    ASSERT_TRUE(kept.Regions()[0].Live);
    EXPECT_EQ(kept.Regions()[0].Pages, 3u);
    ASSERT_EQ(kept.Pages_Of(0).size(), 3u);
    std::vector<std::uint8_t> last(K::Block_Size, 0);
    std::fill_n(last.begin(), 8, std::uint8_t{5});
    last[0] = 1, last[1] = 2, last[2] = 3;
    EXPECT_EQ(block_of(*kept.Block_Of(0, 2)), last);
    EXPECT_EQ(block_of(*kept.Block_Of(0, 0)), std::vector<std::uint8_t>(K::Block_Size, 5));

    // The next store: the kept region is made again in its root bank, its pages still on the
    // partition until it is first used.
    const auto first_store = store;
    Start();
    const Received before =
        Call(observer.at(M::Store_Observer::Root_Bank_Slot), std::vector<Word>{});
    EXPECT_FALSE(Activation_Refused(partition.Device));
    const Received after =
        Call(observer.at(M::Store_Observer::Root_Bank_Slot), std::vector<Word>{});
    EXPECT_EQ(Word_64(after, 2), Word_64(before, 2) + 1); // one region more
    EXPECT_EQ(Word_64(after, 6), Word_64(before, 6));     // nothing written

    // The first store destroys the bank: the region and its blocks are given up.
    EXPECT_TRUE(kernel.Alive(first_store));
    EXPECT_FALSE(Call(bank.Methods.at(M::Store_Bank::Destroy_Slot), std::vector<Word>{}).Is_Error);
    const K::Index forgotten = index_on_disk();
    EXPECT_FALSE(forgotten.Regions()[0].Live);
    EXPECT_TRUE(forgotten.Pages_Of(0).empty());
}

// A kept region stays with the kernel bank it was made in when process banks swap: the id that
// holds that bank now also holds the region, and only that id's destruction gives it up.
TEST_F(StoreModule, AKeptRegionGoesWithItsBankWhenProcessBanksSwap) {
    namespace K = Vorn::Platform::Store::Kept_Regions;
    const Store_Partition partition = Blank_Store_Partition(*this, "store_kept_swap");
    const Layout::Partition& part = Layout::Of(Layout::Role::STORE);
    const auto layout = K::Layout_For(part.Bytes() / K::Block_Size);
    ASSERT_TRUE(layout.has_value());
    const auto slot_live = [&] {
        return K::Read_Table(Partition_Block(partition, layout->Table_Block))[0].Live;
    };
    Start();
    ASSERT_FALSE(Activation_Refused(partition.Device));
    constexpr std::uint64_t First_Id = 41, Second_Id = 42;
    Bank test = Child(root, 0, 0);
    const Bank first =
        Open(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(First_Id), {test.Cap}));
    ASSERT_FALSE(
        Open(Call_With_Caps(banks.at(M::Process_Banks::Make_Slot), Id(Second_Id), {test.Cap}))
            .Methods.empty());
    ASSERT_FALSE(Written_Region(first, 2).empty());
    ASSERT_TRUE(slot_live());

    ASSERT_FALSE(Call(banks.at(M::Process_Banks::Swap_Slot),
                      {Low(First_Id), High(First_Id), Low(Second_Id), High(Second_Id)})
                     .Is_Error);
    EXPECT_FALSE(Call(banks.at(M::Process_Banks::Destroy_Slot), Id(Second_Id)).Is_Error);
    EXPECT_TRUE(slot_live()) << "the region's bank is the first id's";
    EXPECT_FALSE(Call(banks.at(M::Process_Banks::Destroy_Slot), Id(First_Id)).Is_Error);
    EXPECT_FALSE(slot_live());
}

} // namespace
