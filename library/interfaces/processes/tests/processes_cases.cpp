// The processes family's clients against the processes test server (processes_server.cpp),
// and the client's own process object, cap 1, as the host kernel serves it.
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/processes/heap_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/processes/restorable_client.hpp"
#include "library/interfaces/processes/saveable_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace P = Vorn::Interfaces::Processes;
using P::Heap::Client::Heap_Client;
using P::Launch::Client::Launch_Client;
using P::Process::Client::Process_Client;
using P::Process_Control::Client::Process_Control_Client;
using P::Replaceable::Client::Replaceable_Client;
using P::Replacement::Client::Replacement_Client;
using P::Replacer::Client::Replacer_Client;
using P::Restorable::Client::Restorable_Client;
using P::Saveable::Client::Saveable_Client;
using Vorn::Interfaces::Caps::Cap::Client::Cap_Client;
using Vorn::Interfaces::Storage::Bank::Client::Bank_Client;
using Vorn::Interfaces::Storage::Region::Client::Region_Client;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// The numbers Object_Cap takes, which have to agree with the numbering of the test server.
constexpr int Process_Object = 0;
constexpr int Launcher_Object = 1;
constexpr int Replacer_Object = 2;
constexpr int Replaceable_Object = 3;
constexpr int Heap_Object = 4;
constexpr int Odd_Replacement_Object = 5;
constexpr int Odd_Launcher_Object = 6;
constexpr int Restorable_Object = 7;

} // namespace

VORN_CLIENT_CASE(process_opens_in_three_pages_and_keeps_its_segments) {
    Process_Client process(Object_Cap(Process_Object));
    // The log is first taken after this call, so it holds both the opening of the client and the
    // call itself.
    process.Add_Nonpersistent_Segment(0xD0000, 0xD0004, 3);
    const auto log = Take_Log();
    const auto opening = Calls_On(log, P::Process::Process_Interface);
    VORN_CHECK_EQ(opening.size(), 3u);
    // The size is tested again before indexing, so that a wrong count shows as a failed check and
    // not as a read past the end. The other cases do the same.
    if (opening.size() == 3) {
        // The second word is the start and the third the number asked for: 0, 4 and 8, four at a
        // time, so 12 entries in all.
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 4}));
        VORN_CHECK_EQ(opening[2].Sent_Words(), (std::vector<Word>{0, 8, 4}));
    }
    const auto added = Calls_On(log, P::Process::Add_Nonpersistent_Segment_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(added, 0xD0000, 0xD0004, 3);

    // A segment of a region from the process's own bank: the region's Region_Access cap goes.
    Bank_Client bank = process.Bank();
    // The region is 4 times 4096 bytes, and the segment below spans 4 as well, from 0xC0000 to
    // 0xC0004.
    Region_Client region = bank.Reserve_Storage(4 * 4096);
    Take_Log();
    process.Add_Segment(0xC0000, 0xC0004, region, 0, 67);
    const auto segment_log = Take_Log();
    const auto asked = Calls_On(segment_log, Vorn::Interfaces::Storage::Region::Region_Interface);
    VORN_CHECK_ONE_CALL_SENT(asked, 1);
    const auto segment = Calls_On(segment_log, P::Process::Add_Segment_Endpoint);
    VORN_CHECK_EQ(segment.size(), 1u);
    if (segment.size() == 1) {
        // The region is not among the words; it travels as the call's only cap.
        VORN_CHECK_EQ(segment[0].Sent_Words(), (std::vector<Word>{0xC0000, 0xC0004, 0, 67}));
        VORN_CHECK_EQ(segment[0].Cap_Count, 1);
        VORN_CHECK(segment[0].Cap_Present[0]);
    }
    // Overlapping segments are refused; a removed one makes room again.
    VORN_CHECK_INVOCATION_ERROR(process.Add_Private_Segment(0xC0002, 0xC0008, region, 65),
                                "Processes.Process.Add_Private_Segment");
    // The segment is named by its start. Once it is gone, the range from 0xC0002 to 0xC0008 that
    // was just refused can be added.
    process.Remove_Segment(0xC0000);
    process.Add_Private_Segment(0xC0002, 0xC0008, region, 65);
    // Refused because no segment starts at 0xC0000 any more; the one now there starts at 0xC0002.
    VORN_CHECK_INVOCATION_ERROR(process.Remove_Segment(0xC0000),
                                "Processes.Process.Remove_Segment");
    // Lies inside the segment from 0xD0000 to 0xD0004 that was added at the top of this case and
    // is still in place.
    VORN_CHECK_INVOCATION_ERROR(process.Add_Nonpersistent_Segment(0xD0001, 0xD0002, 3),
                                "Processes.Process.Add_Nonpersistent_Segment");
    region.Release_And_Close();
    bank.Close();
    process.Close();
}

VORN_CLIENT_CASE(process_publishes_and_its_control_sees_it) {
    Process_Client process(Object_Cap(Process_Object));
    // A process that has published nothing answers with cap 0.
    VORN_CHECK_EQ(process.Published_Interface(), 0u);
    process.Publish_Interface(Object_Cap(Heap_Object));
    // The published cap is checked by use: opened as a heap, it must answer with the bound of the
    // heap object, 16.
    Heap_Client published(process.Published_Interface());
    VORN_CHECK_EQ(published.Current_Bound(), 16u);
    published.Close();

    Process_Control_Client control = process.Control_Cap();
    // A client made from a reply is not opened until its first call, which is the
    // Published_Interface call below.
    VORN_CHECK(!control.Is_Open());
    Heap_Client seen(control.Published_Interface());
    VORN_CHECK_EQ(seen.Current_Bound(), 16u);
    seen.Close();
    const std::uint64_t id = process.Get_Object_Id();
    // The id needs more than 32 bits, so a client that kept only the low half of the reply would
    // fail here.
    VORN_CHECK(id > 0xFFFF'FFFFu);
    VORN_CHECK_EQ(control.Get_Object_Id(), id);

    // The ancestors by their indexes: Process 1 Segment, 2 Server, 3 Cap; Process_Control
    // 1 Server, 2 Cap.
    Take_Log();
    VORN_CHECK(process.Segment_Cap() != 0);
    VORN_CHECK(process.Server_Cap() != 0);
    VORN_CHECK(process.Cap_Cap() != 0);
    VORN_CHECK(control.Server_Cap() != 0);
    VORN_CHECK(control.Cap_Cap() != 0);
    const auto log = Take_Log();
    // Opening a client calls this same endpoint. Both clients have been opened and the log emptied
    // by now, so only the ancestor requests are counted.
    const auto of_process = Calls_On(log, P::Process::Process_Interface);
    const auto of_control = Calls_On(log, P::Process_Control::Process_Control_Interface);
    VORN_CHECK_EQ(of_process.size(), 3u);
    VORN_CHECK_EQ(of_control.size(), 2u);
    if (of_process.size() == 3 && of_control.size() == 2) {
        // Only the last request of each client is compared, the one for Cap: index 3 for the
        // process and 2 for its control.
        VORN_CHECK_EQ(of_process[2].Sent_Words(), std::vector<Word>{3});
        VORN_CHECK_EQ(of_control[1].Sent_Words(), std::vector<Word>{2});
    }

    // The Cap view of the process is the same process.
    Cap_Client as_cap(process.Cap_Cap());
    VORN_CHECK_EQ(as_cap.Get_Object_Id(), id);
    as_cap.Initialize(0); // the cap is the process client's

    // Control and process client name the same process, so destroying it through one makes later
    // calls through either fail, a second Destroy included.
    control.Destroy();
    VORN_CHECK_INVOCATION_ERROR(control.Destroy(), "Processes.Process_Control.Destroy");
    VORN_CHECK_INVOCATION_ERROR(process.Destroy(), "Processes.Process.Destroy");
    VORN_CHECK_INVOCATION_ERROR(process.Heap_Interface(), "Processes.Process.Heap_Interface");
    control.Close();
    process.Close();
}

VORN_CLIENT_CASE(exit_status_is_checked_before_sending_and_ends_the_process) {
    Process_Client process(Object_Cap(Process_Object));
    Heap_Client heap = process.Heap_Interface();
    VORN_CHECK_EQ(heap.Current_Bound(), 16u);
    Take_Log();
    // The client itself rejects -1. The empty log on the next line proves that no call went out,
    // which is why the log is emptied just before.
    VORN_CHECK_RAISES(process.Exit_Process(-1), Vorn::Range_Error);
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    process.Exit_Process(3);
    const auto exits = Calls_On(Take_Log(), P::Process::Exit_Process_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(exits, 3);
    // After the exit the process object refuses further operations, even another exit with a valid
    // status.
    VORN_CHECK_INVOCATION_ERROR(process.Exit_Process(0), "Processes.Process.Exit_Process");
    VORN_CHECK_INVOCATION_ERROR(process.Bank(), "Processes.Process.Bank");
    heap.Close();
    process.Close();
}

VORN_CLIENT_CASE(heap_bound_moves_within_its_limit) {
    Heap_Client heap(Object_Cap(Heap_Object));
    VORN_CHECK_EQ(heap.Current_Bound(), 16u);
    heap.Request_New_Bound(40);
    VORN_CHECK_EQ(heap.Current_Bound(), 40u);
    // A refused request leaves the bound as it was, at 40.
    VORN_CHECK_INVOCATION_ERROR(heap.Request_New_Bound(5000), "Processes.Heap.Request_New_Bound");
    VORN_CHECK_EQ(heap.Current_Bound(), 40u);
    const auto requests = Calls_On(Take_Log(), P::Heap::Request_New_Bound_Endpoint);
    // Both requests are in the log, the refused one too, so the limit is enforced by the server
    // and not by the client.
    VORN_CHECK_EQ(requests.size(), 2u);
    if (requests.size() == 2)
        VORN_CHECK_EQ(requests[0].Sent_Words(), std::vector<Word>{40});
    heap.Close();
    // A client can be made from cap 0. The failure comes with its first call and names Open, not
    // the operation that was asked for.
    Heap_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Current_Bound(), "Processes.Heap.Open");
}

VORN_CLIENT_CASE(launcher_makes_processes_charged_to_a_bank) {
    Launch_Client launcher(Object_Cap(Launcher_Object));
    VORN_CHECK_EQ(launcher.Metadata(), "test-command: makes fake processes");
    // The process serves here only as the source of a bank to charge.
    Process_Client process(Object_Cap(Process_Object));
    Bank_Client bank = process.Bank();
    Take_Log();
    Process_Control_Client first = launcher.Launch(bank.Bank_Cap());
    const auto launch = Calls_On(Take_Log(), P::Launch::Launch_Endpoint);
    VORN_CHECK_EQ(launch.size(), 1u);
    if (launch.size() == 1) {
        // The bank's cap is all that a launch sends; there are no words.
        VORN_CHECK_EQ(launch[0].Cap_Count, 1);
        VORN_CHECK_EQ(launch[0].Word_Count, 0);
    }
    VORN_CHECK(!first.Is_Open());
    const std::uint64_t first_id = first.Get_Object_Id();
    Cap_Client launch_cap(launcher.Launch_Command(bank.Bank_Cap()));
    // Launch_Command makes a second process and returns a bare cap instead of a client. Its id
    // follows the first one's directly, so no other process was made in between.
    VORN_CHECK_EQ(launch_cap.Get_Object_Id(), first_id + 1);
    VORN_CHECK_INVOCATION_ERROR(launcher.Launch(0), "Processes.Launch.Launch");
    VORN_CHECK_INVOCATION_ERROR(launcher.Launch_Command(0), "Processes.Launch.Launch_Command");
    first.Destroy();
    launch_cap.Close();
    first.Close();
    bank.Close();
    process.Close();
    launcher.Close();
}

VORN_CLIENT_CASE(replacement_is_ready_once_allowed_and_commits_once) {
    Replacer_Client replacer(Object_Cap(Replacer_Object));
    Replacement_Client replacement = replacer.Replace_Process(Object_Cap(Process_Object));
    VORN_CHECK(!replacement.Is_Open());
    VORN_CHECK(!replacement.Ready());
    const auto opening = Calls_On(Take_Log(), P::Replacement::Replacement_Interface);
    // Five entries are fetched here, as a page of four and then a page of one: the last request
    // asks for the remainder only.
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 1}));
    }
    // Committing too early is no error: the answer is false and the replacement can still be
    // committed later.
    VORN_CHECK(!replacement.Commit());
    Bank_Client bank = replacement.Bank();
    // The bank's limit lies between 8 and 9 times 4096 bytes. The larger request comes first,
    // while the bank is still unused, so its size alone is the reason for the refusal.
    VORN_CHECK_INVOCATION_ERROR(bank.Reserve_Storage(9 * 4096), "Storage.Bank.Reserve_Storage");
    Region_Client region = bank.Reserve_Storage(8 * 4096);
    // Cap 0 does not count as permission; Ready turns true only after the Allow with a real cap.
    VORN_CHECK_INVOCATION_ERROR(replacement.Allow(0), "Processes.Replacement.Allow");
    replacement.Allow(Object_Cap(Heap_Object));
    VORN_CHECK(replacement.Ready());
    VORN_CHECK(replacement.Commit());
    // The same call that just succeeded now answers false, as a replacement commits once.
    VORN_CHECK(!replacement.Commit());
    replacement.Release_And_Close();
    // The log was last taken after the opening, so this counts the releases since then: exactly
    // one.
    VORN_CHECK_EQ(Calls_On(Take_Log(), P::Replacement::Release_Endpoint).size(), 1u);
    VORN_CHECK_INVOCATION_ERROR(replacer.Replace_Process(0), "Processes.Replacer.Replace_Process");
    region.Close();
    bank.Close();
    replacer.Close();
}

VORN_CLIENT_CASE(replaceable_hands_over_its_state_and_caps) {
    Replaceable_Client server(Object_Cap(Replaceable_Object));
    auto state = server.State();
    std::array<std::uint8_t, 64> bytes{};
    // The text has 31 characters, so it fits the 64 bytes in one read, and the string is built
    // from the returned count and not from the whole array.
    const std::uint64_t count = state.Read(bytes);
    VORN_CHECK_EQ(
        std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(count)),
        "state of the replaceable server");
    state.Release_And_Close();
    auto caps = server.Caps();
    VORN_CHECK_EQ(caps.Length(), 2);
    // The set counts from 1: the heap is cap 1 and the launcher cap 2. Each is checked by opening
    // it and asking for a known value.
    Heap_Client heap(caps.Get_Cap(1));
    VORN_CHECK_EQ(heap.Current_Bound(), 16u);
    Launch_Client launcher(caps.Get_Cap(2));
    VORN_CHECK_EQ(launcher.Metadata(), "test-command: makes fake processes");
    auto replies = server.Replies();
    // With no replies waiting the server still hands over a set, an empty one, which has to be
    // released like any other.
    VORN_CHECK_EQ(replies.Length(), 0);
    replies.Release_And_Close();
    caps.Release_And_Close();
    // The Saveable ancestor, word 1.
    Take_Log();
    VORN_CHECK(server.Saveable_Cap() != 0);
    const auto asked = Calls_On(Take_Log(), P::Replaceable::Replaceable_Interface);
    VORN_CHECK_ONE_CALL_SENT(asked, 1);
    // The Saveable view reads the same state, under its own messages.
    Saveable_Client saver(server.Saveable_Cap());
    auto again = saver.State();
    // The same count again shows that State gives a new reader from the beginning, since the first
    // reader had already taken the whole text.
    VORN_CHECK_EQ(again.Read(bytes), count);
    again.Release_And_Close();
    saver.Initialize(0); // the cap is the replaceable client's
    heap.Close();
    launcher.Close();
    server.Close();
    Saveable_Client none(0);
    // The error names Saveable, the interface of this client, though the same operation is reached
    // through Replaceable as well.
    VORN_CHECK_INVOCATION_ERROR(none.State(), "Processes.Saveable.Open");
}

VORN_CLIENT_CASE(restorable_takes_the_notice_as_a_call) {
    Restorable_Client restorable(Object_Cap(Restorable_Object));
    restorable.Restored();
    restorable.Restored();
    // Taken before the third notice, so only the two accepted ones are counted.
    const auto notices = Calls_On(Take_Log(), P::Restorable::Restored_Endpoint);
    VORN_CHECK_EQ(notices.size(), 2u);
    if (notices.size() == 2) {
        // The reply cap marks the notice as a call that waits for its answer. That is how the
        // refusal of the third notice below can reach the client.
        VORN_CHECK(notices[0].Has_Reply_Cap);
        VORN_CHECK_EQ(notices[0].Word_Count, 0);
    }
    VORN_CHECK_INVOCATION_ERROR(restorable.Restored(), "Processes.Restorable.Restored");
    restorable.Close();
}

VORN_CLIENT_CASE(missing_words_caps_and_bytes) {
    Replacement_Client odd(Object_Cap(Odd_Replacement_Object));
    VORN_CHECK(odd.Ready());
    VORN_CHECK(!odd.Commit());
    Bank_Client bank = odd.Bank();
    // A reply without its cap is not an error at once: the client comes back holding 0, and its
    // first real call fails while opening.
    VORN_CHECK_EQ(bank.Get_Interface(), 0u);
    VORN_CHECK_INVOCATION_ERROR(bank.Index(), "Storage.Bank.Open");
    odd.Close();
    Launch_Client launcher(Object_Cap(Odd_Launcher_Object));
    VORN_CHECK_EQ(launcher.Metadata(), "meta");
    // The launch itself succeeds; the missing cap shows only when the control client is first
    // used.
    Process_Control_Client none = launcher.Launch(Object_Cap(Heap_Object));
    VORN_CHECK_INVOCATION_ERROR(none.Get_Object_Id(), "Processes.Process_Control.Open");
    launcher.Close();
}

VORN_CLIENT_CASE(own_process_object_is_cap_1) {
    // Cap 1 is the host kernel's process object of this client: its method caps by index
    // (7 the heap) are what a Process_Client opens. It is not closed: cap 1 stays.
    Process_Client own(1);
    Heap_Client heap = own.Heap_Interface();
    const Word bound = heap.Current_Bound();
    // The bound counts units of 4096 bytes, so this asks for at least 262144 of them, or 1 GiB.
    VORN_CHECK(bound >= 0x4000'0000u / 4096);
    heap.Close();
    // Asked after the heap was closed, to show that the process object still answers.
    VORN_CHECK(own.Get_Object_Id() != 0);
}
