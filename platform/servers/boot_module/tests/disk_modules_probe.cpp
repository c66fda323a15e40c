// The disk modules' boot probe: a boot module that plays init for the modules of the disks
// under vorn boot. Started as module 1 with init's kernel caps, it launches Corvash, ata, the
// store, the partition-table module and a partition server for each partition type of its build,
// the install-media module (install build) and the page log, by their boot-module numbers and
// with the caps init gives each, fetches every id init fetches at its index, and checks each
// against the machine's disks. Each check is one line on COM1, "probe: GROUP: CHECK: ok" or
// ": FAIL". The word "install" on the boot command line makes it the install build.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/install_media.hpp"
#include "library/interfaces/modules/page_log.hpp"
#include "library/interfaces/modules/page_log_interface_1_client.hpp"
#include "library/interfaces/modules/page_log_interface_2_client.hpp"
#include "library/interfaces/modules/page_log_interface_3_client.hpp"
#include "library/interfaces/modules/page_log_interface_4.hpp"
#include "library/interfaces/modules/page_log_interface_5_client.hpp"
#include "library/interfaces/modules/partition_setup_client.hpp"
#include "library/interfaces/modules/partition_table_client.hpp"
#include "library/interfaces/modules/process_banks.hpp"
#include "library/interfaces/modules/region_maker_client.hpp"
#include "library/interfaces/modules/storage_restore.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/modules/store_interface_2_client.hpp"
#include "library/interfaces/modules/store_interface_3.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/modules/store_observer_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/machine/disk_layout.hpp"
#include "testing/init_probe/init_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;
namespace Init_Probe = Vorn::Testing::Init_Probe;
using Init_Probe::Check;
using Init_Probe::Get_Interface;
using Init_Probe::Invoke_For_Cap;
using Init_Probe::Launch;
using Init_Probe::Write;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// Init's kernel caps, by number.
constexpr Cap Create_Process = 1, Create_Endpoint = 5, Exit = 8, Prime_Bank = 17, Port_Ranges = 21,
              Boot_Tags = 25, Create_Signal = 29;

// Sends words and caps and ignores the outcome. It serves the calls at the end of main, where
// nothing is left to be done about a failure.
void Invoke(Cap cap, std::initializer_list<Word> words = {}, std::initializer_list<Cap> caps = {}) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word w : words)
        SC::Send_Word(record, w);
    for (const Cap c : caps)
        SC::Send_Cap(record, c);
    SC::Invoke_Capability(record);
}

// Gets the tag's cap, has its text copied into a local buffer and compares it word by word. Only a
// whole word matches: "installer" is not "install". A missing cap or a failed call counts as the
// word being absent, which selects the other build.
bool Boot_Tag_Has(std::string_view word) {
    const Cap tag = Invoke_For_Cap(Boot_Tags, {1});
    if (tag == 0)
        return false;
    std::array<char, 512> text{};
    Invocation_Record record;
    SC::Initialize_Send(record, tag);
    SC::Send_Buffer(record, static_cast<Word>(text.size()), text.data(), true);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Vorn::Invocation::Failed(record))
        return false;
    // The length comes from the reply, so it is held to the array's size; a larger value would let
    // the view run past the 512 bytes.
    const std::size_t length = std::min<std::size_t>(SC::Get_Word_32(record, 0), text.size());
    const std::string_view line(text.data(), length);
    // Words are looked for from byte 8 on, so a text of 8 bytes or fewer has none and the loop is
    // not entered.
    for (std::size_t at = 8; at < line.size();) {
        // The explicit length 2 keeps the zero byte in the set of separators. Without it the view
        // would end at that byte and only spaces would divide words.
        const std::size_t end = line.find_first_of(std::string_view(" \0", 2), at);
        const std::string_view piece =
            line.substr(at, end == std::string_view::npos ? end : end - at);
        if (piece == word)
            return true;
        if (end == std::string_view::npos)
            break;
        // Steps over one separator. Two in a row give an empty piece, which matches no real word,
        // and the scan goes on.
        at = end + 1;
    }
    return false;
}

// The defaults are the other build's numbers. main replaces all seven by position for the install
// build, so the order of the fields matters there, and both sets must match the boot set the
// machine is started with.
struct Numbers {
    Word Ata = 5, Store = 6, Install_Media = 0, Partition_Table = 8, Partition_Server = 9,
         Corvash = 12, Page_Log = 14;
};

// Turns an exception from a client call into false, so that one failing call costs one check and
// the probe goes on to the next. Checks that expect a refusal negate the result.
template <typename F> bool Safely(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main() {
    Init_Probe::Start({Create_Process, Create_Endpoint, Create_Signal, Port_Ranges});
    const bool install = Boot_Tag_Has("install");
    Numbers n;
    if (install)
        n = Numbers{5, 6, 7, 9, 10, 13, 15};
    const std::string build = install ? "install build" : "other build";
    Write("probe: the disk modules of the " + build + "\n");

    // Corvash first, with its caps given directly.
    const Cap corvash = Launch(n.Corvash, 14, 5, {Exit});
    const Cap cap_set_source =
        Get_Interface(corvash, Vorn::Interfaces::Caps::Constructor::Create_Endpoint);
    // Hands over the cap-set source before ata and the later modules are launched. Corvash had to
    // start without it, since it is the module that provides it.
    Init_Probe::Use_Cap_Sets(cap_set_source);
    // Fetched now but invoked only at the end of main, so that Corvash keeps running while the
    // other modules are launched and checked.
    const Cap corvash_stop =
        Get_Interface(corvash, Vorn::Interfaces::Common::Resource::Release_Endpoint);
    Check("corvash", "gives cap sets and its stop", cap_set_source != 0 && corvash_stop != 0);

    // ata: console 1, the PCI interface, the IDE ports and pages: none of them needed here.
    const Cap ata = Launch(n.Ata, 6, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The index picks the disk: 0 is hd0 and 1 the install media. This cap is also what the
    // partition table and each partition server are given below.
    const Cap hd0 = Get_Interface(ata, M::Disk::Disk_Interface, 0);
    Check("ata", "hd0 is at index 0", hd0 != 0);
    Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client hd0_device(hd0);
    Check("ata", "hd0 has the layout's size in 512-byte blocks", Safely([&] {
              const auto g = hd0_device.Geometry();
              return g.Block_Count == Layout::Disk_Sectors && g.Block_Size == 512;
          }));
    Cap media_disk = 0;
    if (install) {
        media_disk = Get_Interface(ata, M::Disk::Disk_Interface, 1);
        Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client media(media_disk);
        Check("ata", "the install media is at index 1",
              Safely([&] { return media.Geometry().Block_Count > 0; }));
    } else {
        // The 64-bit id travels as two words, low half first, followed by the index.
        const Cap none = Invoke_For_Cap(ata, {static_cast<Word>(M::Disk::Disk_Interface),
                                              static_cast<Word>(M::Disk::Disk_Interface >> 32), 1});
        Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client media(none);
        // What counts is whether a disk answers, not whether a cap came back: an exception and a
        // block size of 0 both pass as no disk.
        Check("ata", "there is no disk at index 1",
              !Safely([&] { return media.Geometry().Block_Size != 0; }));
    }

    // The store: console 1, kernel caps 17, 36 and 29, mem's heap and its bounds.
    const Cap store = Launch(n.Store, 7, 5, {0, Prime_Bank, 0, Create_Signal, 0, 0});
    // Later code picks caps by their place in this list: 0 for the banks, 1 to activate the
    // partition, 3 for the page log and 6 for the observer. A new id belongs at the end, or those
    // indexes must change too.
    const std::array<std::uint64_t, 7> store_ids{M::Store::Store_Interface,
                                                 M::Store_Interface_2::Store_Interface_2_Interface,
                                                 M::Store_Interface_3::Store_Interface_3_Interface,
                                                 M::Store_Interface_4::Store_Interface_4_Interface,
                                                 M::Storage_Restore::Storage_Restore_Interface,
                                                 M::Process_Banks::Process_Banks_Interface,
                                                 M::Store_Observer::Store_Observer_Interface};
    std::array<Cap, 7> store_caps{};
    bool all = true;
    // Get_Interface stands to the left of the &&, so each id is fetched even after one has failed.
    // The other way round, the first failure would leave the remaining caps at 0.
    for (std::size_t i = 0; i < store_ids.size(); ++i)
        all = (store_caps[i] = Get_Interface(store, store_ids[i])) != 0 && all;
    Check("store", "publishes the seven ids init fetches", all);
    Check("store", "a bank's pages are charged as they are written", Safely([&] {
              M::Store::Client::Store_Client banks(store_caps[0]);
              // Goes down from the root bank to a child bank, and through the child's region maker
              // to a region, so the charges read at the end belong to the child alone.
              const auto root = banks.Get_Bank();
              M::Store_Bank::Client::Store_Bank_Client root_bank(root.Bank);
              const auto child = root_bank.Create_Child(64, 4);
              M::Store_Bank::Client::Store_Bank_Client bank(child.Bank);
              M::Region_Maker::Client::Region_Maker_Client maker(child.Regions);
              auto region = maker.Create(2 * 4096);
              const std::uint64_t first = region.First_Page();
              const std::array<std::uint8_t, 16> bytes{1, 2, 3};
              // Sixteen bytes go into each of two neighbouring pages. The expected charge is 2
              // pages and 1 region, as a page is counted whole however little is written to it.
              region.Write_Page(first, bytes);
              region.Write_Page(first + 1, bytes);
              // The bank is kept: the root bank's counts below include it.
              const auto charges = bank.Charges();
              return charges.Pages == 2 && charges.Regions == 1;
          }));

    // The partition table: console 1, hd0 and the exit cap.
    const Cap table = Launch(n.Partition_Table, 10, 10, {0, hd0, Exit});
    // The order is release, entry count, get entry. The client below is built from this array as
    // it stands, so the caps must not be rearranged.
    std::array<Cap, 3> table_caps{
        Get_Interface(table, Vorn::Interfaces::Common::Resource::Release_Endpoint),
        Get_Interface(table, M::Partition_Table::Entry_Count_Endpoint),
        Get_Interface(table, M::Partition_Table::Get_Entry_Endpoint)};
    Check("partition table", "publishes its three caps",
          table_caps[0] != 0 && table_caps[1] != 0 && table_caps[2] != 0);
    M::Partition_Table::Client::Partition_Table_Client entries;
    entries.Initialize_From_Method_Caps(table_caps);
    // Blocks is worked out from the range the server was set up with, not asked of the server, so
    // that its geometry can be checked against it later.
    struct Server {
        Cap Device = 0;
        std::uint64_t Blocks = 0;
    };
    std::vector<Server> servers;
    Server store_server, log_server;
    // Starts a partition server, gives it its range through Setup and only then fetches its block
    // device. A failed Setup is still recorded, with Device 0. Each call adds to servers, which
    // matters for the count checked below.
    auto launch_server = [&](Word owner, std::uint64_t first, std::uint64_t last, Word block_size) {
        const Cap process = Launch(n.Partition_Server, owner, 5, {0, hd0});
        M::Partition_Setup::Client::Partition_Setup_Client setup(
            Get_Interface(process, M::Partition_Setup::Partition_Setup_Interface));
        const bool done = Safely([&] {
            setup.Setup(first, last, block_size);
            return true;
        });
        const Cap device = Get_Interface(process, M::Block_Device::Block_Device_Interface);
        // The last sector is included, hence the + 1, and the sectors are then converted to the
        // server's block size. Sectors 2048 to 2063 with 4096-byte blocks give 16 / 8 = 2 blocks.
        servers.push_back({done ? device : 0, (last - first + 1) / (block_size / 512)});
        return servers.back();
    };
    // Compares and launches in one pass. The first difference ends it, so the partitions after
    // that get no server, and store_server or log_server may keep its default Device of 0.
    bool same = Safely([&] {
        if (entries.Entry_Count() != static_cast<std::int32_t>(Layout::Partitions.size()))
            return false;
        for (std::size_t i = 0; i < Layout::Partitions.size(); ++i) {
            // The table numbers its entries from 1, while Layout::Partitions is indexed from 0.
            const auto entry = entries.Get_Entry(static_cast<std::int32_t>(i + 1));
            const Layout::Partition& p = Layout::Partitions[i];
            if (entry.First != p.First_Sector || entry.Count != p.Sector_Count)
                return false;
            // The install build serves each partition of the layout, the other build only the
            // store and log partitions.
            const bool wanted =
                p.Purpose == Layout::Role::STORE || p.Purpose == Layout::Role::LOG || install;
            if (!wanted)
                continue;
            // The owner number follows the partition's place in the layout: 11 for the first, 12
            // for the second, also where partitions between are skipped.
            const Server made = launch_server(static_cast<Word>(11 + i), p.First_Sector,
                                              p.Last_Sector(), p.Block_Size);
            if (p.Purpose == Layout::Role::STORE)
                store_server = made;
            if (p.Purpose == Layout::Role::LOG)
                log_server = made;
        }
        return true;
    });
    Check("partition table", "its entries are hd0's layout", same);
    // Comes after the loop above because that loop still reads entries through this client;
    // nothing uses it from here on.
    Check("partition table", "its release ends it", Safely([&] {
              entries.Release();
              return true;
          }));
    const std::size_t wanted_servers = install ? 4 : 2;
    // Taken before the MBR view is launched, because launch_server adds that one to the same
    // vector and the count would then be one too high.
    bool served = servers.size() == wanted_servers;
    for (const Server& s : servers) {
        Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client device(s.Device);
        // The geometry call comes before && served, so each server is asked even when the count or
        // an earlier server was wrong.
        served = Safely([&] { return device.Geometry().Block_Count == s.Blocks; }) && served;
    }
    Check("partition servers", "one for each partition type of the build", served);
    if (install) {
        // Sectors 0 and 1, both included, make two 512-byte blocks. On a GPT disk the header is in
        // sector 1 and begins with the signature "EFI PART".
        const Server mbr = launch_server(18, 0, 1, 512);
        Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client view(mbr.Device);
        Check("partition servers", "the MBR view has the GPT header in its block 1", Safely([&] {
                  std::array<std::uint8_t, 512> block{};
                  view.Read_Blocks(1, 1, block);
                  return std::memcmp(block.data(), "EFI PART", 8) == 0;
              }));
    }
    const Cap store_partition = store_server.Device;
    const Cap log_partition = log_server.Device;
    Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client store_device(
        store_partition);
    // Blocks count from 0, so the block numbered Blocks is the first one past the end: with 100
    // blocks the last is 99 and this asks for 100. The lambda returns true only if the read went
    // through, hence the negation.
    Check("partition servers", "a block past the store partition is refused", !Safely([&] {
              std::array<std::uint8_t, 4096> block{};
              store_device.Read_Blocks(store_server.Blocks, 1, block);
              return true;
          }));
    // Activates through one interface and reads the result through another, the observer. The 2
    // pages and 1 region expected at least are those of the child bank written earlier, so this
    // check relies on that one having run first. The read count is exact, so a further read during
    // activation would fail it.
    Check("store", "activates the store partition", Safely([&] {
              M::Store_Interface_2::Client::Store_Interface_2_Client activation(store_caps[1]);
              activation.Activate(store_device);
              M::Store_Observer::Client::Store_Observer_Client observer(store_caps[6]);
              const auto usage = observer.Root_Bank();
              // The header read, then written with the kept regions' table and map cleared.
              return usage.Pages >= 2 && usage.Regions >= 1 && usage.Reads == 1 &&
                     usage.Writes >= 1;
          }));

    // The install media: console 1 and ata's disk 1.
    if (install) {
        const Cap media = Launch(n.Install_Media, 8, 10, {0, media_disk});
        Vorn::Interfaces::Files::Directory::Client::Directory_Client root(
            Get_Interface(media, M::Install_Media::Install_Media_Interface));
        Check("install media", "/vorn/install/list is a file that reads whole", Safely([&] {
                  // Each directory is searched by name for an entry number, and that number then
                  // opens the directory or file, one level at a time.
                  const std::int32_t vorn = root.Find_Entry("vorn");
                  auto vorn_directory = root.Get_Directory(vorn);
                  auto install_directory =
                      vorn_directory.Get_Directory(vorn_directory.Find_Entry("install"));
                  const std::int32_t list = install_directory.Find_Entry("list");
                  const std::int32_t size = install_directory.Entry_Size(list);
                  auto file = install_directory.Get_Ordinary_File(list);
                  auto reader = file.Open_Reader();
                  std::vector<std::uint8_t> bytes(4096);
                  std::int64_t total = 0;
                  // Reads until a call returns 0. Only the sum is compared with the entry's size,
                  // so it does not matter how much each call returns: 4096, 4096 and 1808 make up
                  // a file of 10000 bytes.
                  for (std::uint64_t got; (got = reader.Read(bytes)) > 0;)
                      total += static_cast<std::int64_t>(got);
                  reader.Release();
                  // An empty file would satisfy total == size, so the size must be above 0 as
                  // well.
                  return list > 0 && size > 0 && total == size;
              }));
    }

    // The page log: console 1, kernel cap 16, the store's page-log regions, mem's page-log memory.
    const Cap page_log = Launch(n.Page_Log, 16, 13, {0, 0, store_caps[3], 0});
    const std::array<std::uint64_t, 6> log_ids{
        M::Page_Log_Interface_1::Page_Log_Interface_1_Interface,
        M::Page_Log_Interface_2::Page_Log_Interface_2_Interface,
        M::Page_Log_Interface_3::Page_Log_Interface_3_Interface,
        M::Page_Log_Interface_4::Page_Log_Interface_4_Interface,
        M::Page_Log_Interface_5::Page_Log_Interface_5_Interface,
        M::Page_Log::Page_Log_Interface};
    std::array<Cap, 6> log_caps{};
    // The flag still holds the store's result and has to be set again, or a failure there would be
    // reported here too.
    all = true;
    for (std::size_t i = 0; i < log_ids.size(); ++i)
        all = (log_caps[i] = Get_Interface(page_log, log_ids[i])) != 0 && all;
    Check("page log", "publishes the six ids init fetches", all);
    Vorn::Interfaces::Modules::Block_Device::Client::Block_Device_Client log_device(log_partition);
    Check("page log", "an entry written on the log partition reads back", Safely([&] {
              M::Page_Log_Interface_1::Client::Page_Log_Interface_1_Client devices(log_caps[0]);
              // The log partition is added before an entry is begun, so that the entry has a
              // device to go to.
              devices.Add_Log_Device(log_device);
              M::Page_Log_Interface_2::Client::Page_Log_Interface_2_Client writer(log_caps[1]);
              writer.Begin_Entry();
              // The fill is not zero because back starts as zeros; a read that left back untouched
              // would otherwise pass.
              std::vector<std::uint8_t> page(4096, 0x5A);
              writer.Append_Pages(page);
              // Commit_Entry ends what Begin_Entry started and returns the entry's number, by
              // which the reader and the status interface are asked about it.
              const std::uint64_t entry = writer.Commit_Entry();
              M::Page_Log_Interface_3::Client::Page_Log_Interface_3_Client reader(log_caps[2]);
              M::Page_Log_Interface_5::Client::Page_Log_Interface_5_Client status(log_caps[4]);
              std::vector<std::uint8_t> back(4096);
              // Pages within an entry are numbered from 1, so this is the only page of the entry.
              reader.Read_Page(entry, 1, back);
              return entry != 0 && reader.Last_Entry() == entry && reader.Entry_Pages(entry) == 1 &&
                     back == page && status.On_Disk(entry);
          }));

    // Corvash is stopped last, when there are no more modules to launch.
    Invoke(corvash_stop);
    // The closing line is what the boot tests search the serial log for, so its wording must stay
    // the same in both places.
    Write(Init_Probe::Failures() == 0 ? "probe: all checks passed\n"
                                      : "probe: some checks failed\n");
    // Follows the closing line, because the boot ends when the probe exits and nothing could be
    // written after that.
    Invoke(Exit);
    return 0;
}
