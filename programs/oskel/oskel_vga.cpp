// Vorn.Oskel.Vga: the text buffer's device page and the CRT cursor registers.
#include "programs/oskel/oskel_vga.hpp"

#include <array>

#include "library/devices/port_io.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Oskel::Vga {

namespace {

namespace Port_IO = Devices::Port_IO;
// Offsets from the first port of crt_. The cap crt_data_ covers the data register by itself, so
// reads through it use offset 0 and not this 1.
constexpr Port_IO::Port_Offset Index_Register = 0;
constexpr Port_IO::Port_Offset Data_Register = 1;

} // namespace

void Vga_Hardware::Map() {
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, text_page_);
    System_Calls::Invoke_Capability(record);
}

std::span<std::uint16_t, Screen::Buffer_Words> Vga_Hardware::Words() {
    // The page is mapped at its own physical address, so the buffer is at 16#B8000#.
    return std::span<std::uint16_t, Screen::Buffer_Words>(
        reinterpret_cast<std::uint16_t*>(Screen::Text_Buffer_Address), Screen::Buffer_Words);
}

std::uint16_t Vga_Hardware::Read_Cursor() {
    std::uint16_t position = 0;
    for (const std::uint8_t reg : {Screen::Cursor_High_Register, Screen::Cursor_Low_Register}) {
        // The index has to be written before each read, since it selects the register the data
        // port answers for. High comes first and is shifted up by the low: 0x01 then 0xEB gives
        // 491, row 6, column 11.
        Port_IO::Out_8(crt_, Index_Register, reg);
        const auto byte = Port_IO::In_8(crt_data_, 0);
        position = static_cast<std::uint16_t>(position << 8 | byte.Value_Read);
    }
    return position;
}

void Vga_Hardware::Place_Cursor(std::uint16_t position) {
    const std::array<Port_IO::Port_Write, 4> writes{{
        {Index_Register, Screen::Cursor_High_Register},
        {Data_Register, static_cast<std::uint8_t>(position >> 8)},
        {Index_Register, Screen::Cursor_Low_Register},
        {Data_Register, static_cast<std::uint8_t>(position & 0xFF)},
    }};
    // Order matters inside the batch: each data byte goes to the register selected just before it.
    // Position 491 is sent as 0x01 to the high register and 0xEB to the low.
    Port_IO::Out_8(crt_, writes);
}

} // namespace Vorn::Oskel::Vga
