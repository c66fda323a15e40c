// The probe and observer tests.
#include "programs/init/init_probe_tests.hpp"

#include <cstdint>

#include <array>

#include "library/interfaces/modules/memory_observer_client.hpp"
#include "library/interfaces/modules/process_banks_client.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/modules/store_observer_client.hpp"
#include "library/interfaces/processes/observer_client.hpp"
#include "library/interfaces/processes/observing_client.hpp"
#include "library/interfaces/processes/system_statistics_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_kernel_tests.hpp"
#include "programs/init/init_self_tests.hpp"

namespace Vorn::Init::Probe_Tests {

namespace Memory_Client = Vorn::Interfaces::Modules::Memory_Observer::Client;
namespace Store_Client = Vorn::Interfaces::Modules::Store_Observer::Client;
namespace Statistics_Client = Vorn::Interfaces::Processes::System_Statistics::Client;
namespace Banks_Client = Vorn::Interfaces::Modules::Process_Banks::Client;
namespace Bank_Client = Vorn::Interfaces::Modules::Store_Bank::Client;
namespace Root_Client = Vorn::Interfaces::Modules::Store::Client;
namespace Observing_Client = Vorn::Interfaces::Processes::Observing::Client;
namespace Observer_Client = Vorn::Interfaces::Processes::Observer::Client;
namespace SC = Vorn::System_Calls;
using Self_Tests::Checks;
using Self_Tests::Kernel_Call;
using Self_Tests::Launch_Probe;
using Self_Tests::Read_Probe;

namespace {

// Kept out of the stack because it holds up to 64 records. Each reading replaces the one before.
Kernel_Tests::Table_Piece table{};

// The test banks of the swap, hand-over and observer tests.
constexpr std::uint64_t Probe_Bank_Limit = 2048;
constexpr Word Probe_Bank_Size = 128;
// A process's state, as kernel cap 33 tells it, while it waits in a call.
constexpr Word Waiting_In_A_Call = 2;
// Swap_Test asks at most 100 times and sleeps 10 between questions, so a probe that never reaches
// its call costs 1000 of Sleep's units and then fails the check, without hanging init.
constexpr int State_Polls = 100;
constexpr Word State_Poll_Wait = 10;
// The observer test's walks.
constexpr int Walk_Steps = 97;
// The walk counts its last, empty answer too, so more than 4 steps means at least four processes,
// idle included.
constexpr int Beyond_Idle = 4;
// The object id the tests expect for the idle process: first in the root's scope and outside a
// test bank's.
constexpr Word Idle = 1;
// The page test's banks and its filler's pages (80 MiB).
constexpr std::uint64_t Page_Bank_Limit = 0xB000;
// 20480 pages of 4096 bytes are 83886080 bytes, which is 80 MiB. The texts in Page_Test name this
// size, so they must change along with it.
constexpr Word Filler_Pages = 20480;

// Gives pages, regions and banks in that order, so that two readings can be compared with ==. No
// bank gives three zeros; a failed reading gives all ones for the pages, which does not match a
// real reading.
std::array<std::uint64_t, 3> Charges_Of(Cap bank) {
    if (bank == 0)
        return {};
    Bank_Client::Store_Bank_Client client{};
    Bank_Client::Initialize(client, bank);
    const auto charges = Bank_Client::Charges(client);
    const bool read = !Bank_Client::Last_Call_Failed();
    // The client was set up on the caller's cap, so Interface is cleared before Close and the cap
    // outlives this call. The other helpers here that borrow a cap do the same.
    client.Interface = 0;
    Bank_Client::Close(client);
    if (!read)
        return {~std::uint64_t{0}, 0, 0};
    return {charges.Pages, charges.Regions, charges.Banks};
}

// A bank's token; 0 when it cannot be read.
std::uint64_t Token_Of(Cap bank) {
    if (bank == 0)
        return 0;
    Bank_Client::Store_Bank_Client client{};
    Bank_Client::Initialize(client, bank);
    const std::uint64_t token = Bank_Client::Token(client);
    const bool read = !Bank_Client::Last_Call_Failed();
    client.Interface = 0;
    Bank_Client::Close(client);
    return read ? token : 0;
}

// A child bank of the bank; its bank cap, 0 when refused.
Cap Child_Of(Cap bank, std::uint64_t limit, Word size) {
    // The caller owns the cap it gets back. The child's region cap is not needed by these tests
    // and is deleted whether or not the call worked.
    if (bank == 0)
        return 0;
    Bank_Client::Store_Bank_Client client{};
    Bank_Client::Initialize(client, bank);
    const auto child = Bank_Client::Create_Child(client, limit, size);
    const bool made = !Bank_Client::Last_Call_Failed() && child.Bank != 0;
    client.Interface = 0;
    Bank_Client::Close(client);
    SC::Delete_Cap(child.Regions);
    if (!made)
        return SC::Delete_Cap(child.Bank), Cap{0};
    return child.Bank;
}

// The bank the id names now, as its token; 0 when there is none.
std::uint64_t Token_Under(Banks_Client::Process_Banks_Client& banks, std::uint64_t id) {
    // Lookup hands out caps to the bank, and both are given back here. Only the token leaves this
    // function, so a test can ask which bank an id names without holding on to it.
    const auto found = Banks_Client::Lookup(banks, id);
    const bool have = !Banks_Client::Last_Call_Failed() && found.Bank != 0;
    SC::Delete_Cap(found.Regions);
    if (!have)
        return SC::Delete_Cap(found.Bank), std::uint64_t{0};
    const std::uint64_t token = Token_Of(found.Bank);
    SC::Delete_Cap(found.Bank);
    return token;
}

// An observer of the bank with the token; 0 when refused.
Cap Observer_Of(Observing_Client::Observing_Client& observing, std::uint64_t token) {
    // A refused call and a zero cap both become 0, so callers need just one test. A cap that is
    // not 0 is theirs to release and delete.
    const Cap observer = Observing_Client::Observer(observing, token);
    if (Observing_Client::Last_Call_Failed() || observer == 0)
        return SC::Delete_Cap(observer), Cap{0};
    return observer;
}

// Starts out as failed, so a step that was never taken cannot pass for the end of a walk, which is
// Failed false with Next 0.
struct Step {
    bool Failed = true;
    std::uint64_t Next = 0;
};

// Process 0 asks for the first process in the observer's scope, another id for the one after it.
// An observer of 0 answers a failed step without any call.
Step Next_Of(Cap observer, std::uint64_t process) {
    if (observer == 0)
        return {};
    Observer_Client::Observer_Client client{};
    Observer_Client::Initialize(client, observer);
    Step step;
    step.Next = Observer_Client::Next_Process(client, process);
    step.Failed = Observer_Client::Last_Call_Failed();
    client.Interface = 0;
    Observer_Client::Close(client);
    return step;
}

void Release_Observer(Cap observer) {
    if (observer == 0)
        return;
    // Interface is left set here, unlike in Next_Of, because the observer itself is what has to be
    // released.
    Observer_Client::Observer_Client client{};
    Observer_Client::Initialize(client, observer);
    Observer_Client::Release_And_Close(client);
}

// Callers fill this and Root by position in braces, so the order of the fields matters. Swapping
// Free and Dirty, for example, would still compile and would check the wrong numbers.
struct Memory {
    bool Read = false;
    std::uint64_t All = 0;
    std::uint64_t Free = 0;
    std::uint64_t Dirty = 0;
};

// Two flags, because the statistics server gives bank sizes and transfers in separate calls and
// one may fail without the other. The store's observer gives both in one reply and passes the same
// flag twice.
struct Root {
    bool Read = false;
    std::uint64_t Pages = 0;
    std::uint64_t Regions = 0;
    bool Transfers_Read = false;
    std::uint64_t Transfers = 0; // reads plus writes
};

// The checks of physical memory and of the store's root bank, the same from either source.
void Check_Memory(Checks& test, const Memory& memory) {
    // Every check asks Read first, since the zeros of a failed call would otherwise satisfy a
    // comparison such as Dirty <= All.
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

// Holds the calls to probe 1, lets probe 3 run into that hold, swaps probes 1 and 2 and releases
// the calls. Each probe answers its own number, so an answer of "2" through a cap made for probe 1
// shows that the cap now leads to probe 2.
bool Swap_Test(Cap find) {
    Checks test("swap test: ");
    const Cap ystrel = Self_Tests::Find_Through(find, "Ystrel");
    const Cap bank = Self_Tests::Create_Test_Bank(Probe_Bank_Limit, Probe_Bank_Size);
    if (ystrel == 0 || bank == 0) {
        SC::Delete_Cap(ystrel);
        Self_Tests::Destroy_Bank(bank);
        return false;
    }
    const Cap one = Launch_Probe(ystrel, bank, 1, 0);
    const Cap two = Launch_Probe(ystrel, bank, 2, 0);
    bool passed = false;
    if (one == 0 || two == 0) {
        test.Check("launch probes 1 and 2", false);
    } else {
        // Both are read before the hold. A call to probe 1 made while its calls are held would
        // leave init itself waiting.
        test.Check("probes 1 and 2 answer their numbers",
                   Read_Probe(one).Is("1") && Read_Probe(two).Is("2"));
        // Derived before the swap, to show that caps derived from the original follow the process
        // too.
        const Cap derived = Self_Tests::Derive(one);
        test.Check("hold the calls to probe 1", Kernel_Call(Kernel_Caps::Hold_Calls, {one}));
        // Probe 3 gets the cap to probe 1 and calls through it. It has to be launched after the
        // hold, or its call would be answered at once by probe 1.
        const Cap three = Launch_Probe(ystrel, bank, 3, one);
        if (test.Check("launch probe 3", three != 0)) {
            bool waits = false;
            for (int poll = 0; poll < State_Polls && !waits; ++poll) {
                Word state = 0;
                // A failed reading counts as "not waiting yet" and the poll goes on. The loop
                // leaves without a last sleep once the state is seen.
                waits = Kernel_Call(Kernel_Caps::Process_State, {three}, &state) &&
                        state == Waiting_In_A_Call;
                if (!waits)
                    Sleep(State_Poll_Wait);
            }
            test.Check("probe 3's call to probe 1 waits", waits);
        }
        test.Check("swap probes 1 and 2", Kernel_Call(Kernel_Caps::Swap_Processes, {one, two}));
        // Runs even when probe 3 could not be launched, because the reads below go through caps to
        // probe 1 and need its calls released.
        test.Check("release the calls", Kernel_Call(Kernel_Caps::Release_Calls, {one}));
        test.Check("a cap to probe 1 reaches probe 2", Read_Probe(one).Is("2"));
        test.Check("a cap derived from one reaches probe 2", Read_Probe(derived).Is("2"));
        // Probe 3 passes on what its own call was answered: "1" would mean that the held call
        // still went to the old process.
        if (three != 0)
            test.Check("probe 3's waiting call was answered by probe 2", Read_Probe(three).Is("2"));
        test.Check("a cap to probe 2 is refused", Read_Probe(two).Failed);
        SC::Delete_Cap(derived);
        SC::Delete_Cap(three);
        passed = test.Passed();
    }
    SC::Delete_Cap(one);
    SC::Delete_Cap(two);
    SC::Delete_Cap(ystrel);
    Self_Tests::Destroy_Bank(bank);
    return passed;
}

// Puts a probe in a bank below the old process bank, swaps the owners of the old and new banks and
// then destroys the old one. The probe must go on answering, since its sub-bank and the charges
// for it now belong to the new bank.
bool Hand_Over_Test(Cap find, Cap process_banks) {
    Checks test("hand over test: ");
    const Cap ystrel = Self_Tests::Find_Through(find, "Ystrel");
    const Cap bank = Self_Tests::Create_Test_Bank(Probe_Bank_Limit, Probe_Bank_Size);
    if (ystrel == 0 || bank == 0 || process_banks == 0) {
        SC::Delete_Cap(ystrel);
        Self_Tests::Destroy_Bank(bank);
        return false;
    }
    Banks_Client::Process_Banks_Client banks{};
    Banks_Client::Initialize(banks, process_banks);
    // Makes a process bank for the id below the test bank and keeps only its bank cap. Both are
    // children of the same bank, so moving charges between them must not change the totals above.
    auto make = [&](std::uint64_t id) {
        const auto made = Banks_Client::Make(banks, bank, id);
        const bool ok = !Banks_Client::Last_Call_Failed() && made.Bank != 0;
        SC::Delete_Cap(made.Regions);
        if (!ok)
            return SC::Delete_Cap(made.Bank), Cap{0};
        return made.Bank;
    };
    const Cap old_bank = make(Old_Bank_Id);
    const Cap new_bank = make(New_Bank_Id);
    Cap sub_bank = 0;
    Cap probe = 0;
    bool passed = false;
    if (old_bank == 0 || new_bank == 0) {
        test.Check("make the two process banks", false);
    } else {
        sub_bank = Child_Of(old_bank, Probe_Bank_Limit, Probe_Bank_Size);
        probe = Launch_Probe(ystrel, sub_bank, 4, 0);
        if (probe == 0) {
            test.Check("launch a probe below the old bank", false);
        } else {
            test.Check("the probe answers", Read_Probe(probe).Is("4"));
            // All four readings are taken after the probe's first answer, and the probe is not
            // called again until the comparisons are done, so no call from init changes its
            // storage in between.
            const auto old_before = Charges_Of(old_bank);
            const auto new_before = Charges_Of(new_bank);
            const auto sub_before = Charges_Of(sub_bank);
            const auto test_before = Charges_Of(bank);
            // The old bank's pages include those of the sub-bank, so it must have at least as
            // many. The new bank must have fewer, or the move checked below could not be seen.
            test.Check("the probe's storage is charged to the old bank",
                       old_before[0] != 0 && old_before[0] >= sub_before[0] &&
                           new_before[0] < old_before[0]);
            const std::uint64_t old_token = Token_Of(old_bank);
            const std::uint64_t new_token = Token_Of(new_bank);
            Banks_Client::Swap(banks, Old_Bank_Id, New_Bank_Id);
            const bool swapped = !Banks_Client::Last_Call_Failed();
            // A token belongs to the bank and not to the id. After the swap the new id must
            // therefore lead to the old token, and the old id to the new one.
            test.Check("the owners are swapped", swapped && old_token != 0 && new_token != 0 &&
                                                     Token_Under(banks, New_Bank_Id) == old_token &&
                                                     Token_Under(banks, Old_Bank_Id) == new_token);
            test.Check("the sub-bank keeps its charges", Charges_Of(sub_bank) == sub_before);
            // The caps still name the same banks as before. If the old bank had 10 pages and the
            // new one 1, the new one must now show 10, with regions and banks equal to the old
            // bank's as well.
            test.Check("its charges moved to the new bank", Charges_Of(new_bank) == old_before);
            test.Check("the bank above them is unchanged", Charges_Of(bank) == test_before);
            // The new id names the old bank since the swap, so this destroys the old one. The
            // sub-bank with the probe is no longer below it.
            Banks_Client::Destroy(banks, New_Bank_Id);
            test.Check("the old bank is gone",
                       !Banks_Client::Last_Call_Failed() && Token_Under(banks, New_Bank_Id) == 0);
            test.Check("the probe still answers", Read_Probe(probe).Is("4"));
            passed = test.Passed();
        }
    }
    SC::Delete_Cap(probe);
    SC::Delete_Cap(sub_bank);
    SC::Delete_Cap(old_bank);
    SC::Delete_Cap(new_bank);
    banks.Interface = 0; // the store's Process_Banks stays init's
    Banks_Client::Close(banks);
    SC::Delete_Cap(ystrel);
    Self_Tests::Destroy_Bank(bank);
    return passed;
}

// Runs the same program twice in each pass: a filler with 20480 pages, and a caller with 0 pages
// that gets the filler's first result as its target. The first pass has checkpoints, the second
// none, and the caller's second result tells how it went.
bool Page_Test(Cap find, Cap checkpoint) {
    Checks test("page test: ");
    const Cap lurret = Self_Tests::Find_Through(find, "Lurret");
    if (lurret == 0 || checkpoint == 0) {
        SC::Delete_Cap(lurret);
        return false;
    }
    constexpr std::array<std::string_view, 2> Texts{
        "fill 80 MiB, checkpointing as it goes, and read it and the pinned buffer back",
        "fill 80 MiB with no checkpoints, and read it and the pinned buffer back"};
    bool passed = true;
    for (int pass = 0; pass < 2; ++pass) {
        const bool checkpoints = pass == 0;
        // A new bank for each pass, destroyed at its end, so the 80 MiB of the first pass are not
        // held while the second one runs.
        const Cap bank = Self_Tests::Create_Test_Bank(Page_Bank_Limit, Probe_Bank_Size);
        if (bank == 0) {
            // Check stands on the left so that its line is written even when an earlier pass has
            // failed; the other order would skip the call.
            passed = test.Check("make a bank", false) && passed;
            continue;
        }
        auto launch = [&](Word pages, Cap checkpoint_cap, Cap target) {
            const std::array caps{
                Self_Tests::Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                Self_Tests::Cap_Role{"Streams.Standard_Output", Default_Stream()},
                Self_Tests::Cap_Role{"Checkpoint", checkpoint_cap},
                Self_Tests::Cap_Role{"Target", target}};
            const std::array words{Self_Tests::Word_Role{"Pages", pages}};
            return Self_Tests::Send_Launch(Self_Tests::Create_Launch(lurret, bank), caps, words, 2);
        };
        const Self_Tests::Launched filler = launch(Filler_Pages, checkpoints ? checkpoint : 0, 0);
        Self_Tests::Launched caller{};
        // The caller needs a cap that only a launched filler gives, so it is not tried when the
        // filler fails.
        if (filler.Ok)
            caller = launch(0, 0, filler.Results[0]);
        if (!filler.Ok || !caller.Ok) {
            passed = test.Check("launch the filler and the caller", false) && passed;
        } else {
            // Asked for after both launches and before the caller's result is read. A reply counts
            // only when it did not fail, carries words and has 1 in the first; a reply without
            // words would leave nothing to judge.
            if (checkpoints) {
                Invocation_Record record;
                SC::Initialize_Send(record, checkpoint);
                SC::Receive_Words(record, 1);
                SC::Invoke_Capability(record);
                test.Check("checkpoint the caller's buffer",
                           !Vorn::Invocation::Failed(record) &&
                               Vorn::Invocation::Has_Flag(
                                   record, Vorn::Invocation::Invocation_Flag::SEND_WORDS) &&
                               SC::Get_Word_32(record, 0) == 1);
            }
            test.Check(Texts[static_cast<std::size_t>(pass)],
                       Read_Probe(caller.Results[1]).Is("passed"));
        }
        Self_Tests::Delete_Results(filler);
        Self_Tests::Delete_Results(caller);
        Self_Tests::Destroy_Bank(bank);
    }
    SC::Delete_Cap(lurret);
    return passed && test.Passed();
}

bool Observer_Sources_Test(Cap memory_observer, Cap store_observer) {
    Checks test("observer sources test: ");
    // Both checks are made before the function leaves, so a missing observer does not hide whether
    // the other one is there.
    const bool have_memory = test.Check("mem has a Memory_Observer", memory_observer != 0);
    const bool have_store = test.Check("the store has a Store_Observer", store_observer != 0);
    if (!have_memory || !have_store)
        return false;
    Memory_Client::Memory_Observer_Client memory{};
    Memory_Client::Initialize(memory, memory_observer);
    Store_Client::Store_Observer_Client store{};
    Store_Client::Initialize(store, store_observer);

    // Only the first piece of the table is looked at, so the sums below cover at most 64
    // processes. That is enough to show that the sources answer with real numbers.
    const bool read = Kernel_Tests::Read_Process_Table(0, table);
    test.Check("the process table is read", read && table.Count >= 1);
    std::uint64_t pages = 0;
    std::uint64_t faults = 0;
    std::size_t banked = 0;
    std::size_t without_parent = 0;
    for (std::size_t i = 0; read && i < table.Count; ++i) {
        const Kernel_Tests::Process_Record& record = table.Records[i];
        const std::uint64_t mapped = Memory_Client::Pages(memory, record.Object_Id);
        // A process the memory observer refuses is left out of the sum and does not fail the test.
        // The check further down only asks that the sum is not 0.
        if (!Memory_Client::Last_Call_Failed())
            pages += mapped;
        faults += record.Page_Faults;
        const auto bank = Store_Client::Bank_Of(store, record.Object_Id);
        // A process without a bank is allowed. Only those that have one are counted, and each of
        // them must have a parent bank.
        if (!Store_Client::Last_Call_Failed() && bank.Found) {
            ++banked;
            if (!bank.Has_Parent)
                ++without_parent;
        }
    }
    test.Check("processes have pages mapped", pages != 0);
    test.Check("processes have taken page faults", faults != 0);
    test.Check("some process has a bank", banked != 0);
    // Needs read as well: with no table the loop does not run, and a count of 0 would pass by
    // itself.
    test.Check("every process bank has a parent", read && without_parent == 0);
    // Object id 0 must give a good reply of zero pages, not an error.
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
    // The process counts are asked for between two readings of the times, which gives the second
    // reading a chance to be later. Equal values pass too, since all three calls may fall within
    // one tick.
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
    // More than 2 means at least three processes.
    test.Check("there are processes", counts_read && counts.Processes > 2);
    test.Check("no more are ready than there are", counts_read && counts.Ready <= counts.Processes);
    // The server that answers is itself running while it counts, so a ready count of 0 would be
    // wrong.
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
    // Cleared last, when all the calls through this client are done.
    client.Interface = 0; // observe's statistics cap stays init's
    Statistics_Client::Close(client);
    return test.Passed();
}

// Uses two test banks: c holds one probe, d stays empty. Observers of the root, of c and of d must
// each see just what is in their scope, and tokens that name no bank must be refused.
bool Observer_Test(Cap find, Cap bank_interface, Cap observing_cap) {
    Checks test("observer test: ");
    const Cap ystrel = Self_Tests::Find_Through(find, "Ystrel");
    const Cap c = Self_Tests::Create_Test_Bank(Probe_Bank_Limit, Probe_Bank_Size);
    Cap d = Self_Tests::Create_Test_Bank(Probe_Bank_Limit, Probe_Bank_Size);
    if (!test.Check("observe gives Observing, and there are test banks",
                    observing_cap != 0 && bank_interface != 0 && ystrel != 0 && c != 0 && d != 0)) {
        SC::Delete_Cap(ystrel);
        Self_Tests::Destroy_Bank(c);
        Self_Tests::Destroy_Bank(d);
        return false;
    }
    Observing_Client::Observing_Client observing{};
    Observing_Client::Initialize(observing, observing_cap);
    Root_Client::Store_Client store{};
    Root_Client::Initialize(store, bank_interface);
    const auto root = Root_Client::Get_Bank(store);
    // Failure gives 0 here, which Token_Of and Observer_Of's callers turn into failed checks
    // further down, so the test goes on and reports the rest.
    const Cap root_bank = Root_Client::Last_Call_Failed() ? 0 : root.Bank;
    SC::Delete_Cap(root.Regions);
    store.Interface = 0;
    Root_Client::Close(store);

    const Cap probe = Launch_Probe(ystrel, c, 1, 0);
    test.Check("launch a probe in a test bank", probe != 0);
    const std::uint64_t c_token = Token_Of(c);
    const std::uint64_t d_token = Token_Of(d);
    const std::uint64_t root_token = Token_Of(root_bank);
    test.Check("a bank has a token", c_token != 0);
    test.Check("a bank's token stays the same", c_token != 0 && Token_Of(c) == c_token);
    // Compared in all three pairs, because equal tokens would let an observer be made for the
    // wrong bank.
    test.Check("each bank has its own token",
               c_token != d_token && c_token != root_token && d_token != root_token);

    const Cap root_observer = Observer_Of(observing, root_token);
    test.Check("the root bank's token gives an observer", root_observer != 0);
    const Step first = Next_Of(root_observer, 0);
    test.Check("the root's observer starts at idle", !first.Failed && first.Next == Idle);
    // A walk that ends at once counts 0 steps; otherwise idle is step 1 and the loop goes on from
    // it.
    bool ended = first.Failed || first.Next == 0;
    int steps = ended ? 0 : 1;
    // With idle and three more processes the steps go 1, 2, 3, 4, and the empty answer makes 5,
    // which is over Beyond_Idle. With two more it ends at 4 and fails. The limit of 97 stops a
    // long walk, and being stopped there also passes.
    for (std::uint64_t at = first.Next; !ended && steps < Walk_Steps; ++steps) {
        const Step next = Next_Of(root_observer, at);
        // Has to end the loop: going on with process 0 would start the walk again from the first
        // process.
        ended = next.Failed || next.Next == 0;
        at = next.Next;
    }
    test.Check("the root's observer sees more than idle",
               root_observer != 0 && (!ended || steps > Beyond_Idle));

    const Cap c_observer = Observer_Of(observing, c_token);
    test.Check("a test bank's token gives an observer", c_observer != 0);
    const Step seen = Next_Of(c_observer, 0);
    const bool sees = !seen.Failed && seen.Next != 0;
    test.Check("the test bank's observer sees the probe", sees);
    // The step after the probe must be a good reply with 0. The default Step stands in when the
    // probe was not seen, and it counts as failed.
    const Step after = sees ? Next_Of(c_observer, seen.Next) : Step{};
    test.Check("and nothing else", sees && !after.Failed && after.Next == 0);
    bool named = false;
    bool stated = false;
    bool idle_refused = false;
    if (c_observer != 0) {
        Observer_Client::Observer_Client client{};
        Observer_Client::Initialize(client, c_observer);
        if (sees) {
            // The last-call state is read right after each call, before the next call replaces it.
            const std::string name = Observer_Client::Process_Name(client, seen.Next);
            named = !Observer_Client::Last_Call_Failed() && !name.empty();
            const auto state = Observer_Client::Get_State(client, seen.Next);
            stated = !Observer_Client::Last_Call_Failed() && state.State >= 1 && state.State <= 7;
        }
        // The state itself is thrown away; only the refusal matters. Idle is a real process, so
        // this shows that the limit comes from the observer's scope and not from an unknown id.
        Observer_Client::Get_State(client, Idle);
        idle_refused = Observer_Client::Last_Call_Failed();
        client.Interface = 0;
        Observer_Client::Close(client);
    }
    test.Check("the probe has a name", named);
    test.Check("the probe has a state", stated);
    test.Check("idle, outside the scope, is refused", c_observer != 0 && idle_refused);

    const Cap d_observer = Observer_Of(observing, d_token);
    // An empty scope is a good reply with 0, which is told apart from a refused call by Failed.
    const Step empty = Next_Of(d_observer, 0);
    test.Check("the empty bank's observer sees nothing",
               d_observer != 0 && !empty.Failed && empty.Next == 0);

    // Released only now, after the last check that needs a working observer of c.
    Release_Observer(c_observer);
    test.Check("a released observer is refused", c_observer != 0 && Next_Of(c_observer, 0).Failed);
    SC::Delete_Cap(c_observer);
    const Cap made_up = Observer_Of(observing, c_token + 1);
    test.Check("a made-up token is refused", made_up == 0);
    // Does nothing in the expected case, where the cap is 0. It cleans up only when a token was
    // accepted that should not have been.
    Release_Observer(made_up);
    SC::Delete_Cap(made_up);
    // Destroyed after its observer has been checked. The token read earlier is kept, so the next
    // call can show that it no longer leads to a bank.
    Self_Tests::Destroy_Bank(d);
    d = 0;
    const Cap destroyed = Observer_Of(observing, d_token);
    test.Check("a destroyed bank's token is refused", destroyed == 0);
    Release_Observer(destroyed);
    SC::Delete_Cap(destroyed);

    Release_Observer(root_observer);
    SC::Delete_Cap(root_observer);
    Release_Observer(d_observer);
    SC::Delete_Cap(d_observer);
    SC::Delete_Cap(probe);
    // This drops init's cap to the root bank only; unlike the test banks, the root bank is not
    // destroyed.
    SC::Delete_Cap(root_bank);
    observing.Interface = 0;
    Observing_Client::Close(observing);
    SC::Delete_Cap(ystrel);
    // Comes last because the probe runs in this bank.
    Self_Tests::Destroy_Bank(c);
    return test.Passed();
}

} // namespace Vorn::Init::Probe_Tests
