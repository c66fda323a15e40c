// The boot modules' boot probe: a boot module that plays init under vorn boot for Corvash, the
// console module, mem, the PCI module, the store, the process builder, the timer module and the
// checkpoint module. Started as module 1 with init's kernel caps, it launches each by its number
// (the other build's) with the caps init gives it, through a cap set of Corvash's, fetches every
// id init fetches at its index, and checks each as init uses it: a line on the output stream,
// mem's readings, a wait on the timer, the IDE controller's BAR, exec started from its image
// through the process builder as init starts it, and the checkpoint's answer. Each check is one
// line on COM1, "probe: GROUP: CHECK: ok" or ": FAIL".
#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/commands/exec.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/built_process_client.hpp"
#include "library/interfaces/modules/checkpoint.hpp"
#include "library/interfaces/modules/console_switch.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/init_timer.hpp"
#include "library/interfaces/modules/mem_builder_memory.hpp"
#include "library/interfaces/modules/mem_checkpoint_memory.hpp"
#include "library/interfaces/modules/mem_heap_bounds.hpp"
#include "library/interfaces/modules/mem_memory_restore.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_page_log_receiver.hpp"
#include "library/interfaces/modules/mem_process_banks_receiver.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/modules/memory_observer_client.hpp"
#include "library/interfaces/modules/pci_client.hpp"
#include "library/interfaces/modules/pci_device_client.hpp"
#include "library/interfaces/modules/process_builder_2.hpp"
#include "library/interfaces/modules/process_builder_client.hpp"
#include "library/interfaces/modules/region_maker_client.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "testing/init_probe/init_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace M = Vorn::Interfaces::Modules;
namespace P = Vorn::Interfaces::Processes;
namespace Init_Probe = Vorn::Testing::Init_Probe;
using Init_Probe::Check;
using Init_Probe::Get_Interface;
using Init_Probe::Invoke_For_Cap;
using Init_Probe::Launch;
using Init_Probe::Sleep_A_Little;
using Init_Probe::Write;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// Init's kernel caps, by number.
constexpr Cap Create_Process = 1, Boot_Heaps = 3, Page_Readings = 4, Create_Endpoint = 5,
              Rescind = 6, Exit = 8, Image_Processes = 11, Ticks = 13, Prime_Bank = 17,
              Port_Ranges = 21, Device_Page = 23, Boot_Tags = 25, Create_Signal = 29;
// The other build's module numbers.
constexpr Word Console = 2, Mem = 3, Pci = 4, Store = 6, Builder = 10, Timer = 11, Corvash = 12,
               Checkpoint = 13;

// Turns an exception from a generated client into a plain false, so that one failed call costs one
// check and the probe goes on to the next module. Exceptions not derived from std::exception pass
// through.
template <typename F> bool Safely(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return false;
    }
}

// Sends the words and caps in list order and returns the record with the answer in it. A failure
// is not thrown, so callers that depend on the answer test Failed themselves. Room for an answer's
// words or caps is asked for only when the wanted count is above 0.
Invocation_Record Call(Cap cap, std::initializer_list<Word> words,
                       std::initializer_list<Cap> caps = {}, int words_wanted = 0,
                       int caps_wanted = 0) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word w : words)
        SC::Send_Word(record, w);
    for (const Cap c : caps)
        SC::Send_Cap(record, c);
    if (words_wanted > 0)
        SC::Receive_Words(record, words_wanted);
    if (caps_wanted > 0)
        SC::Receive_Caps(record, caps_wanted);
    SC::Invoke_Capability(record);
    return record;
}

// Appends one cap for each id, in list order, with 0 for an id that was not published. Later
// launches pick caps by position, such as mems[12], so adding or moving an entry in a list shifts
// the positions used further down.
bool All_Published(Cap process, std::initializer_list<std::pair<std::uint64_t, Word>> ids,
                   std::vector<Cap>& caps) {
    bool all = true;
    for (const auto& [id, index] : ids) {
        caps.push_back(Get_Interface(process, id, index));
        // The fetch comes before the test and the loop never stops early, so a missing id still
        // takes its place in caps.
        all = caps.back() != 0 && all;
    }
    return all;
}

// Init's Sleep: the wait interface with the units and the send cap of init's timer endpoint,
// then a receive on it.
bool Sleep(Cap wait, Vorn::System_Calls::Server::Cap_Pair endpoint, Word units) {
    // The send half of the endpoint goes to the timer and the receive half stays here. If arming
    // fails, the function returns before the receive, which would otherwise wait for a message
    // nobody was asked to send.
    const Invocation_Record armed = Call(wait, {units}, {endpoint.Second}, 0, 1);
    if (Vorn::Invocation::Failed(armed))
        return false;
    // The receive is what blocks: it ends when a message reaches the endpoint. Up to 8 words are
    // accepted, but their content is not looked at.
    Invocation_Record record;
    SC::Initialize_Receive(record, endpoint.First);
    SC::Receive_Words(record, 8);
    SC::Invoke_Capability(record);
    return !Vorn::Invocation::Failed(record);
}

std::uint64_t Tick_Count() {
    // The count comes as two 32-bit words, read together from word 0 as one 64-bit number.
    return SC::Get_Word_64(Call(Ticks, {}, {}, 2), 0);
}

// An image copied into a region of the store's as init copies one: pages from the first on.
bool Copy_Image(const std::vector<std::uint8_t>& bytes,
                M::Image_Region::Client::Image_Region_Client& region) {
    // Page numbers start at the region's own first page, not at 0. An image of 10000 bytes is
    // written as three pages: first and first + 1 with 4096 bytes each, and first + 2 with the
    // remaining 1808.
    const std::uint64_t first = region.First_Page();
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
        region.Write_Page(first + at / 4096,
                          std::span<const std::uint8_t>(
                              bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)));
    return true;
}

} // namespace

// The launches form a chain: Corvash supplies the cap sets, the console's cap goes to the modules
// after it, mem's caps go to the store, the builder and the checkpoint module, and the timer's
// wait goes to the checkpoint module. A module must stay behind the ones whose caps it is given.
int main() {
    // Hands the helpers the kernel caps they work with, so it stands before the first Write,
    // Launch or Check.
    Init_Probe::Start({Create_Process, Create_Endpoint, Create_Signal, Port_Ranges, Rescind});
    Write("probe: the boot modules of issue 24, the other build's numbers\n");

    const Cap corvash = Launch(Corvash, 14, 5, {Exit});
    const Cap cap_set_source =
        Get_Interface(corvash, Vorn::Interfaces::Caps::Constructor::Create_Endpoint);
    // Set between Corvash's launch and the console's: Corvash itself has to start before this
    // source exists, and the modules after it get their caps through it.
    Init_Probe::Use_Cap_Sets(cap_set_source);
    Check("corvash", "gives cap sets", cap_set_source != 0);

    // The console module: the text page, the CRT, COM1, boot tags 8 and 1, COM2.
    const Cap console = Launch(
        Console, 3, 12,
        {Invoke_For_Cap(Device_Page, {0xB8}), Invoke_For_Cap(Port_Ranges, {3, 0, 0x3D4, 0x3D5}),
         Invoke_For_Cap(Port_Ranges, {1, 0, 0x3F8, 0x3F8}),
         Invoke_For_Cap(Port_Ranges, {2, 0, 0x3FD, 0x3FD}), Invoke_For_Cap(Boot_Tags, {8}),
         Invoke_For_Cap(Boot_Tags, {1}), Invoke_For_Cap(Port_Ranges, {1, 0, 0x2F8, 0x2F8}),
         Invoke_For_Cap(Port_Ranges, {2, 0, 0x2FD, 0x2FD})});
    std::vector<Cap> consoles;
    // The list fills consoles while the check's argument is worked out, so the vector is ready
    // once Check returns: position 0 is console 1, and position 1 is the output stream's write
    // endpoint.
    Check("console", "publishes console 1, the output stream and console 3",
          All_Published(console,
                        {{Vorn::Interfaces::Streams::Writer::Writer_Interface, 0},
                         {Vorn::Interfaces::Streams::Writer::Write_Endpoint, 0},
                         {M::Console_Switch::Console_Switch_Interface, 0}},
                        consoles));
    const Cap console_1 = consoles[0];
    // The lambda is called on the spot, and Check receives its result. Success means that the
    // console answered without an error; the text that appears is not read back.
    Check("console", "takes a line on the output stream", [&] {
        Invocation_Record record;
        SC::Initialize_Send(record, consoles[1]);
        SC::Send_Text(record, "probe: a line of the output stream\n");
        SC::Invoke_Capability(record);
        return !Vorn::Invocation::Failed(record);
    }());

    // Named caps and bare numbers stand side by side here: the bare numbers are init's kernel
    // caps, passed on by number just like the named constants.
    const Cap mem = Launch(Mem, 4, 2,
                           {console_1, Boot_Heaps, Page_Readings, 9, Prime_Bank, 30, 31, 32, 33, 36,
                            37, 38, 39, 40, 42, Create_Signal});
    std::vector<Cap> mems;
    // Positions used later: 0 goes to the process builder, 1 to the checkpoint module, 8 is the
    // memory observer, 9 and 10 are the heap and its bounds at index 15 for the checkpoint module,
    // and 12 and 13 are the heap and its bounds at index 7 for the store.
    Check("mem", "publishes the fourteen caps init fetches",
          All_Published(mem,
                        {{M::Mem_Builder_Memory::Mem_Builder_Memory_Interface, 0},
                         {M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface, 0},
                         {M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface, 0},
                         {M::Mem_Restore_Memory::Mem_Restore_Memory_Interface, 0},
                         {M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface, 0},
                         {M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface, 0},
                         {M::Mem_Memory_Restore::Mem_Memory_Restore_Interface, 0},
                         {P::Replacer::Replacer_Interface, 0},
                         {M::Memory_Observer::Memory_Observer_Interface, 0},
                         {P::Heap::Heap_Interface, 15},
                         {M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, 15},
                         {P::Heap::Heap_Interface, 9},
                         {P::Heap::Heap_Interface, 7},
                         {M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, 7}},
                        mems));
    // Free must be strictly below All, since the running modules occupy some pages, while Dirty
    // may equal All. Figures such as 1000 in all, 1000 free would fail.
    Check("mem", "physical memory has pages, some in use, no more dirty than all", Safely([&] {
              M::Memory_Observer::Client::Memory_Observer_Client observer(mems[8]);
              const auto pages = observer.Physical_Memory();
              return pages.All > 0 && pages.Free < pages.All && pages.Dirty <= pages.All;
          }));

    const Cap timer = Launch(Timer, 13, 5, {console_1, 12, Ticks});
    // This one endpoint serves twice: Sleep arms it in the check below, and the checkpoint module
    // is launched with it.
    const Cap wait = Get_Interface(timer, Vorn::Interfaces::Time::Timer::Set_Timer_Endpoint);
    const Cap timers = Get_Interface(timer, Vorn::Interfaces::Time::Timer::Timer_Interface);
    Check("timer", "publishes its wait interface and the timer", wait != 0 && timers != 0);
    Check("timer", "a wait of 500 units ends by the machine's clock, not early", [&] {
        // The 64-bit interface id is passed as two words, the low 32 bits first and then the high
        // 32 bits.
        const auto endpoint = SC::Server::Create_Endpoint(
            Create_Endpoint, static_cast<Word>(M::Init_Timer::Init_Timer_Interface),
            static_cast<Word>(M::Init_Timer::Init_Timer_Interface >> 32), 0);
        // The clock is read before the wait is armed and again after it ends. Only a lower bound
        // is tested, so a slow host cannot fail it: from 10000, a second reading of 10499 is too
        // early and 10500 passes.
        const std::uint64_t before = Tick_Count();
        const bool ended = Sleep(wait, endpoint, 500);
        return ended && Tick_Count() - before >= 500;
    }());

    // Port 0xCF8 is the PCI configuration address port and 0xCFC the data port. Each range has one
    // access, so the data port is asked for twice, under access 1 and access 2.
    const Cap pci = Launch(Pci, 5, 12,
                           {console_1, Invoke_For_Cap(Port_Ranges, {1, 2, 0xCF8, 0xCF8}),
                            Invoke_For_Cap(Port_Ranges, {1, 2, 0xCFC, 0xCFC}),
                            Invoke_For_Cap(Port_Ranges, {2, 2, 0xCFC, 0xCFC})});
    const Cap pci_interface = Get_Interface(pci, M::Pci::Pci_Interface);
    // The controller is looked up by vendor and device id. Its BAR 4 holds the bus-master
    // registers, a block of 16 I/O ports, and a base other than 0 shows that an address has been
    // assigned to it.
    Check("pci", "finds the IDE controller and its 16 ports of BAR 4", Safely([&] {
              M::Pci::Client::Pci_Client bus(pci_interface);
              auto ide = bus.Find(0x8086, 0x7010, 0);
              const auto bar = ide.Bar(4);
              return bar.Is_Io && bar.Size == 16 && bar.Base != 0;
          }));

    // The store: console 1, kernel caps 17, 36 and 29, mem's heap and bounds at index 7.
    const Cap store =
        Launch(Store, 7, 5, {console_1, Prime_Bank, 36, Create_Signal, mems[12], mems[13]});
    // Kept for the exec check below, which gets its bank and its regions from this interface.
    const Cap banks = Get_Interface(store, M::Store::Store_Interface);
    Check("store", "gives its bank interface", banks != 0);

    // The process builder: the rescind cap, console 1, mem's builder memory, kernel caps 11, 17.
    const Cap builder =
        Launch(Builder, 12, 5, {Rescind, console_1, mems[0], Image_Processes, Prime_Bank});
    // A cap for a single method, not for the whole interface; the exec check has to build its
    // client from it accordingly.
    const Cap launch_image = Get_Interface(builder, M::Process_Builder::Launch_Image_Endpoint);
    const Cap builder_2 = Get_Interface(builder, M::Process_Builder_2::Process_Builder_2_Interface);
    Check("process builder", "publishes Launch_Image and its second interface",
          launch_image != 0 && builder_2 != 0);
    // The longest path of the probe: the store gives a bank, a child bank gives two regions, the
    // image is copied into one, the builder makes a process from it, and the process is started
    // and asked until it has published. An exception at any step makes the whole check fail.
    Check("process builder", "starts exec from its image as init does, and exec publishes itself",
          Safely([&] {
              // Opened as binary so that the bytes reach the region unaltered.
              std::ifstream in(VORN_EXEC_IMAGE, std::ios::binary);
              const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                                    std::istreambuf_iterator<char>());
              M::Store::Client::Store_Client store_client(banks);
              const auto root = store_client.Get_Bank();
              M::Store_Bank::Client::Store_Bank_Client root_bank(root.Bank);
              const auto child = root_bank.Create_Child(0, 0);
              // Both regions come from the child bank, the same bank that is passed to
              // Launch_Image and given to exec, so exec's storage is kept apart from the root
              // bank's other use.
              M::Region_Maker::Client::Region_Maker_Client maker(child.Regions);
              auto image_region = maker.Create(image.size());
              // 64 MiB, or 16384 pages of 4096 bytes. Nothing is written to it here; exec receives
              // it as one of its caps.
              auto program_region = maker.Create(64 * 1024 * 1024);
              // The copy has to be finished before Launch_Image is given the region, as the
              // process is built from what the region holds.
              Copy_Image(image, image_region);
              M::Process_Builder::Client::Process_Builder_Client launcher;
              // The client is set up from method caps instead of an interface cap, because
              // launch_image is all there is; hence an array of one.
              const std::array<Cap, 1> method{launch_image};
              launcher.Initialize_From_Method_Caps(method);
              auto built = launcher.Launch_Image("exec", image_region.Get_Interface(), child.Bank);
              // All seven caps are added before Start, in the order of this list. Treat the order
              // as part of the agreement with exec: swapping two of them would hand each over in
              // the other's place.
              for (const Cap cap :
                   {Create_Endpoint, console_1, launch_image, program_region.Get_Interface(),
                    child.Bank, builder_2, Prime_Bank})
                  built.Add_Cap(cap);
              const Cap control = built.Start();
              // As init asks: the control's first method, until exec has published.
              std::array<Cap, 3> methods{};
              SC::Get_Interface_Caps(control, methods);
              // Exec publishes at some time after Start, so a 0 here means not yet and leads to a
              // short sleep and another try. The bound of 2000 tries makes an exec that never
              // publishes a failed check and not a probe that hangs.
              for (int attempt = 0; attempt < 2000; ++attempt) {
                  const Cap exec = Invoke_For_Cap(methods[0], {});
                  if (exec != 0) {
                      std::array<Cap, 6> exec_methods{};
                      // The array starts as zeros, so a method that is not filled in counts as
                      // missing. The check asks that positions 3, 4 and 5 are there; it does not
                      // call them.
                      SC::Get_Interface_Caps(exec, exec_methods);
                      return exec_methods[3] != 0 && exec_methods[4] != 0 && exec_methods[5] != 0;
                  }
                  Sleep_A_Little();
              }
              return false;
          }));

    // The checkpoint module, launched once restore has reported.
    const Cap checkpoint =
        Launch(Checkpoint, 15, 14,
               {console_1, wait, 14, 15, mems[1], 0, 0, 35, 0, Create_Signal, mems[9], mems[10]});
    // The launch above depends on earlier results: the timer's wait, mem's checkpoint memory from
    // position 1, and the heap and bounds from positions 9 and 10. The zeros hold the places of
    // caps that are not given, so the later ones keep their positions.
    const Cap asked = Get_Interface(checkpoint, M::Checkpoint::Checkpoint_Interface);
    Check("checkpoint", "answers 0: this kernel has confirmed no checkpoint", [&] {
        // The word count is tested as well as the value, so that an answer with no word in it is
        // not taken for the expected 0.
        const Invocation_Record answer = Call(asked, {}, {}, 1);
        return asked != 0 && !Vorn::Invocation::Failed(answer) &&
               Vorn::Invocation::Sent_Word_Count(answer) == 1 && SC::Get_Word_32(answer, 0) == 0;
    }());

    // The summary comes from the count of failed checks and is written before the Exit call, which
    // is the probe's last request to the kernel.
    Write(Init_Probe::Failures() == 0 ? "probe: all checks passed\n"
                                      : "probe: some checks failed\n");
    Call(Exit, {});
    return 0;
}
