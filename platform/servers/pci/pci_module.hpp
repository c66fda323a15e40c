// The PCI module: the devices of the machine's PCI configuration space (mechanism 1, through
// the ports 16#CF8# and 16#CFC#), found by vendor id, device id and index, each a device object
// with its ids, base address registers, interrupt line and configuration dwords.
//
// The bus is walked once, at the start: every function of bus 0, and the buses behind any
// PCI-to-PCI bridge. A BAR's size is found then, the standard way (all ones written, the size
// read back, the old value put back), so that no later call moves a BAR. Callers may write only
// the command register (configuration dword 1), and there only the bits the device takes (16#407#
// on the machine's functions: I/O, memory and bus-master enable, interrupt disable): the device
// refuses any other bit, the module any other register, and nothing is written. The device's
// rule is the one rule, so that a machine whose device takes more shows it to the caller.
//
// The caps init gives, in order: console 1, the address port for 32-bit writes, the data port
// for 32-bit writes, the data port for 32-bit reads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "library/interfaces/modules/pci_device_server.hpp"
#include "library/interfaces/modules/pci_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Pci {

using Invocation::Cap;
using Invocation::Word;

constexpr int Module_Caps = 4;
namespace Caps {
constexpr int Address = 1;
constexpr int Data_Out = 2;
constexpr int Data_In = 3;
} // namespace Caps

constexpr Word Config_Dwords = 64;
constexpr Word Command_Dword = 1;
constexpr Word Bars = 6;

// Configuration space through the three port caps.
class Configuration {
  public:
    Configuration(Cap address, Cap data_out, Cap data_in)
        : address_(address), data_out_(data_out), data_in_(data_in) {}
    // All ones when the read fails (as a function that is not there reads).
    Word Read(Word bus, Word device, Word function, Word dword);
    // False when a port refused.
    bool Write(Word bus, Word device, Word function, Word dword, Word value);

  private:
    bool Select(Word bus, Word device, Word function, Word dword);

    Cap address_;
    Cap data_out_;
    Cap data_in_;
};

namespace Pci_Device_I = Interfaces::Modules::Pci_Device;

class Device final : public Pci_Device_I::Server::Pci_Device_Interface {
  public:
    Device(Server::Server_Context& context, Configuration& configuration, Word bus, Word slot,
           Word function);

    Word Vendor() const { return vendor_; }
    Word Device_Number() const { return device_; }

    Cap Pci_Device_Cap() override;
    Word Vendor_Id() override { return vendor_; }
    Word Device_Id() override { return device_; }
    // Index 0 to 5 (0 and 1 for a bridge); a BAR that decodes nothing is (false, 0, 0).
    Pci_Device_I::Bar_Range Bar(Word index) override;
    Word Interrupt_Line() override;
    // Dword 0 to 63.
    Word Read_Config(Word index) override;
    // The command register only, with the bits the device takes.
    void Write_Config(Word index, Word value) override;

  private:
    void Size_Bars();

    Server::Server_Context& context_;
    Configuration& configuration_;
    Word bus_, slot_, function_;
    Word vendor_ = 0, device_ = 0;
    Word bar_count_ = 0;
    std::array<Pci_Device_I::Bar_Range, Bars> bars_{};
};

class Bus final : public Interfaces::Modules::Pci::Server::Pci_Interface {
  public:
    Bus(Server::Server_Context& context, Configuration& configuration)
        : context_(context), configuration_(configuration) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Walks the buses and attaches a device object for every function found.
    void Scan();
    std::size_t Device_Count() const { return devices_.size(); }

    Cap Pci_Cap() override;
    // The index-th device (from 0) with the vendor and device ids, in bus order; refused when
    // there is none.
    Pci_Device_I::Client::Pci_Device_Client Find(Word vendor, Word device, Word index) override;

  private:
    void Scan_Bus(Word bus, int depth);

    Server::Server_Context& context_;
    Configuration& configuration_;
    std::deque<Device> devices_;
    std::array<bool, 256> seen_{};
};

// Attaches the bus and publishes it.
void Serve_Bus(Server::Server_Context& context, Bus& bus);

} // namespace Vorn::Platform::Pci
