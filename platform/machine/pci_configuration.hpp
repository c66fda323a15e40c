// PCI configuration mechanism 1: the address register at 16#CF8# (bit 31 enable, bus in bits
// 16-23, device 11-15, function 8-10, register offset 2-7) selects a configuration dword that
// 16#CFC#..16#CFF# read and write in 8, 16 or 32 bits. Bus 0 holds a host bridge (device 0,
// 8086:1237) and one IDE controller (device 1, 8086:7010) whose BAR 4 is a 16-port I/O range;
// every other function reads all ones.
//
// The command register takes only the bits of 16#407# (I/O, memory and bus master enable,
// interrupt disable; the host bridge keeps them as they are): a write that sets any other bit is
// refused whole, and the register stays as it was. A test switch (a deliberate defect,
// Machine_Options) may let it take more bits.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

class Pci_Configuration : public Port_Device {
  public:
    static constexpr Port Address_Port = 0xCF8;
    static constexpr Port Data_Port = 0xCFC; // to 16#CFF#
    static constexpr std::uint16_t Command_Bits = 0x407;
    static constexpr std::uint16_t Ide_Vendor = 0x8086, Ide_Device = 0x7010;
    static constexpr std::uint8_t Ide_Slot = 1;
    static constexpr std::uint16_t Ide_Bar_4_Base = 0xC000;
    static constexpr std::uint16_t Ide_Bar_4_Size = 16;
    static constexpr std::uint8_t Ide_Interrupt_Line = 14;

    // Test switch: extra_command_bits are taken by the command register too (a deliberate defect
    // for tests; 0 in every real machine).
    explicit Pci_Configuration(std::uint16_t extra_command_bits = 0);

    std::uint32_t In(Port port, Width width) override;
    Write_Outcome Out(Port port, Width width, std::uint32_t value) override;

  private:
    // A function's 256 bytes of configuration space, and which of its bits a write may change.
    struct Function {
        std::array<std::uint8_t, 256> Space{};
        std::array<std::uint8_t, 256> Writable{};
        bool Checks_Command = false;
    };

    Function* Selected();
    // The offset in the selected function's space of an access at the data port.
    std::uint8_t Offset(Port port) const;

    std::uint16_t command_bits_ = Command_Bits;
    std::uint32_t address_ = 0;
    Function host_bridge_{};
    Function ide_{};
};

} // namespace Vorn::Machine
