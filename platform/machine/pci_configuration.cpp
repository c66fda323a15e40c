// The configuration spaces of the two functions and the address decoding of mechanism 1.
#include "platform/machine/pci_configuration.hpp"

namespace Vorn::Machine {

namespace {

void Put_16(std::array<std::uint8_t, 256>& space, std::uint8_t at, std::uint16_t value) {
    space[at] = static_cast<std::uint8_t>(value);
    space[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put_32(std::array<std::uint8_t, 256>& space, std::uint8_t at, std::uint32_t value) {
    Put_16(space, at, static_cast<std::uint16_t>(value));
    Put_16(space, static_cast<std::uint8_t>(at + 2), static_cast<std::uint16_t>(value >> 16));
}

constexpr std::uint8_t Command = 0x04;
constexpr std::uint8_t Bar_4 = 0x20;
constexpr std::uint8_t Interrupt_Line = 0x3C;

} // namespace

Pci_Configuration::Pci_Configuration(std::uint16_t extra_command_bits)
    : command_bits_(static_cast<std::uint16_t>(Command_Bits | extra_command_bits)) {
    // The host bridge: class 06 00 00, nothing to configure.
    Put_16(host_bridge_.Space, 0x00, 0x8086);
    Put_16(host_bridge_.Space, 0x02, 0x1237);
    Put_16(host_bridge_.Space, Command, 0x0006);
    Put_16(host_bridge_.Space, 0x06, 0x0280);
    host_bridge_.Space[0x08] = 0x02;
    host_bridge_.Space[0x0B] = 0x06;

    // The IDE controller: class 01 01 80 (an IDE controller in compatibility mode that can bus
    // master), I/O and bus mastering enabled by the firmware, BAR 4 the bus-master ports.
    Put_16(ide_.Space, 0x00, Ide_Vendor);
    Put_16(ide_.Space, 0x02, Ide_Device);
    Put_16(ide_.Space, Command, 0x0005);
    Put_16(ide_.Space, 0x06, 0x0280);
    ide_.Space[0x09] = 0x80;
    ide_.Space[0x0A] = 0x01;
    ide_.Space[0x0B] = 0x01;
    ide_.Space[0x0D] = 0x20; // latency timer
    Put_32(ide_.Space, Bar_4, Ide_Bar_4_Base | 1u);
    ide_.Space[Interrupt_Line] = Ide_Interrupt_Line;
    ide_.Space[0x3D] = 0x01; // pin A
    Put_16(ide_.Writable, Command, command_bits_);
    // The base of a 16-port range: bits 4-15; bit 0 (an I/O range) is fixed.
    Put_32(ide_.Writable, Bar_4, 0x0000'FFF0);
    ide_.Writable[Interrupt_Line] = 0xFF;
    ide_.Checks_Command = true;
    host_bridge_.Writable[Interrupt_Line] = 0xFF;
    host_bridge_.Checks_Command = true;
}

Pci_Configuration::Function* Pci_Configuration::Selected() {
    if ((address_ & 0x8000'0000) == 0)
        return nullptr;
    const std::uint32_t bus = address_ >> 16 & 0xFF;
    const std::uint32_t device = address_ >> 11 & 0x1F;
    const std::uint32_t function = address_ >> 8 & 0x07;
    if (bus != 0 || function != 0)
        return nullptr;
    if (device == 0)
        return &host_bridge_;
    if (device == Ide_Slot)
        return &ide_;
    return nullptr;
}

std::uint8_t Pci_Configuration::Offset(Port port) const {
    return static_cast<std::uint8_t>((address_ & 0xFC) + (port - Data_Port));
}

std::uint32_t Pci_Configuration::In(Port port, Width width) {
    if (port == Address_Port)
        return width == Width::Bits_32 ? address_ : 0xFFFF'FFFF;
    Function* function = Selected();
    if (port < Data_Port || function == nullptr)
        return 0xFFFF'FFFF;
    const std::uint8_t at = Offset(port);
    std::uint32_t value = 0;
    // An access that runs past the dword reads what follows in the space, up to its end.
    for (unsigned i = 0; i < Bytes(width) && at + i < 256; ++i)
        value |= std::uint32_t{function->Space[at + i]} << (8 * i);
    return value;
}

Write_Outcome Pci_Configuration::Out(Port port, Width width, std::uint32_t value) {
    if (port == Address_Port) {
        // Only a 32-bit access reaches the address register; narrower ones go elsewhere on a PC.
        if (width == Width::Bits_32)
            address_ = value;
        return Write_Outcome::TAKEN;
    }
    Function* function = Selected();
    if (port < Data_Port || function == nullptr)
        return Write_Outcome::TAKEN;
    const std::uint8_t at = Offset(port);
    const unsigned bytes = Bytes(width);
    if (function->Checks_Command && at <= Command + 1 && at + bytes > Command) {
        // The command register's bits as this write gives them.
        std::uint32_t command = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            const unsigned place = at + i;
            if (place == Command || place == Command + 1)
                command |= (value >> (8 * i) & 0xFF) << (8 * (place - Command));
        }
        if ((command & ~std::uint32_t{command_bits_}) != 0)
            return Write_Outcome::REFUSED;
    }
    for (unsigned i = 0; i < bytes && at + i < 256; ++i) {
        const std::uint8_t mask = function->Writable[at + i];
        std::uint8_t& byte = function->Space[at + i];
        byte = static_cast<std::uint8_t>((byte & ~mask) | (value >> (8 * i) & mask));
    }
    return Write_Outcome::TAKEN;
}

} // namespace Vorn::Machine
