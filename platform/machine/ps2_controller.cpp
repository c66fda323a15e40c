// The controller's output buffer holds one byte for the reader at a time; answers to commands
// go before typed keys, which are moved into the buffer one by one as it empties.
#include "platform/machine/ps2_controller.hpp"

namespace Vorn::Machine {

namespace {

constexpr std::uint8_t Acknowledge = 0xFA;
constexpr std::uint8_t Resend = 0xFE;
constexpr std::uint8_t Passed = 0xAA;

} // namespace

Ps2_Controller::Ps2_Controller(Interrupt_Lines& interrupts) : interrupts_(interrupts) {}

void Ps2_Controller::Type(const std::vector<std::uint8_t>& codes) {
    typed_.insert(typed_.end(), codes.begin(), codes.end());
    Refill();
}

// A byte for the reader; its interrupt line is raised when the configuration enables it.
void Ps2_Controller::Put(std::uint8_t byte, bool auxiliary) {
    output_.push_back({byte, auxiliary});
    if (output_.size() != 1)
        return;
    const std::uint8_t enable = auxiliary ? 0x02 : 0x01;
    if ((configuration_ & enable) != 0)
        interrupts_.Raise(auxiliary ? Mouse_Line : Keyboard_Line);
}

// When nothing waits for the reader, the next typed scan code moves into the buffer; when no
// typed code waits either, the key source is asked for more.
void Ps2_Controller::Refill() {
    if (!output_.empty() || !Keyboard_Scans())
        return;
    if (typed_.empty() && More_Keys) {
        if (const auto more = More_Keys())
            typed_.insert(typed_.end(), more->begin(), more->end());
    }
    if (typed_.empty())
        return;
    const std::uint8_t code = typed_.front();
    typed_.pop_front();
    Put(code, false);
}

std::uint32_t Ps2_Controller::In(Port port, Width) {
    if (port == Status_Port) {
        Refill();
        std::uint8_t status = Unlocked | (configuration_ & System_Flag);
        if (command_written_)
            status |= Command_Written;
        if (!output_.empty())
            status |= output_.front().Auxiliary ? Output_Full | Auxiliary_Data : Output_Full;
        return status;
    }
    if (port != Data_Port)
        return 0xFF;
    Refill();
    if (output_.empty())
        return 0; // the buffer was read already: what it held last is gone
    const Output front = output_.front();
    output_.pop_front();
    if (!output_.empty()) {
        const Output& next = output_.front();
        if ((configuration_ & (next.Auxiliary ? 0x02 : 0x01)) != 0)
            interrupts_.Raise(next.Auxiliary ? Mouse_Line : Keyboard_Line);
    }
    return front.Byte;
}

Write_Outcome Ps2_Controller::Out(Port port, Width, std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (port == Status_Port) {
        command_written_ = true;
        Controller_Command(byte);
        return Write_Outcome::TAKEN;
    }
    if (port != Data_Port)
        return Write_Outcome::TAKEN;
    command_written_ = false;
    const Next_Data target = next_;
    next_ = Next_Data::KEYBOARD;
    switch (target) {
    case Next_Data::CONFIGURATION:
        configuration_ = byte;
        break;
    case Next_Data::OUTPUT_PORT:
        break; // the A20 gate and the reset line: nothing to do on this machine
    case Next_Data::KEYBOARD_BUFFER:
        Put(byte, false);
        break;
    case Next_Data::MOUSE_BUFFER:
        Put(byte, true);
        break;
    case Next_Data::MOUSE:
        Mouse_Command(byte);
        break;
    case Next_Data::KEYBOARD_ARGUMENT:
        Put(Acknowledge, false);
        break;
    case Next_Data::KEYBOARD:
        Keyboard_Command(byte);
        break;
    }
    return Write_Outcome::TAKEN;
}

void Ps2_Controller::Controller_Command(std::uint8_t command) {
    switch (command) {
    case 0x20:
        Put(configuration_, false);
        break;
    case 0x60:
        next_ = Next_Data::CONFIGURATION;
        break;
    case 0xA7:
        configuration_ |= 0x20;
        break;
    case 0xA8:
        configuration_ &= static_cast<std::uint8_t>(~0x20);
        break;
    case 0xA9: // test the mouse port
    case 0xAB: // test the keyboard port
        Put(0x00, false);
        break;
    case 0xAA: // self test
        Put(0x55, false);
        break;
    case 0xAD:
        configuration_ |= 0x10;
        break;
    case 0xAE:
        configuration_ &= static_cast<std::uint8_t>(~0x10);
        Refill();
        break;
    case 0xD0:
        Put(0x03, false); // the output port: A20 on, not in reset
        break;
    case 0xD1:
        next_ = Next_Data::OUTPUT_PORT;
        break;
    case 0xD2:
        next_ = Next_Data::KEYBOARD_BUFFER;
        break;
    case 0xD3:
        next_ = Next_Data::MOUSE_BUFFER;
        break;
    case 0xD4:
        next_ = Next_Data::MOUSE;
        break;
    default:
        break;
    }
}

void Ps2_Controller::Keyboard_Command(std::uint8_t command) {
    switch (command) {
    case 0xFF: // reset: what was typed and not read is dropped
        typed_.clear();
        output_.clear();
        scanning_ = true;
        Put(Acknowledge, false);
        Put(Passed, false);
        break;
    case 0xF2: // identify: a keyboard with translation
        Put(Acknowledge, false);
        Put(0xAB, false);
        Put(0x41, false);
        break;
    case 0xF4:
        scanning_ = true;
        Put(Acknowledge, false);
        break;
    case 0xF5:
        scanning_ = false;
        Put(Acknowledge, false);
        break;
    case 0xF6:
        Put(Acknowledge, false);
        break;
    case 0xED: // LEDs
    case 0xF0: // scan-code set
    case 0xF3: // typematic rate
        next_ = Next_Data::KEYBOARD_ARGUMENT;
        Put(Acknowledge, false);
        break;
    case 0xEE:
        Put(0xEE, false);
        break;
    default:
        Put(Resend, false);
        break;
    }
}

void Ps2_Controller::Mouse_Command(std::uint8_t command) {
    Put(Acknowledge, true);
    if (command == 0xFF) {
        Put(Passed, true);
        Put(0x00, true);
    } else if (command == 0xF2) {
        Put(0x00, true);
    }
}

} // namespace Vorn::Machine
