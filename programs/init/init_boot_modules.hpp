// Launching the boot modules: each module's process is made from its boot-module number with
// its caps (kernel caps, device caps and the interfaces of modules launched before it, in a cap
// set of Corvash's), and the interfaces it publishes are fetched and kept for the whole run.
// One partition server is started for each known partition type of the first disk.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "programs/init/init.hpp"

namespace Vorn::Init::Boot_Modules {

// The boot-module numbers of one build; 0 for a module the build does not have.
struct Module_Numbers {
    Word Console = 0;
    Word Mem = 0;
    Word Pci = 0;
    Word Ata = 0;
    Word Store = 0;
    Word Install_Media = 0;
    Word Restore = 0;
    Word Partition_Table = 0;
    Word Partition_Server = 0;
    Word Process_Builder = 0;
    Word Timer = 0;
    Word Corvash = 0;
    Word Checkpoint = 0;
    Word Page_Log = 0;
};

// Owner numbers under which device grants are recorded (owner 0 is init itself).
namespace Owners {
constexpr std::int32_t Console = 3;
constexpr std::int32_t Mem = 4;
constexpr std::int32_t Pci = 5;
constexpr std::int32_t Ata = 6;
constexpr std::int32_t Store = 7;
constexpr std::int32_t Install_Media = 8;
constexpr std::int32_t Restore = 9;
constexpr std::int32_t Partition_Table = 10;
constexpr std::int32_t Partition_4096 = 11;
constexpr std::int32_t Process_Builder = 12;
constexpr std::int32_t Timer = 13;
constexpr std::int32_t Corvash = 14;
constexpr std::int32_t Checkpoint = 15;
constexpr std::int32_t Page_Log = 16;
constexpr std::int32_t Partition_512 = 17;
constexpr std::int32_t Partition_Boot_Blocks = 18;
constexpr std::int32_t Partition_Bios_Boot = 19;
constexpr std::int32_t Partition_Efi_System = 20;
} // namespace Owners

// Every interface cap init fetches, kept until init ends; 0 for one it never got.
struct Interfaces {
    // Corvash
    Cap Cap_Set_Source = 0;
    Cap Corvash_Stop = 0;
    // The console module: console 1 (its Writer), the output stream, console 3.
    Cap Console_1 = 0;
    Cap Output_Stream = 0;
    Cap Console_3 = 0;
    // mem, in the order fetched.
    Cap Mem_Builder_Memory = 0;
    Cap Mem_Checkpoint_Memory = 0;
    Cap Mem_Process_Banks_Receiver = 0;
    Cap Mem_Restore_Memory = 0;
    Cap Mem_Page_Log_Receiver = 0;
    Cap Mem_Page_Log_Memory = 0;
    Cap Mem_Memory_Restore = 0;
    Cap Mem_Replacer = 0;
    Cap Memory_Observer = 0;
    Cap Heap_15 = 0;
    Cap Heap_Bounds_15 = 0;
    Cap Heap_9 = 0;
    Cap Heap_7 = 0;
    Cap Heap_Bounds_7 = 0;
    // The timer module: its wait interface and the timer init hands out.
    Cap Timer_Wait = 0;
    Cap Timer = 0;
    Cap Pci = 0;
    // ata's disks.
    Cap Hd0 = 0;
    Cap Install_Disk = 0;
    // The store module, in the order fetched.
    Cap Store_Banks = 0;
    Cap Storage_Activation = 0;
    Cap Store_Checkpoint = 0;
    Cap Page_Log_Regions = 0;
    Cap Storage_Restore = 0;
    Cap Process_Banks = 0;
    Cap Store_Observer = 0;
    // The partition-table module's Release, Entry_Count and Get_Entry, until the table is read.
    std::array<Cap, 3> Partition_Table{};
    // The process builder.
    Cap Builder = 0;
    Cap Builder_2 = 0;
    // The partition servers' block devices, one per partition type, and the one over the
    // first two blocks (install build).
    Cap Partition_4096 = 0;
    Cap Partition_512 = 0;
    Cap Partition_Bios_Boot = 0;
    Cap Partition_Efi_System = 0;
    Cap Partition_Boot_Blocks = 0;
    Cap Install_Media = 0;
    // The page-log module, in the order fetched.
    Cap Log_Devices = 0;
    Cap Log_Writer = 0;
    Cap Log_Reader = 0;
    Cap Log_Reset = 0;
    Cap Log_Status = 0;
    Cap Page_Log = 0;
    Cap Checkpoint = 0;
};

// One of init's own endpoints: init receives on the first cap and hands out the second.
struct Endpoint {
    Cap Receive = 0;
    Cap Send = 0;
};

void Reset();
void Number_Boot_Modules(bool install_driver);
const Module_Numbers& Numbers();
const Interfaces& Kept();
const Endpoint& Timer_Endpoint();
const Endpoint& Request_Endpoint();

// The process of boot module Module with the caps, through a new cap set when there is a
// source; the process cap, or 0.
Cap Launch_Module(Word module, std::int32_t owner, Word word_2, Cap cap_set_source,
                  std::span<const Cap> caps);
// One of the interfaces the process published, fetched with retries; when none comes, init
// writes "init: failed to copy endpoint; giving up" and ends.
Cap Get_Interface(Cap process, std::uint64_t interface_id, Word index);
Endpoint Create_Endpoint(std::uint64_t endpoint_id);

// The whole launch sequence, from Corvash to restore.
void Launch_Boot_Modules();
void Launch_Partition_Servers();
Cap Launch_Partition_Server(std::int32_t owner, std::uint64_t first, std::uint64_t last,
                            Word block_size);
// The checkpoint module, launched once restore has reported.
void Launch_Last_Boot_Module();
void Give_Mem_Process_Banks();
void Give_Mem_Page_Log();
// A console restore handed over: its Writer becomes console 1 and its Write method the output
// stream.
void Set_Console(Cap console_1, Cap output_stream);
// Ends the cap-set service; after it nothing more can be launched with a cap set.
void Stop_Corvash();

} // namespace Vorn::Init::Boot_Modules
