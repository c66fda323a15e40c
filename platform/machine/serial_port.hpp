// A 16550 UART at base..base+7 (COM1 16#3F8#, COM2 16#2F8#). What the transmit register takes
// leaves at once, to the machine's serial log, so the line-status register always shows the
// transmitter empty (bits 5 and 6); bytes that arrive (or come back in loopback mode) wait in a
// 16-byte receive queue and set bit 0. The interrupt line is raised, when OUT2 lets it through,
// for data that arrived (interrupt enable bit 0) and for the transmitter becoming empty (bit 1).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/machine/interrupt_lines.hpp"
#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

class Serial_Port : public Port_Device {
  public:
    static constexpr Port Com1 = 0x3F8;
    static constexpr Port Com2 = 0x2F8;
    static constexpr int Com1_Line = 4;
    static constexpr int Com2_Line = 3;
    // Offsets of the registers from the base.
    static constexpr Port Data = 0, Interrupt_Enable = 1, Interrupt_Identity = 2, Line_Control = 3,
                          Modem_Control = 4, Line_Status = 5, Modem_Status = 6, Scratch = 7;
    static constexpr std::uint8_t Data_Ready = 0x01, Overrun = 0x02, Transmitter_Empty = 0x20,
                                  Transmitter_Idle = 0x40;
    static constexpr std::size_t Receive_Queue = 16;

    Serial_Port(Port base, int line, Interrupt_Lines& interrupts);

    // Told each byte the port sends (not in loopback mode).
    std::function<void(std::uint8_t)> Transmit{};

    // A byte that comes in on the line; past a full queue it is lost and the overrun bit set.
    void Receive(std::uint8_t byte);

    Port Base() const { return base_; }

    std::uint32_t In(Port port, Width width) override;
    Write_Outcome Out(Port port, Width width, std::uint32_t value) override;

  private:
    bool Divisor_Latch() const { return (line_control_ & 0x80) != 0; }
    bool Loopback() const { return (modem_control_ & 0x10) != 0; }
    void Update_Interrupt();

    Port base_;
    int line_;
    Interrupt_Lines& interrupts_;
    std::deque<std::uint8_t> received_{};
    std::uint16_t divisor_ = 12; // 9600 baud
    std::uint8_t interrupt_enable_ = 0;
    std::uint8_t line_control_ = 0x03; // 8 data bits, no parity, one stop bit
    std::uint8_t modem_control_ = 0;
    std::uint8_t scratch_ = 0;
    bool fifo_ = false;
    bool overrun_ = false;
    bool transmit_pending_ = false; // a transmitter-empty interrupt not yet taken
    bool line_high_ = false;
};

} // namespace Vorn::Machine
