// The cap-request service: init reads a program's cap-request list, decides each request under
// the allowance table and the PCI claims, makes the caps, and hands them to the caller to pass
// on with the program's other caps. The same rules guard the device caps of the boot modules.
// A refused request is reported on init's output and the program goes without that cap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "library/interfaces/modules/pci_device_client.hpp"
#include "programs/init/init.hpp"
#include "programs/init/init_allowances.hpp"

namespace Vorn::Init::Cap_Requests {

constexpr std::size_t Max_Granted = 24;

// Port access as the kernel takes it: out or in, one port or a range.
namespace Access {
constexpr Word Out = 1;
constexpr Word In = 2;
constexpr Word Out_Range = 3;
constexpr Word In_Range = 4;
} // namespace Access

using Allowances::Grant_Kind;
using Port_Width = Word; // 0 for 8 bits, 1 for 16, 2 for 32
using Pci_Device = Vorn::Interfaces::Modules::Pci_Device::Client::Pci_Device_Client;

// The caps granted for one launch; the caller adds its own behind them.
struct Granted {
    std::array<Cap, Max_Granted> Caps{};
    std::size_t Count = 0;
    // False, and nothing kept, when 24 are held already.
    bool Add(Cap cap);
};

void Reset();

// The next owner number of the counter each list's run takes its own from.
std::int32_t New_Owner();

// Reads and answers one list; every refused line is reported.
void Answer_Cap_Request(Cap requests, Granted& granted, bool privileged);

bool Request_Allowed(Grant_Kind kind, std::int32_t owner, std::uint32_t first, std::uint32_t last);
Cap Create_Port_Range(std::int32_t owner, Word access, Port_Width width, std::uint32_t first,
                      std::uint32_t last);
Cap Create_Interrupt(std::int32_t owner, std::uint32_t vector);
Cap Create_Device_Page(std::int32_t owner, std::uint32_t page);
Cap Create_Device_Pages(std::int32_t owner, std::uint32_t first_page, std::uint32_t count);
Cap Create_Framebuffer_Pages(std::int32_t owner);
bool Framebuffer_Present();

// The Index-th device of those ids on the PCI bus, claimed for the owner: its cap, with the
// device's client in device (open on its methods); 0 when refused.
Cap Claim_Pci_Device(std::int32_t owner, Cap pci, std::uint32_t vendor, std::uint32_t device_id,
                     std::uint32_t index, Pci_Device& device);
// The device found without a claim (the boot modules' own use).
bool Find_Pci_Device(Cap pci, std::uint32_t vendor, std::uint32_t device_id, std::uint32_t index,
                     Pci_Device& device);
Cap Create_Pci_Port_Range(std::int32_t owner, Pci_Device& device, std::uint32_t bar, Word access,
                          Port_Width width);
Cap Create_Pci_Interrupt(std::int32_t owner, Pci_Device& device);

// The bank source, made from the store's bank interface when restore's first request arrives:
// a child of the store's root bank, as its bank and its region maker.
void Make_Bank_Source();
Cap Bank_Source();
Cap Bank_Source_Regions();
// A child bank of the bank source; 0 before the source exists, or for a limit or size of 0.
Cap Create_Bank(std::uint64_t limit, Word size);
// The kernel's bank beneath a bank of the store's (0 when it gives none), for a program that
// takes its storage as a kernel bank (Storage.Bank); the store's bank stays the caller's.
Cap Kernel_Bank_Of(Cap store_bank);

} // namespace Vorn::Init::Cap_Requests
