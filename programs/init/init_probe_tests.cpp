// The probe and observer tests.
#include "programs/init/init_probe_tests.hpp"

#include <cstdint>

#include "library/interfaces/modules/memory_observer_client.hpp"
#include "library/interfaces/modules/store_observer_client.hpp"
#include "library/interfaces/processes/system_statistics_client.hpp"
#include "programs/init/init_kernel_tests.hpp"
#include "programs/init/init_self_tests.hpp"

namespace Vorn::Init::Probe_Tests {

namespace Memory_Client = Vorn::Interfaces::Modules::Memory_Observer::Client;
namespace Store_Client = Vorn::Interfaces::Modules::Store_Observer::Client;
namespace Statistics_Client = Vorn::Interfaces::Processes::System_Statistics::Client;
using Self_Tests::Checks;

namespace {

Kernel_Tests::Table_Piece table{};

struct Memory {
    bool Read = false;
    std::uint64_t All = 0;
    std::uint64_t Free = 0;
    std::uint64_t Dirty = 0;
};

struct Root {
    bool Read = false;
    std::uint64_t Pages = 0;
    std::uint64_t Regions = 0;
    bool Transfers_Read = false;
    std::uint64_t Transfers = 0; // reads plus writes
};

// The checks of physical memory and of the store's root bank, the same from either source.
void Check_Memory(Checks& test, const Memory& memory) {
    test.Check("physical memory has pages", memory.Read && memory.All != 0);
    test.Check("some physical pages are in use", memory.Read && memory.Free < memory.All);
    test.Check("dirty pages are no more than all", memory.Read && memory.Dirty <= memory.All);
}

void Check_Root(Checks& test, const Root& root) {
    test.Check("the root bank has pages", root.Read && root.Pages != 0);
    test.Check("the root bank has regions", root.Read && root.Regions != 0);
    test.Check("the store has read or written", root.Transfers_Read && root.Transfers != 0);
}

} // namespace

bool Observer_Sources_Test(Cap memory_observer, Cap store_observer) {
    Checks test("observer sources test: ");
    const bool have_memory = test.Check("mem has a Memory_Observer", memory_observer != 0);
    const bool have_store = test.Check("the store has a Store_Observer", store_observer != 0);
    if (!have_memory || !have_store)
        return false;
    Memory_Client::Memory_Observer_Client memory{};
    Memory_Client::Initialize(memory, memory_observer);
    Store_Client::Store_Observer_Client store{};
    Store_Client::Initialize(store, store_observer);

    const bool read = Kernel_Tests::Read_Process_Table(0, table);
    test.Check("the process table is read", read && table.Count >= 1);
    std::uint64_t pages = 0;
    std::uint64_t faults = 0;
    std::size_t banked = 0;
    std::size_t without_parent = 0;
    for (std::size_t i = 0; read && i < table.Count; ++i) {
        const Kernel_Tests::Process_Record& record = table.Records[i];
        const std::uint64_t mapped = Memory_Client::Pages(memory, record.Object_Id);
        if (!Memory_Client::Last_Call_Failed())
            pages += mapped;
        faults += record.Page_Faults;
        const auto bank = Store_Client::Bank_Of(store, record.Object_Id);
        if (!Store_Client::Last_Call_Failed() && bank.Found) {
            ++banked;
            if (!bank.Has_Parent)
                ++without_parent;
        }
    }
    test.Check("processes have pages mapped", pages != 0);
    test.Check("processes have taken page faults", faults != 0);
    test.Check("some process has a bank", banked != 0);
    test.Check("every process bank has a parent", read && without_parent == 0);
    const std::uint64_t nobody = Memory_Client::Pages(memory, 0);
    test.Check("a process with no object id has no pages",
               !Memory_Client::Last_Call_Failed() && nobody == 0);

    const auto physical = Memory_Client::Physical_Memory(memory);
    Check_Memory(test,
                 {!Memory_Client::Last_Call_Failed(), physical.All, physical.Free, physical.Dirty});
    const auto usage = Store_Client::Root_Bank(store);
    const bool usage_read = !Store_Client::Last_Call_Failed();
    Check_Root(test,
               {usage_read, usage.Pages, usage.Regions, usage_read, usage.Reads + usage.Writes});
    // The observers stay init's: only the method caps fetched here go.
    memory.Interface = 0;
    Memory_Client::Close(memory);
    store.Interface = 0;
    Store_Client::Close(store);
    return test.Passed();
}

bool Statistics_Test(Cap statistics) {
    Checks test("statistics test: ");
    if (!test.Check("observe is running", statistics != 0))
        return false;
    Statistics_Client::System_Statistics_Client client{};
    Statistics_Client::Initialize(client, statistics);
    const auto first = Statistics_Client::Get_Times(client);
    const bool first_read = !Statistics_Client::Last_Call_Failed();
    const auto counts = Statistics_Client::Get_Processes(client);
    const bool counts_read = !Statistics_Client::Last_Call_Failed();
    const auto second = Statistics_Client::Get_Times(client);
    const bool second_read = !Statistics_Client::Last_Call_Failed();

    test.Check("the clock has ticked", first_read && first.Ticks != 0);
    test.Check("idle has no more ticks than the clock",
               first_read && first.Idle_Ticks <= first.Ticks);
    test.Check("the times only go up", first_read && second_read && second.Ticks >= first.Ticks &&
                                           second.Idle_Ticks >= first.Idle_Ticks);
    test.Check("there are processes", counts_read && counts.Processes > 2);
    test.Check("no more are ready than there are", counts_read && counts.Ready <= counts.Processes);
    test.Check("observe is running, so one is ready", counts_read && counts.Ready != 0);
    test.Check("no more processes than the limit", counts_read && counts.Processes <= counts.Limit);

    const auto memory = Statistics_Client::Get_Memory(client);
    Check_Memory(test,
                 {!Statistics_Client::Last_Call_Failed(), memory.All, memory.Free, memory.Dirty});
    const auto storage = Statistics_Client::Get_Storage(client);
    const bool storage_read = !Statistics_Client::Last_Call_Failed();
    const auto transfers = Statistics_Client::Get_Storage_Transfers(client);
    const bool transfers_read = !Statistics_Client::Last_Call_Failed();
    Check_Root(test, {storage_read, storage.First, storage.Second, transfers_read,
                      transfers.First + transfers.Second});
    client.Interface = 0; // observe's statistics cap stays init's
    Statistics_Client::Close(client);
    return test.Passed();
}

} // namespace Vorn::Init::Probe_Tests
