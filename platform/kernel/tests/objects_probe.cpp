// The objects probe (see objects_probe.manifest): each scenario drives the host kernel's banks,
// regions, segments and launchers through the generated clients, as a program of the system
// would. A check that fails raises, and its text becomes the launch call's failure.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/dependent_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "platform/kernel/tests/kernel_objects_probe_main.hpp"

namespace Vorn::Platform::Tests::Objects_Probe {

namespace {

namespace SC = System_Calls;
using Interfaces::Objects::Invocation_Error;
using Interfaces::Processes::Process::Client::Process_Client;
using Interfaces::Storage::Bank::Client::Bank_Client;
using Interfaces::Storage::Region::Client::Region_Client;
using Invocation::Cap;
using Invocation::Word;

constexpr std::uint32_t Page = 4096;
constexpr Word Shared_Page = 0xC'0000;
constexpr Word Unsaved_Page = 0xD'0000;
constexpr int Dependent_Signal = 11;
using Interfaces::Processes::Restorable::Restored_Endpoint;
using Interfaces::Processes::Signalled::Signal_Endpoint;

void Check(bool holds, const std::string& what) {
    if (!holds)
        throw std::runtime_error("objects_probe: " + what);
}

template <typename Action> void Refused(Action action, const std::string& what) {
    try {
        action();
    } catch (const Invocation_Error&) {
        return;
    }
    throw std::runtime_error("objects_probe: " + what + " was not refused");
}

std::uint8_t* At(Word page) {
    return reinterpret_cast<std::uint8_t*>(std::uintptr_t{page} * Page);
}

std::vector<std::uint8_t> Filled(std::uint8_t byte) {
    return std::vector<std::uint8_t>(Page, byte);
}

std::uint8_t First_Byte(Region_Client& region, std::uint64_t page) {
    std::vector<std::uint8_t> bytes(Page, 0xEE);
    region.Get(page, bytes);
    return bytes[0];
}

void Expect_Usage(Bank_Client& bank, std::uint64_t pages, Word regions, const std::string& what) {
    const auto usage = bank.Get_Usage();
    Check(usage.Count_1 == pages && usage.Count_2 == regions,
          what + ": usage " + std::to_string(usage.Count_1) + " pages and " +
              std::to_string(usage.Count_2) + " regions, not " + std::to_string(pages) + " and " +
              std::to_string(regions));
}

Cap New_Signal(Interfaces::Caps::Cap::Client::Cap_Client& create_signal) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, create_signal.Get_Interface());
    SC::Send_Word(record, Dependent_Signal);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    Check(!Invocation::Failed(record) && Invocation::Sent_Cap_Count(record) == 1,
          "the create-signal cap gave no signal cap");
    return record.Caps[0];
}

// What waits on the default queue, without waiting for it; the endpoint id, or 0.
Invocation::Endpoint_Id Take_Queued(Word& word_0) {
    static Cap receive = 0;
    if (receive == 0)
        receive = SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability());
    Invocation::Invocation_Record record;
    SC::Initialize_Receive(record, receive);
    Invocation::Clear_Flag(record, Invocation::Invocation_Flag::BLOCK);
    SC::Receive_Words(record, 8);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return 0;
    word_0 = SC::Get_Word_32(record, 0);
    return record.Endpoint();
}

// Sub-banks, limits and usage, counted in a bank of the test's own below the process's bank.
void Banks(Interfaces::Caps::Cap::Client::Cap_Client& create_signal) {
    Process_Client self(1);
    Bank_Client own = self.Bank();
    Bank_Client test = own.Create_Sub_Bank(0, 0);
    const auto z = Filled('Z');

    // A page limit of 2: the third page is refused, however it is asked for.
    Bank_Client limited = test.Create_Sub_Bank(2, 0);
    Region_Client region = limited.Reserve_Storage(3 * Page);
    const auto range = region.Get_Range();
    Check(range.Past_Last - range.First == 3, "a region of 3 pages has another range");
    Expect_Usage(limited, 0, 1, "a reservation charges no pages");
    region.Put(range.First, z);
    region.Put(range.First, z); // the same page again charges nothing
    region.Put(range.First + 1, z);
    Refused([&] { region.Put(range.First + 2, z); }, "a page over the limit");
    Expect_Usage(limited, 2, 1, "two pages written");
    Expect_Usage(test, 2, 1, "the bank above");
    const auto usage = limited.Get_Usage();
    Check(usage.Count_3 == 2 && usage.Count_4 == 0, "the limits read back wrong");
    Check(First_Byte(region, range.First) == 'Z', "a page put reads back otherwise");
    Check(First_Byte(region, range.First + 2) == 0, "a page never written is not zero");
    Refused([&] { First_Byte(region, range.Past_Last); }, "a Get past the region");
    Refused([&] { region.Put(range.First - 1, z); }, "a Put before the region");

    // A sub-region is a view of the same pages.
    Region_Client view = region.Create_Subregion(range.First + 1, range.First + 2, 0);
    Check(First_Byte(view, range.First + 1) == 'Z', "a sub-region shows other bytes");
    Refused([&] { region.Create_Subregion(range.First, range.Past_Last + 1, 0); },
            "a sub-region past the region");
    Refused([&] { region.Create_Subregion(range.First + 1, range.First + 1, 0); },
            "an empty sub-region");

    // A page of zeroes stores nothing: a written page given zeroes goes back to the bank, so the
    // refused page fits now; zeroes put in a page never written charge nothing at the limit.
    region.Put(range.First + 1, Filled(0));
    Expect_Usage(limited, 1, 1, "a page of zeroes over a written page");
    Check(First_Byte(view, range.First + 1) == 0, "a page of zeroes reads back otherwise");
    region.Put(range.First + 2, z);
    region.Put(range.First + 1, Filled(0));
    Expect_Usage(limited, 2, 1, "zeroes in a page never written, at the limit");
    Check(First_Byte(region, range.First + 2) == 'Z', "the page put after the zeroes is lost");

    // Bytes longer than a page fill the pages that follow; a Put whose pages do not all lie in
    // the region writes none of them.
    {
        alignas(16) static std::uint8_t big_buffer[4 * Page];
        SC::Use_Buffer(big_buffer, sizeof big_buffer);
        Region_Client multi = test.Reserve_Storage(3 * Page);
        const auto first = multi.Get_Range().First;
        std::vector<std::uint8_t> two_and_a_half(5 * Page / 2, 'M');
        two_and_a_half[Page] = 'N';
        multi.Put(first, two_and_a_half);
        Check(First_Byte(multi, first) == 'M' && First_Byte(multi, first + 1) == 'N' &&
                  First_Byte(multi, first + 2) == 'M',
              "a Put of two pages and a half reads back otherwise");
        Refused([&] { multi.Put(first + 1, std::vector<std::uint8_t>(3 * Page, 'X')); },
                "a Put of three pages from the region's second");
        Check(First_Byte(multi, first + 1) == 'N', "a refused Put of pages wrote some");
        multi.Release();
    }

    // Sizes: nothing, and more than a region can be.
    Refused([&] { test.Reserve_Storage(0); }, "a reservation of no bytes");
    Refused([&] { test.Reserve_Storage(std::uint64_t{1} << 40); }, "a reservation of 1 TiB");

    // A region limit of 2: the third reservation is refused.
    Bank_Client few = test.Create_Sub_Bank(0, 2);
    Region_Client one = few.Reserve_Storage(Page);
    Region_Client two = few.Reserve_Storage(Page);
    Refused([&] { few.Reserve_Storage(Page); }, "a region over the limit");
    Expect_Usage(few, 0, 2, "the region-limited bank");

    // A limit above binds the pages of the banks below.
    Bank_Client above = test.Create_Sub_Bank(1, 0);
    Bank_Client below = above.Create_Sub_Bank(0, 0);
    Region_Client deep = below.Reserve_Storage(2 * Page);
    const auto deep_range = deep.Get_Range();
    deep.Put(deep_range.First, z);
    Refused([&] { deep.Put(deep_range.First + 1, z); }, "a page over the limit above");
    Expect_Usage(test, 3, 4, "every bank below");
    above.Destroy();
    Expect_Usage(test, 2, 3, "after a bank and its sub-bank were destroyed");

    // A released region gives its pages and its count back at once, and stops working.
    Region_Client loose = test.Reserve_Storage(Page);
    loose.Put(loose.Get_Range().First, z);
    Expect_Usage(test, 3, 4, "a region of the bank itself");
    loose.Release();
    Expect_Usage(test, 2, 3, "after the release");
    Refused([&] { loose.Get_Range(); }, "a released region's Get_Range");

    // Dependents: destroying a bank tells its own, and signals them.
    const Cap signal = New_Signal(create_signal);
    auto dependent = limited.Add_Dependent(signal);
    auto other = few.Add_Dependent(New_Signal(create_signal));
    Check(!dependent.Destroyed() && !other.Destroyed(), "a new dependent says destroyed");
    const Word index = limited.Index();
    Check(index != few.Index() && index != test.Index(), "two banks share an index");
    limited.Destroy();
    Check(dependent.Destroyed(), "the destroyed bank's dependent does not say so");
    Check(!other.Destroyed(), "another bank's dependent says destroyed");
    Refused([&] { limited.Add_Dependent(signal); }, "a dependent of a destroyed bank");
    Refused([&] { region.Put(range.First, z); }, "a write to a region of a destroyed bank");
    Refused([&] { view.Get_Range(); }, "a sub-region of a destroyed bank");
    Expect_Usage(test, 0, 2, "after the limited bank was destroyed");
    Word bits = 0;
    Check(Take_Queued(bits) == Signal_Endpoint && bits == (Word{1} << Dependent_Signal),
          "the dependent's signal did not come");
    other.Release();
    Refused([&] { other.Destroyed(); }, "a released dependent's Destroyed");
}

Word Start_Peer(Interfaces::Processes::Launch::Client::Launch_Client& launcher, Bank_Client& bank,
                Region_Client& shared, Region_Client& mine) {
    Command_Line::Launch_Client::Launch_Request request;
    Command_Line::Launch_Client::Start(request, launcher.Launch_Command(bank.Bank_Cap()));
    Command_Line::Launch_Client::Add_Cap(request, "Caps.Create_Endpoint",
                                         SC::Create_Endpoint_Capability());
    Command_Line::Launch_Client::Add_Cap(request, "Storage.Shared_Region", shared.Region_Cap());
    Command_Line::Launch_Client::Add_Cap(request, "Storage.Private_Region", mine.Region_Cap());
    Command_Line::Launch_Client::Add_Natural(request, "Scenario", 3);
    Command_Line::Launch_Client::Launch(request);
    return static_cast<Word>(Command_Line::Launch_Client::Result_Natural(request, 1));
}

// Two processes map one region and see each other's writes; private memory stays private.
void Shared(Interfaces::Processes::Launch::Client::Launch_Client& launcher) {
    Process_Client self(1);
    Bank_Client own = self.Bank();
    Bank_Client test = own.Create_Sub_Bank(0, 0);
    Region_Client region = test.Reserve_Storage(2 * Page);
    const auto range = region.Get_Range();
    self.Add_Segment(Shared_Page, Shared_Page + 2, region, 0, 67);
    Expect_Usage(test, 2, 1, "a writable mapping commits its pages");
    std::memcpy(At(Shared_Page + 1), "gone", 5);
    region.Put(range.First + 1, Filled(0));
    Expect_Usage(test, 2, 1, "zeroes put in a mapped page");
    Check(At(Shared_Page + 1)[0] == 0, "the mapping does not show the zeroes put");
    std::memcpy(At(Shared_Page), "first", 6);
    Check(First_Byte(region, range.First) == 'f', "the region does not hold what was written");

    Region_Client mine = test.Reserve_Storage(Page);
    self.Add_Private_Segment(Shared_Page + 16, Shared_Page + 17, mine, 67);
    std::memcpy(At(Shared_Page + 16), "mine", 5);

    // Where a segment may not go.
    Refused([&] { self.Add_Segment(Shared_Page + 1, Shared_Page + 3, region, 0, 65); },
            "an overlapping segment");
    Refused([&] { self.Add_Segment(Shared_Page + 32, Shared_Page + 35, region, 0, 65); },
            "a segment longer than its region");
    Refused([&] { self.Add_Segment(Shared_Page + 32, Shared_Page + 33, region, 2, 65); },
            "a segment from past the region's pages");
    Refused([&] { self.Add_Segment(Shared_Page + 32, Shared_Page + 32, region, 0, 65); },
            "an empty segment");
    Refused([&] { self.Add_Segment(0x1000, 0x1001, region, 0, 65); },
            "a segment outside the shared window");
    Refused([&] { self.Add_Segment(Unsaved_Page, Unsaved_Page + 1, region, 0, 65); },
            "a region's segment in the unsaved window");
    Refused([&] { self.Add_Nonpersistent_Segment(Shared_Page + 40, Shared_Page + 41, 3); },
            "an unsaved segment in the shared window");
    Refused([&] { self.Remove_Segment(Shared_Page + 1); }, "removing where no segment starts");

    const Word seen = Start_Peer(launcher, test, region, mine);
    Check(seen == 1, "the peer did not see the first write");
    Check(std::memcmp(At(Shared_Page + 1), "second", 7) == 0, "the peer's write is not seen");
    self.Remove_Segment(Shared_Page);
    Check(First_Byte(region, range.First + 1) == 's', "the region lost the peer's write");
    // The window is free again.
    self.Add_Segment(Shared_Page, Shared_Page + 1, region, 1, 65);
    Check(At(Shared_Page)[0] == 's', "a mapping from page 1 shows other bytes");

    // Without the shared right a segment is a private copy of the region as it is now: neither
    // sees the other's later writes.
    self.Add_Segment(Shared_Page + 64, Shared_Page + 66, region, 0, 3);
    Check(std::memcmp(At(Shared_Page + 65), "second", 7) == 0,
          "a private copy lacks the region's bytes");
    std::memcpy(At(Shared_Page + 65), "copy", 5);
    Check(At(Shared_Page)[0] == 's' && First_Byte(region, range.First + 1) == 's',
          "a write to a private copy reached the region");
    region.Put(range.First, Filled('N'));
    Check(At(Shared_Page + 64)[0] == 'f', "a private copy sees a later write of the region");
    self.Remove_Segment(Shared_Page + 64);
}

// The peer of Shared: the same region at another place, and the other's private memory.
void Shared_Peer(Region_Client& shared, Region_Client& theirs) {
    Process_Client self(1);
    self.Add_Segment(Shared_Page + 256, Shared_Page + 258, shared, 0, 67);
    const bool seen = std::memcmp(At(Shared_Page + 256), "first", 6) == 0;
    std::memcpy(At(Shared_Page + 257), "second", 7);
    Refused([&] { self.Add_Segment(Shared_Page + 512, Shared_Page + 513, theirs, 0, 65); },
            "mapping another process's private memory");
    Refused([&] { self.Add_Segment(Shared_Page + 512, Shared_Page + 513, theirs, 0, 3); },
            "a private copy of another process's private memory");
    Refused([&] { self.Add_Private_Segment(Shared_Page + 512, Shared_Page + 514, shared, 67); },
            "a private claim on memory another process maps");
    Command_Line::Launch::Set_Result_Natural(Program_Launch_Call(), 1, seen ? 1 : 0);
}

// A bank destroyed under a process made in it ends the process and tells the dependent.
// The process made in the bank is one that waits until it is ended, so the destroy, not its own
// end, ends it.
void Destroyed(Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
               Interfaces::Processes::Launch::Client::Launch_Client& launcher,
               Interfaces::Processes::Launch::Client::Launch_Client& waiter) {
    Process_Client self(1);
    Bank_Client own = self.Bank();
    Bank_Client test = own.Create_Sub_Bank(0, 0);
    Bank_Client inner = test.Create_Sub_Bank(0, 0);
    auto dependent = inner.Add_Dependent(New_Signal(create_signal));
    auto control = waiter.Launch(inner.Bank_Cap());
    const std::uint64_t id = control.Get_Object_Id();
    Check(id != 0 && id != self.Get_Object_Id(), "the new process has no id of its own");
    Check(launcher.Metadata() == "objects probe", "the launcher's metadata reads otherwise");
    test.Destroy(); // the bank above: the inner bank goes with it
    Check(dependent.Destroyed(), "the inner bank's dependent does not say destroyed");
    Refused([&] { control.Get_Object_Id(); }, "the control of a destroyed process");
    Refused([&] { launcher.Launch(inner.Bank_Cap()); }, "a launch in a destroyed bank");
    Word bits = 0;
    Check(Take_Queued(bits) == Signal_Endpoint, "the dependent's signal did not come");
}

alignas(4096) std::uint8_t saved_page[Page];

// A restart: saved memory stays, unsaved memory comes back zeroed, the notice comes.
void Restart(Interfaces::Caps::Cap::Client::Cap_Client& peer) {
    Process_Client self(1);
    self.Add_Nonpersistent_Segment(Unsaved_Page, Unsaved_Page + 2, 3);
    std::memset(At(Unsaved_Page), 0x5A, 2 * Page);
    std::memset(saved_page, 'S', Page);
    std::vector<std::uint8_t> heap(3 * Page, 'H');
    const auto tell = [&](Word code, std::string_view text) {
        Invocation::Invocation_Record record;
        SC::Initialize_Send(record, peer.Get_Interface());
        SC::Send_Word(record, code);
        SC::Send_Text(record, text);
        SC::Invoke_Capability(record);
    };
    tell(1, "ready"); // the host restarts the machine once it has answered this
    const Cap receive = SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability());
    Invocation::Invocation_Record notice;
    SC::Initialize_Receive(notice, receive);
    SC::Receive_Words(notice, 8);
    SC::Invoke_Capability(notice);
    std::string why;
    if (Invocation::Failed(notice) || notice.Endpoint() != Restored_Endpoint)
        why += " no restart notice;";
    if (notice.Reply_Cap != 0)
        why += " the notice has a reply cap;";
    // The launch call was in flight: its reply cap died and the notice names it.
    if (Invocation::Sent_Word_Count(notice) < 1)
        why += " the notice names no reply cap;";
    for (std::uint32_t i = 0; i < 2 * Page; ++i)
        if (At(Unsaved_Page)[i] != 0) {
            why += " unsaved memory was kept;";
            break;
        }
    for (std::uint32_t i = 0; i < Page; ++i)
        if (saved_page[i] != 'S' || heap[i] != 'H') {
            why += " saved memory was lost;";
            break;
        }
    // Unsaved memory works on after the restart.
    At(Unsaved_Page)[7] = 9;
    if (At(Unsaved_Page)[7] != 9)
        why += " unsaved memory is not writable;";
    tell(why.empty() ? 0 : 2, why);
}

// A program found by name through the command finder, made in the process's bank and
// launched with a word and a string; its results come back.
void Found(Interfaces::Commands::Lookup::Client::Lookup_Client& finder) {
    Refused([&] { finder.Find("no_such_command"); }, "an unknown command");
    auto launcher = finder.Find("objects_probe");
    const std::string metadata = launcher.Metadata();
    Check(metadata.rfind("vorn-command 1\n", 0) == 0 &&
              metadata.find("name objects_probe\n") != std::string::npos,
          "the metadata is not the command's manifest");
    Process_Client self(1);
    Bank_Client own = self.Bank();
    Command_Line::Launch_Client::Launch_Request request;
    Command_Line::Launch_Client::Start(request, launcher.Launch_Command(own.Bank_Cap()));
    Command_Line::Launch_Client::Add_Natural(request, "Scenario", 7);
    Command_Line::Launch_Client::Add_String(request, "Text", "hello");
    Command_Line::Launch_Client::Launch(request);
    Check(Command_Line::Launch_Client::Result_Natural(request, 1) == 5,
          "the launched command's result word is wrong");
    Check(Command_Line::Launch_Client::Result_Item(1) == "olleh",
          "the launched command's result item is wrong");
    // A second Find gives a launcher of the same command.
    auto again = finder.Find("objects_probe");
    Check(again.Metadata() == metadata, "a second Find gives another command");
}

void Echo(std::string_view text) {
    Command_Line::Launch::Set_Result_Natural(Program_Launch_Call(), 1,
                                             static_cast<int>(text.size()));
    Command_Line::Launch::Add_Result_Item(Program_Launch_Call(),
                                          std::string(text.rbegin(), text.rend()));
}

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& Create_Signal,
         Interfaces::Processes::Launch::Client::Launch_Client& Probe_Launcher,
         Interfaces::Storage::Region::Client::Region_Client& Shared_Region,
         Interfaces::Storage::Region::Client::Region_Client& Private_Region,
         Interfaces::Caps::Cap::Client::Cap_Client& Peer,
         Interfaces::Commands::Lookup::Client::Lookup_Client& Find_Command,
         Interfaces::Processes::Launch::Client::Launch_Client& Waiter_Launcher,
         std::uint32_t Scenario, std::string_view Text) {
    switch (Scenario) {
    case 1:
        Banks(Create_Signal);
        return;
    case 2:
        Shared(Probe_Launcher);
        return;
    case 3:
        Shared_Peer(Shared_Region, Private_Region);
        return;
    case 4:
        Destroyed(Create_Signal, Probe_Launcher, Waiter_Launcher);
        return;
    case 5:
        Restart(Peer);
        return;
    case 6:
        Found(Find_Command);
        return;
    case 7:
        Echo(Text);
        return;
    default:
        throw std::runtime_error("objects_probe: no scenario " + std::to_string(Scenario));
    }
}

} // namespace Vorn::Platform::Tests::Objects_Probe
