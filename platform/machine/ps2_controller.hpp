// The PS/2 controller: data at 16#60#, status and commands at 16#64#. The keyboard sends set-1
// scan codes; each waits its turn in the output buffer, which status bit 0 says is full and bit
// 5 says holds a byte of the auxiliary device (the mouse, which answers its commands and never
// moves). The controller's and the keyboard's commands are answered as a PC's are. Typed keys
// come from a source that is asked for more when the buffer has run dry and the keyboard scans:
// the keys of a script are taken only by whoever reads the keyboard.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/machine/interrupt_lines.hpp"
#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

class Ps2_Controller : public Port_Device {
  public:
    static constexpr Port Data_Port = 0x60;
    static constexpr Port Status_Port = 0x64;
    static constexpr int Keyboard_Line = 1;
    static constexpr int Mouse_Line = 12;
    // Status bits.
    static constexpr std::uint8_t Output_Full = 0x01, System_Flag = 0x04, Command_Written = 0x08,
                                  Unlocked = 0x10, Auxiliary_Data = 0x20;

    explicit Ps2_Controller(Interrupt_Lines& interrupts);

    // Asked for the scan codes of the next keys when the buffer is empty; nothing when none
    // are typed yet.
    std::function<std::optional<std::vector<std::uint8_t>>()> More_Keys{};

    // Scan codes of keys that were typed, behind what waits already.
    void Type(const std::vector<std::uint8_t>& codes);
    // Every typed scan code has been read.
    bool Typed_Out() const { return typed_.empty() && output_.empty(); }

    std::uint32_t In(Port port, Width width) override;
    Write_Outcome Out(Port port, Width width, std::uint32_t value) override;

  private:
    struct Output {
        std::uint8_t Byte = 0;
        bool Auxiliary = false;
    };
    // What a data-port write goes to.
    enum class Next_Data : std::uint8_t {
        KEYBOARD,
        CONFIGURATION,
        OUTPUT_PORT,
        KEYBOARD_BUFFER,
        MOUSE_BUFFER,
        MOUSE,
        KEYBOARD_ARGUMENT, // the argument of a keyboard command (LEDs, scan-code set, rate)
    };

    bool Keyboard_Scans() const { return scanning_ && (configuration_ & 0x10) == 0; }
    void Put(std::uint8_t byte, bool auxiliary);
    void Refill();
    void Controller_Command(std::uint8_t command);
    void Keyboard_Command(std::uint8_t command);
    void Mouse_Command(std::uint8_t command);

    Interrupt_Lines& interrupts_;
    std::deque<Output> output_{};
    std::deque<std::uint8_t> typed_{};
    std::uint8_t configuration_ = 0x45; // keyboard interrupt, system flag, translation
    Next_Data next_ = Next_Data::KEYBOARD;
    bool command_written_ = false;
    bool scanning_ = true;
};

} // namespace Vorn::Machine
