// The PCI module's bus walk and device objects.
#include "platform/servers/pci/pci_module.hpp"

#include <stdexcept>
#include <string>

#include "library/devices/port_io.hpp"
#include "library/interfaces/modules/pci.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Pci {

namespace {

namespace Ports = Devices::Port_IO;

constexpr Word Enable = 0x8000'0000;
// An absent function reads as all ones, and Read gives the same value when a port access fails.
constexpr Word None = 0xFFFF'FFFF;
// These are dword indexes, not byte offsets: dword 15 is at byte 0x3C.
constexpr Word Id_Dword = 0;
constexpr Word Class_Dword = 2;
constexpr Word Header_Dword = 3;
constexpr Word Bar_Dword = 4;
constexpr Word Bus_Numbers_Dword = 6; // a bridge's primary, secondary and subordinate buses
constexpr Word Interrupt_Dword = 15;
constexpr Word Multi_Function = 0x80;
constexpr Word Bridge_Class = 0x0604; // class 06 (bridge), subclass 04 (PCI to PCI)
constexpr int Max_Depth = 8;

} // namespace

// Writes the address that the next data access will use. Bus 1, device 2, function 3, dword 4
// gives 0x80011310. Each field is masked, so a value too large cannot spill into its neighbour.
bool Configuration::Select(Word bus, Word device, Word function, Word dword) {
    const Word address = Enable | (bus & 0xFF) << 16 | (device & 0x1F) << 11 |
                         (function & 0x7) << 8 | (dword & 0x3F) << 2;
    return Ports::Out_32(address_, address).Ok();
}

Word Configuration::Read(Word bus, Word device, Word function, Word dword) {
    // The data port reaches whichever dword was selected last, so each access selects its own
    // first. A failure reads as None, which to the scan looks like an absent function.
    if (!Select(bus, device, function, dword))
        return None;
    const auto value = Ports::In_32(data_in_);
    return value.Ok() ? value.Value_Read : None;
}

bool Configuration::Write(Word bus, Word device, Word function, Word dword, Word value) {
    // If the selection fails nothing is written, so the value cannot land in a dword selected
    // earlier.
    return Select(bus, device, function, dword) && Ports::Out_32(data_out_, value).Ok();
}

// Devices ------------------------------------------------------------------------------------

Device::Device(Server::Server_Context& context, Configuration& configuration, Word bus, Word slot,
               Word function)
    : context_(context), configuration_(configuration), bus_(bus), slot_(slot),
      function_(function) {
    const Word id = configuration_.Read(bus_, slot_, function_, Id_Dword);
    vendor_ = id & 0xFFFF;
    device_ = id >> 16;
    // Header type 0 has six BARs, a bridge (type 1) two, any other none.
    const Word header = (configuration_.Read(bus_, slot_, function_, Header_Dword) >> 16) & 0x7F;
    bar_count_ = header == 0 ? 6 : header == 1 ? 2 : 0;
    Size_Bars();
}

// Finds each BAR's size by writing all ones and reading back which address bits stick, then
// restores the old value. A memory mask of 0xFFFFF000 inverts to 0xFFF, and adding 1 gives 0x1000
// bytes; an I/O mask of 0xFFFFFFE1 gives 0x20.
void Device::Size_Bars() {
    for (Word i = 0; i < bar_count_; ++i) {
        const Word dword = Bar_Dword + i;
        const Word value = configuration_.Read(bus_, slot_, function_, dword);
        configuration_.Write(bus_, slot_, function_, dword, None);
        const Word mask = configuration_.Read(bus_, slot_, function_, dword);
        // The old value must go back before the loop moves on, or the device would keep the
        // all-ones probe as its address.
        configuration_.Write(bus_, slot_, function_, dword, value);
        const bool io = (value & 1) != 0;
        // The low bits are flags, two for I/O and four for memory, and must not count towards the
        // size.
        const Word bits = mask & (io ? ~Word{0x3} : ~Word{0xF});
        // No sticking address bits means there is no BAR here, and all ones both times is what
        // failed reads give. Either way the entry keeps its initial value.
        if (bits == 0 || (mask == None && value == None))
            continue;
        // An I/O BAR decodes 16 address bits at most.
        const Word size = io ? (~(bits | 0xFFFF'0000) + 1) & 0xFFFF : ~bits + 1;
        bars_[i] = {io, value & (io ? ~Word{0x3} : ~Word{0xF}), size};
        // A 64-bit memory BAR takes the next dword as its high half.
        if (!io && (value & 0x6) == 0x4)
            ++i;
    }
}

Cap Device::Pci_Device_Cap() {
    return Pci_Device_I::Server::Cap_Of(context_, *this, Pci_Device_I::Pci_Device_Interface);
}

Pci_Device_I::Bar_Range Device::Bar(Word index) {
    // An index below bar_count_ whose BAR is not implemented is not refused: it returns the entry
    // as Size_Bars left it.
    if (index >= bar_count_)
        throw std::out_of_range("pci: the device has no BAR " + std::to_string(index));
    return bars_[index];
}

Word Device::Interrupt_Line() {
    return configuration_.Read(bus_, slot_, function_, Interrupt_Dword) & 0xFF;
}

Word Device::Read_Config(Word index) {
    if (index >= Config_Dwords)
        throw std::out_of_range("pci: configuration dword " + std::to_string(index) +
                                " is past the 64 of a function");
    return configuration_.Read(bus_, slot_, function_, index);
}

void Device::Write_Config(Word index, Word value) {
    // Only the index is checked here, which keeps clients from moving a BAR or renumbering a
    // bridge's buses. Which command bits are allowed is left to the device.
    if (index != Command_Dword)
        throw std::invalid_argument("pci: only the command register may be written");
    // The device refuses a bit it does not take (the machine's functions take those of 16#407#).
    if (!configuration_.Write(bus_, slot_, function_, index, value))
        throw std::invalid_argument("pci: the device refused a command register bit");
}

// The bus --------------------------------------------------------------------------------------

void Bus::Scan() {
    Scan_Bus(0, 0);
}

// Walks a bus depth first, going behind each bridge as soon as it is found, so devices_ holds a
// bridge before the devices behind it.
void Bus::Scan_Bus(Word bus, int depth) {
    // A bus is walked once even if two bridges name it or a bridge points back up; otherwise its
    // devices would be listed again.
    if (depth > Max_Depth || seen_[bus & 0xFF])
        return;
    seen_[bus & 0xFF] = true;
    for (Word slot = 0; slot < 32; ++slot) {
        for (Word function = 0; function < 8; ++function) {
            const Word id = configuration_.Read(bus, slot, function, Id_Dword);
            // A device must have function 0, so its absence ends the slot. The other functions may
            // have gaps, so those are only skipped.
            if ((id & 0xFFFF) == 0xFFFF) {
                if (function == 0)
                    break;
                continue;
            }
            // The constructor reads the ids and sizes the BARs, so the device is complete before
            // it is attached.
            Device& device = devices_.emplace_back(context_, configuration_, bus, slot, function);
            Pci_Device_I::Server::Attach(context_, device);
            const Word header = configuration_.Read(bus, slot, function, Header_Dword) >> 16;
            if (configuration_.Read(bus, slot, function, Class_Dword) >> 16 == Bridge_Class) {
                const Word secondary =
                    (configuration_.Read(bus, slot, function, Bus_Numbers_Dword) >> 8) & 0xFF;
                // A secondary bus of 0 means that the bridge has been given no bus number.
                if (secondary != 0)
                    Scan_Bus(secondary, depth + 1);
            }
            // A device without the multi-function bit may answer to all eight function numbers,
            // which would list it eight times.
            if (function == 0 && (header & Multi_Function) == 0)
                break;
        }
    }
}

Cap Bus::Pci_Cap() {
    return Interfaces::Modules::Pci::Server::Cap_Of(context_, *this,
                                                    Interfaces::Modules::Pci::Pci_Interface);
}

Pci_Device_I::Client::Pci_Device_Client Bus::Find(Word vendor, Word device, Word index) {
    Word matched = 0;
    for (Device& candidate : devices_) {
        if (candidate.Vendor() != vendor || candidate.Device_Number() != device)
            continue;
        // Only matches are counted, and the count is compared before it rises: index 0 is the
        // first match in scan order, index 1 the second.
        if (matched++ == index)
            // The reply copies the cap; the module keeps its own.
            return Pci_Device_I::Client::Pci_Device_Client::To_Client(candidate.Pci_Device_Cap());
    }
    throw std::out_of_range("pci: no device " + std::to_string(vendor) + ":" +
                            std::to_string(device) + " at index " + std::to_string(index));
}

void Serve_Bus(Server::Server_Context& context, Bus& bus) {
    // The bus is attached before its interface is published, so a client that finds the interface
    // finds it served. The hook drops the caps that arrive with a message.
    Interfaces::Modules::Pci::Server::Attach(context, bus);
    Server::Set_Receive_Hook(
        context, [](Invocation::Invocation_Record& record) { Server::Drop_Sent_Caps(record, 0); });
    Boot_Module::Publish(Interfaces::Modules::Pci::Pci_Interface);
}

} // namespace Vorn::Platform::Pci
