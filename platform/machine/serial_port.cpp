// The UART's registers, with the divisor latch behind the data and interrupt-enable registers
// while line-control bit 7 is set.
#include "platform/machine/serial_port.hpp"

namespace Vorn::Machine {

Serial_Port::Serial_Port(Port base, int line, Interrupt_Lines& interrupts)
    : base_(base), line_(line), interrupts_(interrupts) {}

void Serial_Port::Receive(std::uint8_t byte) {
    if (received_.size() >= Receive_Queue) {
        overrun_ = true;
        return;
    }
    received_.push_back(byte);
    Update_Interrupt();
}

// The line is raised on each new reason to interrupt while OUT2 (modem control bit 3) is set.
void Serial_Port::Update_Interrupt() {
    const bool data = (interrupt_enable_ & 0x01) != 0 && !received_.empty();
    const bool empty = (interrupt_enable_ & 0x02) != 0 && transmit_pending_;
    const bool high = (data || empty) && (modem_control_ & 0x08) != 0;
    if (high && !line_high_)
        interrupts_.Raise(line_);
    line_high_ = high;
}

std::uint32_t Serial_Port::In(Port port, Width) {
    switch (static_cast<Port>(port - base_)) {
    case Data: {
        if (Divisor_Latch())
            return divisor_ & 0xFF;
        if (received_.empty())
            return 0;
        const std::uint8_t byte = received_.front();
        received_.pop_front();
        Update_Interrupt();
        return byte;
    }
    case Interrupt_Enable:
        return Divisor_Latch() ? divisor_ >> 8 : interrupt_enable_;
    case Interrupt_Identity: {
        std::uint8_t identity = 0x01; // nothing pending
        if ((interrupt_enable_ & 0x01) != 0 && !received_.empty()) {
            identity = 0x04;
        } else if ((interrupt_enable_ & 0x02) != 0 && transmit_pending_) {
            identity = 0x02;
            transmit_pending_ = false; // reading the identity takes this one
            Update_Interrupt();
        }
        return identity | (fifo_ ? 0xC0 : 0x00);
    }
    case Line_Control:
        return line_control_;
    case Modem_Control:
        return modem_control_;
    case Line_Status: {
        std::uint8_t status = Transmitter_Empty | Transmitter_Idle;
        if (!received_.empty())
            status |= Data_Ready;
        if (overrun_)
            status |= Overrun;
        overrun_ = false;
        return status;
    }
    case Modem_Status:
        // In loopback the modem outputs come back as its inputs; otherwise the line is up:
        // clear to send, data set ready, carrier detect.
        if (Loopback())
            return (modem_control_ & 0x01) << 5 | (modem_control_ & 0x02) << 3 |
                   (modem_control_ & 0x04) << 4 | (modem_control_ & 0x08) << 4;
        return 0xB0;
    case Scratch:
        return scratch_;
    default:
        return 0xFF;
    }
}

Write_Outcome Serial_Port::Out(Port port, Width, std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    switch (static_cast<Port>(port - base_)) {
    case Data:
        if (Divisor_Latch()) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | byte);
            break;
        }
        if (Loopback())
            Receive(byte);
        else if (Transmit)
            Transmit(byte);
        transmit_pending_ = true;
        line_high_ = false; // writing the data register takes the old interrupt
        Update_Interrupt();
        break;
    case Interrupt_Enable:
        if (Divisor_Latch()) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | byte << 8);
            break;
        }
        // Enabling the transmitter interrupt while the transmitter is empty interrupts at once.
        if ((byte & 0x02) != 0 && (interrupt_enable_ & 0x02) == 0)
            transmit_pending_ = true;
        interrupt_enable_ = byte & 0x0F;
        Update_Interrupt();
        break;
    case Interrupt_Identity: // the FIFO control register
        fifo_ = (byte & 0x01) != 0;
        if ((byte & 0x02) != 0)
            received_.clear();
        Update_Interrupt();
        break;
    case Line_Control:
        line_control_ = byte;
        break;
    case Modem_Control:
        modem_control_ = byte & 0x1F;
        Update_Interrupt();
        break;
    case Scratch:
        scratch_ = byte;
        break;
    default: // line and modem status are read-only
        break;
    }
    return Write_Outcome::TAKEN;
}

} // namespace Vorn::Machine
