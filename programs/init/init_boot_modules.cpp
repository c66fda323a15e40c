// The boot-module launches in their fixed order, with the caps each module gets and the
// interfaces init takes from it.
#include "programs/init/init_boot_modules.hpp"

#include <array>
#include <initializer_list>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/checkpoint.hpp"
#include "library/interfaces/modules/console_switch.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/init_requests.hpp"
#include "library/interfaces/modules/init_timer.hpp"
#include "library/interfaces/modules/install_media.hpp"
#include "library/interfaces/modules/mem_builder_memory.hpp"
#include "library/interfaces/modules/mem_checkpoint_memory.hpp"
#include "library/interfaces/modules/mem_heap_bounds.hpp"
#include "library/interfaces/modules/mem_memory_restore.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_page_log_receiver.hpp"
#include "library/interfaces/modules/mem_process_banks_receiver.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/modules/memory_observer.hpp"
#include "library/interfaces/modules/page_log.hpp"
#include "library/interfaces/modules/page_log_interface_1.hpp"
#include "library/interfaces/modules/page_log_interface_2.hpp"
#include "library/interfaces/modules/page_log_interface_3.hpp"
#include "library/interfaces/modules/page_log_interface_4.hpp"
#include "library/interfaces/modules/page_log_interface_5.hpp"
#include "library/interfaces/modules/partition_setup_client.hpp"
#include "library/interfaces/modules/partition_table_client.hpp"
#include "library/interfaces/modules/pci.hpp"
#include "library/interfaces/modules/process_banks.hpp"
#include "library/interfaces/modules/process_builder.hpp"
#include "library/interfaces/modules/process_builder_2.hpp"
#include "library/interfaces/modules/storage_restore.hpp"
#include "library/interfaces/modules/store.hpp"
#include "library/interfaces/modules/store_interface_2.hpp"
#include "library/interfaces/modules/store_interface_3.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/modules/store_observer.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_cap_requests.hpp"

namespace Vorn::Init::Boot_Modules {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace I = Vorn::Interfaces;
namespace M = Vorn::Interfaces::Modules;
namespace Requests = Cap_Requests;
using Inv::Invocation_Flag;
using Requests::Access::In;
using Requests::Access::In_Range;
using Requests::Access::Out;
using Requests::Access::Out_Range;

namespace {

// Access-width codes for the port-range requests, not bit counts: 0 stands for 8 bits, 1 for 16
// and 2 for 32.
constexpr Word Bits_8 = 0;
constexpr Word Bits_16 = 1;
constexpr Word Bits_32 = 2;

// Tries of an interface a module publishes late: at once before the timer module runs, with
// waits in between after.
constexpr int Tries_Without_Timer = 17;
// Get_Interface does not sleep before its first try, so five tries mean at most four waits.
constexpr int Tries_With_Timer = 5;

// A page number, not an address: 0xB8 times 4096 gives 0xB8000.
constexpr std::uint32_t Vga_Text_Page = 0xB8; // 16#B8000#
// First page and number of pages: 32 and 17 cover pages 32 to 48, which with 4096-byte pages are
// the bytes 0x20000 to 0x30FFF.
constexpr std::uint32_t Ata_First_Page = 32;
constexpr std::uint32_t Ata_Pages = 17;
// On IDE controllers base address register 4 holds the bus-master ports, which Launch_Ata turns
// into port ranges.
constexpr std::uint32_t Ide_Bar = 4;

// The IDE controllers, in the order looked for.
struct Pci_Id {
    std::uint32_t Vendor;
    std::uint32_t Device;
};
// The order is a preference: Launch_Ata stops at the first device it finds, so 0x7111 wins when
// both are present.
constexpr std::array Ide_Controllers{Pci_Id{0x8086, 0x7111}, Pci_Id{0x8086, 0x7010}};

// Partition types by GUID, as four little-endian words of the GUID's bytes in a GPT entry.
struct Partition_Type {
    // Compared as a whole with the four type words of a table entry. The first type's text ends in
    // E811-2DD8B6C88FDD, so its bytes E8 11 2D D8 become 0xD82D11E8 and B6 C8 8F DD become
    // 0xDD8FC8B6.
    std::array<Word, 4> Guid;
    Word Block_Size;
    // Serves twice: as the owner number of the server's process and as the key by which
    // Partition_Cap finds the field for its block device.
    std::int32_t Owner;
    bool Install_Build_Only;
};
constexpr std::array Partition_Types{
    // C82C3C47-FE8C-9A63-E811-2DD8B6C88FDD
    Partition_Type{
        {0xC82C3C47, 0x9A63FE8C, 0xD82D11E8, 0xDD8FC8B6}, 4096, Owners::Partition_4096, false},
    // 64FDCF54-963D-E4BA-2F7A-258E32DD9140
    Partition_Type{
        {0x64FDCF54, 0xE4BA963D, 0x8E257A2F, 0x4091DD32}, 512, Owners::Partition_512, false},
    // 21686148-6449-6E6F-744E-656564454649, the BIOS boot partition
    Partition_Type{
        {0x21686148, 0x6E6F6449, 0x65654E74, 0x49464564}, 512, Owners::Partition_Bios_Boot, true},
    // C12A7328-F81F-11D2-BA4B-00A0C93EC93B, the EFI system partition
    Partition_Type{
        {0xC12A7328, 0x11D2F81F, 0xA0004BBA, 0x3BC93EC9}, 4096, Owners::Partition_Efi_System, true},
};

// The one record the launch functions read and fill. Zero means "not got yet" in its caps, and
// some functions branch on that: Get_Interface tests Timer_Wait, and Launch_Module tests the
// cap-set source handed to it.
struct Launch_State {
    bool Install_Driver = false;
    Module_Numbers Numbers{};
    Interfaces Kept{};
    Endpoint Timer_Endpoint{};
    Endpoint Request_Endpoint{};
};
Launch_State state{};

// Returns a reference so that Launch_Partition_Servers can both test the field for 0 and fill it.
// An owner without a case of its own lands on Partition_Boot_Blocks, so a new partition type needs
// a case here as well as a row in Partition_Types.
Cap& Partition_Cap(std::int32_t owner) {
    Interfaces& kept = state.Kept;
    switch (owner) {
    case Owners::Partition_4096:
        return kept.Partition_4096;
    case Owners::Partition_512:
        return kept.Partition_512;
    case Owners::Partition_Bios_Boot:
        return kept.Partition_Bios_Boot;
    case Owners::Partition_Efi_System:
        return kept.Partition_Efi_System;
    default:
        return kept.Partition_Boot_Blocks;
    }
}

// Takes the cap-set source from the state, so Launch_Corvash has to come first for the caps to
// travel in a set. The span points into the initializer list's array, which lives until the
// calling expression ends and so outlasts Launch_Module.
Cap Launch(Word module, std::int32_t owner, Word word_2, std::initializer_list<Cap> caps) {
    return Launch_Module(module, owner, word_2, state.Kept.Cap_Set_Source,
                         std::span<const Cap>(caps.begin(), caps.size()));
}

void Launch_Corvash() {
    // Corvash's caps are the create-endpoint cap, which every module gets first, and the exit
    // cap: its cap 2, which it invokes when it ends.
    const std::array<Cap, 1> caps{Kernel_Caps::Exit};
    // The source argument is 0 because Corvash itself supplies the cap sets: its own caps have to
    // go straight into the create request.
    const Cap process =
        Launch_Module(state.Numbers.Corvash, Owners::Corvash, 5, 0, std::span<const Cap>(caps));
    // From here on Launch passes a non-zero source, and later modules get their caps through a
    // set.
    state.Kept.Cap_Set_Source = Get_Interface(process, I::Caps::Constructor::Create_Endpoint, 0);
    state.Kept.Corvash_Stop = Get_Interface(process, I::Common::Resource::Release_Endpoint, 0);
}

// Runs before the remaining modules because Console_1 is among the caps they are launched with.
// The port requests use owner 0, so these grants are recorded as init's own and not under
// Owners::Console.
void Launch_Console() {
    namespace R = Requests;
    const Cap text_page = R::Create_Device_Page(0, Vga_Text_Page);
    const Cap crt = R::Create_Port_Range(0, Out_Range, Bits_8, 0x3D4, 0x3D5);
    // A serial port's line status register lies five above its data register: 0x3F8 and 0x3FD for
    // COM1, 0x2F8 and 0x2FD for COM2. Data is granted for output and status for input.
    const Cap com1_data = R::Create_Port_Range(0, Out, Bits_8, 0x3F8, 0x3F8);
    const Cap com1_status = R::Create_Port_Range(0, In, Bits_8, 0x3FD, 0x3FD);
    const Cap framebuffer_tag = Get_Boot_Tag(Framebuffer_Tag);
    const Cap command_line_tag = Get_Boot_Tag(Command_Line_Tag);
    const Cap com2_data = R::Create_Port_Range(0, Out, Bits_8, 0x2F8, 0x2F8);
    const Cap com2_status = R::Create_Port_Range(0, In, Bits_8, 0x2FD, 0x2FD);
    // Launch_Module appends the caps in the order of this list, so a cap inserted in the middle
    // moves those behind it.
    const Cap process = Launch(state.Numbers.Console, Owners::Console, 12,
                               {text_page, crt, com1_data, com1_status, framebuffer_tag,
                                command_line_tag, com2_data, com2_status});
    Interfaces& kept = state.Kept;
    kept.Console_1 = Get_Interface(process, I::Streams::Writer::Writer_Interface, 0);
    kept.Output_Stream = Get_Interface(process, I::Streams::Writer::Write_Endpoint, 0);
    kept.Console_3 = Get_Interface(process, M::Console_Switch::Console_Switch_Interface, 0);
    Set_Default_Stream(kept.Output_Stream);
}

// The plain numbers in the list are caps passed on as they stand, among interfaces fetched
// earlier. The interfaces fetched below feed later launches, so mem has to be up before the
// process builder, store, page-log, restore and checkpoint modules.
void Launch_Mem() {
    Interfaces& kept = state.Kept;
    const Cap process =
        Launch(state.Numbers.Mem, Owners::Mem, 2,
               {kept.Console_1, 3, 4, 9, 17, 30, 31, 32, 33, 36, 37, 38, 39, 40, 42, 29});
    namespace Heap = I::Processes::Heap;
    namespace Bounds = M::Mem_Heap_Bounds;
    kept.Mem_Builder_Memory =
        Get_Interface(process, M::Mem_Builder_Memory::Mem_Builder_Memory_Interface, 0);
    kept.Mem_Checkpoint_Memory =
        Get_Interface(process, M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface, 0);
    kept.Mem_Process_Banks_Receiver = Get_Interface(
        process, M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface, 0);
    kept.Mem_Restore_Memory =
        Get_Interface(process, M::Mem_Restore_Memory::Mem_Restore_Memory_Interface, 0);
    kept.Mem_Page_Log_Receiver =
        Get_Interface(process, M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface, 0);
    kept.Mem_Page_Log_Memory =
        Get_Interface(process, M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface, 0);
    kept.Mem_Memory_Restore =
        Get_Interface(process, M::Mem_Memory_Restore::Mem_Memory_Restore_Interface, 0);
    kept.Mem_Replacer = Get_Interface(process, I::Processes::Replacer::Replacer_Interface, 0);
    kept.Memory_Observer = Get_Interface(process, M::Memory_Observer::Memory_Observer_Interface, 0);
    // The last argument picks one of several instances of the same interface. Heap 15 and its
    // bounds go to the checkpoint module, heap 9 to restore, and heap 7 with its bounds to the
    // store.
    kept.Heap_15 = Get_Interface(process, Heap::Heap_Interface, 15);
    kept.Heap_Bounds_15 = Get_Interface(process, Bounds::Mem_Heap_Bounds_Interface, 15);
    kept.Heap_9 = Get_Interface(process, Heap::Heap_Interface, 9);
    kept.Heap_7 = Get_Interface(process, Heap::Heap_Interface, 7);
    kept.Heap_Bounds_7 = Get_Interface(process, Bounds::Mem_Heap_Bounds_Interface, 7);
}

void Launch_Timer() {
    Interfaces& kept = state.Kept;
    const Cap process =
        Launch(state.Numbers.Timer, Owners::Timer, 5, {kept.Console_1, 12, Kernel_Caps::Ticks});
    // Until this module runs Get_Interface cannot wait; the wait interface is taken first.
    kept.Timer_Wait = Get_Interface(process, I::Time::Timer::Set_Timer_Endpoint, 0);
    // Timer_Wait is now set, so this is the first fetch that uses the five spaced tries; the one
    // above still made up to 17 in a row.
    kept.Timer = Get_Interface(process, I::Time::Timer::Timer_Interface, 0);
    state.Timer_Endpoint = Create_Endpoint(M::Init_Timer::Init_Timer_Interface);
}

void Launch_Pci() {
    namespace R = Requests;
    constexpr std::int32_t owner = Owners::Pci;
    // PCI configuration access works through a pair of 32-bit ports: the address goes to 0xCF8,
    // then the data passes through 0xCFC. Output and input are separate grants, hence two ranges
    // for the same data port.
    const Cap address = R::Create_Port_Range(owner, Out, Bits_32, 0xCF8, 0xCF8);
    const Cap data_out = R::Create_Port_Range(owner, Out, Bits_32, 0xCFC, 0xCFC);
    const Cap data_in = R::Create_Port_Range(owner, In, Bits_32, 0xCFC, 0xCFC);
    const Cap process =
        Launch(state.Numbers.Pci, owner, 12, {state.Kept.Console_1, address, data_out, data_in});
    state.Kept.Pci = Get_Interface(process, M::Pci::Pci_Interface, 0);
}

// Needs the PCI module for the controller search and Timer_Wait for the module's caps, so it runs
// after Launch_Timer and Launch_Pci.
void Launch_Ata() {
    namespace R = Requests;
    constexpr std::int32_t owner = Owners::Ata;
    Interfaces& kept = state.Kept;
    const Cap interrupt_46 = R::Create_Interrupt(owner, 46);
    const Cap interrupt_47 = R::Create_Interrupt(owner, 47);
    // 0x1F0 to 0x1F7 are the primary ATA channel's registers and 0x3F6 is its control port. The
    // range is requested in 8-bit and in 16-bit width because the data register moves 16-bit words
    // while the others are bytes.
    const Cap command_out = R::Create_Port_Range(owner, Out_Range, Bits_8, 0x1F0, 0x1F7);
    const Cap control = R::Create_Port_Range(owner, Out, Bits_8, 0x3F6, 0x3F6);
    const Cap command_in = R::Create_Port_Range(owner, In, Bits_8, 0x1F0, 0x1F7);
    const Cap data_in = R::Create_Port_Range(owner, In, Bits_16, 0x1F0, 0x1F7);
    const Cap data_out = R::Create_Port_Range(owner, Out, Bits_16, 0x1F0, 0x1F7);
    // The bus-master ports of the first IDE controller found; none without one.
    std::array<Cap, 3> bus_master{};
    // A controller that is not found leaves bus_master untouched and the search goes on. After a
    // hit the device is closed once the three ranges are made, and the loop ends so that a second
    // controller cannot replace them.
    for (const Pci_Id& controller : Ide_Controllers) {
        R::Pci_Device device{};
        if (!R::Find_Pci_Device(kept.Pci, controller.Vendor, controller.Device, 0, device))
            continue;
        bus_master[0] = R::Create_Pci_Port_Range(owner, device, Ide_Bar, In_Range, Bits_8);
        bus_master[1] = R::Create_Pci_Port_Range(owner, device, Ide_Bar, Out_Range, Bits_8);
        bus_master[2] = R::Create_Pci_Port_Range(owner, device, Ide_Bar, Out_Range, Bits_32);
        Vorn::Interfaces::Modules::Pci_Device::Client::Close(device);
        break;
    }
    const Cap pages = R::Create_Device_Pages(owner, Ata_First_Page, Ata_Pages);
    // The three bus-master entries stay in the list even when they are 0, so the device pages are
    // the fourteenth cap with or without a controller.
    const Cap process = Launch(state.Numbers.Ata, owner, 5,
                               {kept.Console_1, kept.Pci, interrupt_46, interrupt_47, command_out,
                                control, command_in, data_in, data_out, kept.Timer_Wait,
                                bus_master[0], bus_master[1], bus_master[2], pages});
    kept.Hd0 = Get_Interface(process, M::Disk::Disk_Interface, 0);
    // The second disk is asked for in the install build alone, because Get_Interface ends init
    // when an interface does not come.
    if (state.Install_Driver)
        kept.Install_Disk = Get_Interface(process, M::Disk::Disk_Interface, 1);
}

void Launch_Store() {
    Interfaces& kept = state.Kept;
    const Cap process = Launch(
        state.Numbers.Store, Owners::Store, 5,
        {kept.Console_1, 17, 36, Kernel_Caps::Create_Signal, kept.Heap_7, kept.Heap_Bounds_7});
    kept.Store_Banks = Get_Interface(process, M::Store::Store_Interface, 0);
    kept.Storage_Activation =
        Get_Interface(process, M::Store_Interface_2::Store_Interface_2_Interface, 0);
    kept.Store_Checkpoint =
        Get_Interface(process, M::Store_Interface_3::Store_Interface_3_Interface, 0);
    kept.Page_Log_Regions =
        Get_Interface(process, M::Store_Interface_4::Store_Interface_4_Interface, 0);
    kept.Storage_Restore = Get_Interface(process, M::Storage_Restore::Storage_Restore_Interface, 0);
    kept.Process_Banks = Get_Interface(process, M::Process_Banks::Process_Banks_Interface, 0);
    kept.Store_Observer = Get_Interface(process, M::Store_Observer::Store_Observer_Interface, 0);
    // mem was launched before the store and could not get this interface among its launch caps, so
    // it is sent afterwards.
    Give_Mem_Process_Banks();
}

// Depends on Launch_Mem for Mem_Builder_Memory. Here Rescind comes first and Console_1 second,
// unlike in the other lists that carry Console_1.
void Launch_Process_Builder() {
    Interfaces& kept = state.Kept;
    const Cap process =
        Launch(state.Numbers.Process_Builder, Owners::Process_Builder, 5,
               {Kernel_Caps::Rescind, kept.Console_1, kept.Mem_Builder_Memory, 11, 17});
    kept.Builder = Get_Interface(process, M::Process_Builder::Launch_Image_Endpoint, 0);
    kept.Builder_2 = Get_Interface(process, M::Process_Builder_2::Process_Builder_2_Interface, 0);
}

void Launch_Partition_Table() {
    Interfaces& kept = state.Kept;
    const Cap process = Launch(state.Numbers.Partition_Table, Owners::Partition_Table, 10,
                               {kept.Console_1, kept.Hd0, Kernel_Caps::Exit});
    namespace Table = M::Partition_Table;
    // The array order of release, entry count and get entry is the one in which
    // Launch_Partition_Servers hands the methods to the table client, so the three indices must
    // not be swapped.
    kept.Partition_Table[0] = Get_Interface(process, Table::Release_Endpoint, 0);
    kept.Partition_Table[1] = Get_Interface(process, Table::Entry_Count_Endpoint, 0);
    kept.Partition_Table[2] = Get_Interface(process, Table::Get_Entry_Endpoint, 0);
    Launch_Partition_Servers();
}

// Called in the install build alone: in the other build the module number and Install_Disk are
// both 0.
void Launch_Install_Media() {
    Interfaces& kept = state.Kept;
    const Cap process = Launch(state.Numbers.Install_Media, Owners::Install_Media, 10,
                               {kept.Console_1, kept.Install_Disk});
    kept.Install_Media = Get_Interface(process, M::Install_Media::Install_Media_Interface, 0);
}

void Launch_Page_Log() {
    Interfaces& kept = state.Kept;
    const Cap process =
        Launch(state.Numbers.Page_Log, Owners::Page_Log, 13,
               {kept.Console_1, 16, kept.Page_Log_Regions, kept.Mem_Page_Log_Memory});
    kept.Log_Devices =
        Get_Interface(process, M::Page_Log_Interface_1::Page_Log_Interface_1_Interface, 0);
    kept.Log_Writer =
        Get_Interface(process, M::Page_Log_Interface_2::Page_Log_Interface_2_Interface, 0);
    kept.Log_Reader =
        Get_Interface(process, M::Page_Log_Interface_3::Page_Log_Interface_3_Interface, 0);
    kept.Log_Reset =
        Get_Interface(process, M::Page_Log_Interface_4::Page_Log_Interface_4_Interface, 0);
    kept.Log_Status =
        Get_Interface(process, M::Page_Log_Interface_5::Page_Log_Interface_5_Interface, 0);
    kept.Page_Log = Get_Interface(process, M::Page_Log::Page_Log_Interface, 0);
    // mem and the page log need each other: the page log is launched with mem's
    // Mem_Page_Log_Memory, and its own interface goes back to mem here, once it exists.
    Give_Mem_Page_Log();
}

void Launch_Restore() {
    Interfaces& kept = state.Kept;
    namespace R = Requests;
    // Room for the 16 caps listed here plus the 12 of the install build. A partition that was not
    // found leaves a 0 in its place, so the caps after it keep their positions.
    std::array<Cap, 28> caps{kept.Console_1,
                             kept.Partition_4096,
                             kept.Partition_512,
                             kept.Storage_Activation,
                             state.Request_Endpoint.Send,
                             kept.Log_Devices,
                             kept.Log_Reader,
                             18,
                             19,
                             20,
                             kept.Storage_Restore,
                             kept.Mem_Memory_Restore,
                             28,
                             Kernel_Caps::Exit,
                             kept.Mem_Restore_Memory,
                             kept.Heap_9};
    // Must equal the number of caps listed above: the install caps are written from index 16 on,
    // and the span passed to Launch_Module ends at this count, 16 or 28.
    std::size_t count = 16;
    if (state.Install_Driver) {
        // The keyboard controller's ports are granted as init's own (owner 0, not recorded):
        // restore reads them only to confirm an erase, and the keyboard driver the install
        // launches asks for the same ports afterwards, which a grant to restore would refuse.
        for (const Cap cap :
             {kept.Install_Media, kept.Log_Reset, kept.Partition_Boot_Blocks,
              kept.Partition_Bios_Boot, kept.Partition_Efi_System, kept.Timer_Wait,
              R::Create_Port_Range(0, In, Bits_8, 0x64, 0x64),
              R::Create_Port_Range(0, In, Bits_8, 0x60, 0x60), Get_Boot_Tag(Command_Line_Tag),
              Cap{34}, kept.Mem_Replacer, Kernel_Caps::Create_Signal})
            caps[count++] = cap;
    }
    // Calls Launch_Module directly because the number of caps varies at run time. The process cap
    // is dropped and no interface is fetched: restore has the send side of the request endpoint to
    // reach init.
    Launch_Module(state.Numbers.Restore, Owners::Restore, 10, kept.Cap_Set_Source,
                  std::span<const Cap>(caps.data(), count));
}

} // namespace

// Overwrites the state without deleting a cap or stopping a module. Numbers and Install_Driver are
// cleared too, so Number_Boot_Modules has to run again before a launch.
void Reset() {
    state = Launch_State{};
}

// Has to run before Launch_Boot_Modules, which reads both the numbers and Install_Driver. Numbers
// 2 to 6 are the same in both builds.
void Number_Boot_Modules(bool install_driver) {
    state.Install_Driver = install_driver;
    Module_Numbers& n = state.Numbers;
    n.Console = 2;
    n.Mem = 3;
    n.Pci = 4;
    n.Ata = 5;
    n.Store = 6;
    // The install build has the install-media module as number 7; the later ones move up.
    const Word shift = install_driver ? 1 : 0;
    n.Install_Media = install_driver ? 7 : 0;
    // With the shift, Restore is 7 in the normal build and 8 in the install build, and Page_Log is
    // 14 or 15. A module added before these moves them all.
    n.Restore = 7 + shift;
    n.Partition_Table = 8 + shift;
    n.Partition_Server = 9 + shift;
    n.Process_Builder = 10 + shift;
    n.Timer = 11 + shift;
    n.Corvash = 12 + shift;
    n.Checkpoint = 13 + shift;
    n.Page_Log = 14 + shift;
}

const Module_Numbers& Numbers() {
    return state.Numbers;
}

// A reference to the live state, not a snapshot: a holder sees later changes such as those of
// Set_Console and Stop_Corvash.
const Interfaces& Kept() {
    return state.Kept;
}

const Endpoint& Timer_Endpoint() {
    return state.Timer_Endpoint;
}

const Endpoint& Request_Endpoint() {
    return state.Request_Endpoint;
}

// Builds one create-process request and sends it after the caps are in place. With a source it
// obtains a new set, appends the caps one by one and sends the set's get method; without one it
// puts the caps in the request itself. A failed launch is reported only by the returned 0, which
// Get_Interface later turns into init's end.
Cap Launch_Module(Word module, std::int32_t owner, Word word_2, Cap cap_set_source,
                  std::span<const Cap> caps) {
    Invocation_Record record;
    SC::Initialize_Send(record, Kernel_Caps::Create_Process);
    SC::Send_Word(record, module);
    SC::Send_Word(record, word_2);
    SC::Send_Word(record, static_cast<Word>(owner));
    SC::Receive_Words(record, 1);
    SC::Receive_Caps(record, 1);
    // Sent before the other caps in both branches, so the create-endpoint cap is the first and the
    // get method or the direct caps follow it.
    SC::Send_Cap(record, Kernel_Caps::Create_Endpoint);

    // The module's caps go into a new cap set; the module gets the set's get method.
    std::array<Cap, 4> set{}; // endpoint, append, get, count
    if (cap_set_source != 0) {
        // The source yields the set's own endpoint, and invoking that returns up to three method
        // caps, which land in set[1] to set[3]. If this fails they stay 0.
        set[0] = Invoke_For_Cap(cap_set_source);
        Invocation_Record methods;
        SC::Initialize_Send(methods, set[0]);
        SC::Receive_Caps(methods, 3);
        SC::Invoke_Capability(methods);
        if (set[0] != 0 && !Inv::Failed(methods)) {
            const int count = Inv::Sent_Cap_Count(methods);
            for (int i = 0; i < count && i < 3; ++i)
                set[static_cast<std::size_t>(i) + 1] = methods.Caps[static_cast<std::size_t>(i)];
        }
        for (const Cap cap : caps) {
            Invocation_Record append;
            SC::Initialize_Send(append, set[1]);
            SC::Send_Cap(append, cap);
            SC::Invoke_Capability(append);
        }
        SC::Send_Cap(record, set[2]);
    } else {
        for (const Cap cap : caps)
            SC::Send_Cap(record, cap);
    }
    SC::Invoke_Capability(record);
    // Init's copies of the set's caps go only after the create request has been invoked, because
    // the request still names set[2] until then.
    for (const Cap cap : set)
        SC::Delete_Cap(cap);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// Does not return 0: it gives a cap or ends init, so callers use the result unchecked. A process
// of 0, from a failed launch, is not invoked but still runs through the tries and then ends init.
Cap Get_Interface(Cap process, std::uint64_t interface_id, Word index) {
    // The 64-bit id is sent as two words, low half first, followed by the index:
    // 0x1122334455667788 goes out as 0x55667788 and then 0x11223344.
    const auto low = static_cast<Word>(interface_id);
    const auto high = static_cast<Word>(interface_id >> 32);
    const bool timer_known = state.Kept.Timer_Wait != 0;
    const int tries = timer_known ? Tries_With_Timer : Tries_Without_Timer;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt != 0 && timer_known)
            Sleep(Short_Wait);
        const Cap cap = process != 0 ? Invoke_For_Cap(process, {low, high, index}) : 0;
        if (cap != 0)
            return cap;
    }
    Put_Default("init: failed to copy endpoint; giving up\n");
    End();
}

// Gives both caps or neither: a failed call, or one that returns fewer than two caps, yields an
// Endpoint with two zeros.
Endpoint Create_Endpoint(std::uint64_t endpoint_id) {
    Invocation_Record record;
    SC::Initialize_Send(record, Kernel_Caps::Create_Endpoint);
    SC::Send_Word_64(record, endpoint_id);
    SC::Receive_Caps(record, 2);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 2)
        return {};
    return {record.Caps[0], record.Caps[1]};
}

// The order follows the caps: a module comes after those whose interfaces it is launched with.
// Moving a launch ahead of its supplier would pass a 0 in that cap's place.
void Launch_Boot_Modules() {
    Launch_Corvash();
    Launch_Console();
    Launch_Mem();
    Launch_Timer();
    Launch_Pci();
    Launch_Ata();
    Launch_Store();
    Launch_Process_Builder();
    Launch_Partition_Table();
    // Created before Launch_Restore, which passes the send side on.
    state.Request_Endpoint = Create_Endpoint(M::Init_Requests::Init_Requests_Interface);
    if (state.Install_Driver)
        Launch_Install_Media();
    Launch_Page_Log();
    Launch_Restore();
}

void Launch_Partition_Servers() {
    Interfaces& kept = state.Kept;
    namespace Table = M::Partition_Table;
    Table::Client::Partition_Table_Client client{};
    Table::Client::Initialize_From_Method_Caps(client, kept.Partition_Table);
    // A failed count is treated as an empty table, so no typed partition gets a server and the
    // steps after the loop still run.
    std::int32_t count = Table::Client::Entry_Count(client);
    if (Table::Client::Last_Call_Failed())
        count = 0;
    // Entries are numbered from 1 to count inclusive. One that cannot be read is skipped without
    // ending the scan.
    for (std::int32_t entry = 1; entry <= count; ++entry) {
        const auto found = Table::Client::Get_Entry(client, entry);
        if (Table::Client::Last_Call_Failed())
            continue;
        // A partition of no blocks, or one whose last block would pass the disk's last block
        // number, is refused.
        if (found.Count == 0 || found.First > ~std::uint64_t{0} - (found.Count - 1))
            continue;
        const std::array<Word, 4> guid{found.Type_1, found.Type_2, found.Type_3, found.Type_4};
        for (const Partition_Type& type : Partition_Types) {
            if (type.Guid != guid || (type.Install_Build_Only && !state.Install_Driver))
                continue;
            Cap& server = Partition_Cap(type.Owner);
            // The first partition of a type wins; later ones of the same type find the field
            // filled and start no server. The last block is inclusive: start 100 with 50 blocks
            // gives 100 to 149.
            if (server == 0)
                server = Launch_Partition_Server(type.Owner, found.First,
                                                 found.First + (found.Count - 1), type.Block_Size);
            break;
        }
    }
    // Closing deletes the three caps: the table is not read again.
    Table::Client::Close(client);
    kept.Partition_Table = {};
    // Needs no table entry: it covers blocks 0 and 1 of the disk itself, both ends included, in
    // 512-byte blocks.
    if (state.Install_Driver)
        kept.Partition_Boot_Blocks =
            Launch_Partition_Server(Owners::Partition_Boot_Blocks, 0, 1, 512);
}

// Starts another process of the same boot module for each call; owner and block range tell them
// apart. The range is set through the setup interface before the block device is fetched, so the
// returned cap belongs to a server that has already been sent its range. Both first and last are
// inclusive.
Cap Launch_Partition_Server(std::int32_t owner, std::uint64_t first, std::uint64_t last,
                            Word block_size) {
    Interfaces& kept = state.Kept;
    const Cap process =
        Launch(state.Numbers.Partition_Server, owner, 5, {kept.Console_1, kept.Hd0});
    namespace Setup = M::Partition_Setup;
    const Cap setup = Get_Interface(process, Setup::Partition_Setup_Interface, 0);
    Setup::Client::Partition_Setup_Client client{};
    Setup::Client::Initialize(client, setup);
    Setup::Client::Setup(client, first, last, block_size);
    Setup::Client::Close(client);
    return Get_Interface(process, M::Block_Device::Block_Device_Interface, 0);
}

// Must run before Stop_Corvash: afterwards the source is 0 and Launch_Module would put these caps
// straight into the create request instead of a set.
void Launch_Last_Boot_Module() {
    Interfaces& kept = state.Kept;
    const Cap process = Launch(state.Numbers.Checkpoint, Owners::Checkpoint, 14,
                               {kept.Console_1, kept.Timer_Wait, 14, 15, kept.Mem_Checkpoint_Memory,
                                kept.Log_Writer, kept.Store_Checkpoint, 35, kept.Log_Status,
                                Kernel_Caps::Create_Signal, kept.Heap_15, kept.Heap_Bounds_15});
    kept.Checkpoint = Get_Interface(process, M::Checkpoint::Checkpoint_Interface, 0);
}

// Works once both mem and the store have been launched and their interfaces fetched. If either cap
// is still 0 it writes a message and returns, and init carries on.
void Give_Mem_Process_Banks() {
    const Interfaces& kept = state.Kept;
    if (kept.Mem_Process_Banks_Receiver == 0 || kept.Process_Banks == 0) {
        Put_Default("init: mem has no Process_Banks\n");
        return;
    }
    Send_Cap_Without_Waiting(kept.Mem_Process_Banks_Receiver, kept.Process_Banks);
}

void Give_Mem_Page_Log() {
    const Interfaces& kept = state.Kept;
    if (kept.Mem_Page_Log_Receiver == 0 || kept.Page_Log == 0) {
        Put_Default("init: mem has no Page_Log\n");
        return;
    }
    Send_Cap_Without_Waiting(kept.Mem_Page_Log_Receiver, kept.Page_Log);
}

// Changes just the two kept values: the caps they held are not deleted and the default stream is
// not set here. Modules launched afterwards receive the new Console_1.
void Set_Console(Cap console_1, Cap output_stream) {
    state.Kept.Console_1 = console_1;
    state.Kept.Output_Stream = output_stream;
}

// The stop method is invoked before its cap is deleted. Both fields end at 0, so a second call
// does nothing, and a later Launch_Module given the kept source takes the branch without a set.
void Stop_Corvash() {
    Interfaces& kept = state.Kept;
    if (kept.Corvash_Stop != 0) {
        Invoke(kept.Corvash_Stop);
        SC::Delete_Cap(kept.Corvash_Stop);
        SC::Delete_Cap(kept.Cap_Set_Source);
    }
    kept.Corvash_Stop = 0;
    kept.Cap_Set_Source = 0;
}

} // namespace Vorn::Init::Boot_Modules
