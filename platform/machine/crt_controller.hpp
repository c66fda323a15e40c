// The VGA's CRT controller at 16#3D4# (index) and 16#3D5# (data): 25 registers, of which the
// machine uses the cursor's: 14 and 15 hold the high and low byte of the cursor position,
// counted in words from the start of the text buffer. A 16-bit write to the index port sets the
// index (low byte) and writes the data (high byte) at once, as the hardware allows.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

class Crt_Controller : public Port_Device {
  public:
    static constexpr Port Index_Port = 0x3D4;
    static constexpr Port Data_Port = 0x3D5;
    static constexpr std::uint8_t Register_Count = 25;
    static constexpr std::uint8_t Cursor_High = 14;
    static constexpr std::uint8_t Cursor_Low = 15;

    Crt_Controller();

    // The cursor position of registers 14 and 15.
    std::uint16_t Cursor() const;
    void Set_Cursor(std::uint16_t position);

    std::uint32_t In(Port port, Width width) override;
    Write_Outcome Out(Port port, Width width, std::uint32_t value) override;

  private:
    std::uint8_t index_ = 0;
    std::array<std::uint8_t, Register_Count> registers_{};
};

} // namespace Vorn::Machine
