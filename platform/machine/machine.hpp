// The simulated PC that the host kernel serves to its processes: the port bus with its device
// models (CRT controller, two 16550 serial ports, the PS/2 controller, PCI configuration), the
// interrupt lines, the memory that device pages reach (low memory with the VGA text buffer, the
// optional framebuffer), the boot information tags and the machine's one clock.
//
// Serial output is appended to the serial log as it is sent. The keys of a script are lines of
// text; each line is typed once, to whoever reads the keyboard first: the PS/2 controller (as
// scan codes) or a console's key source (Take_Key_Line, as key words).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/clock.hpp"
#include "platform/machine/crt_controller.hpp"
#include "platform/machine/interrupt_lines.hpp"
#include "platform/machine/pci_configuration.hpp"
#include "platform/machine/physical_memory.hpp"
#include "platform/machine/port_bus.hpp"
#include "platform/machine/ps2_controller.hpp"
#include "platform/machine/serial_port.hpp"

namespace Vorn::Machine {

struct Machine_Options {
    // Where the serial ports' bytes go, appended; empty: they are only kept in memory.
    std::string Serial_Log{};
    std::string Command_Line{};
    // The framebuffer's size in pixels; 0 x 0: the machine has none.
    std::uint32_t Framebuffer_Width = 0;
    std::uint32_t Framebuffer_Height = 0;
    std::uint32_t Memory_MiB = 128;
    bool Fast_Time = false;
    std::vector<std::string> Key_Lines{};
    // The script's lines are typed one at a time, each once Release_Key_Line lets it (vorn
    // boot does when the machine waits) or once a reader that polls has asked for a while: a
    // script then answers each prompt as a person would, instead of typing everything ahead
    // into the first read.
    bool Pace_Keys = false;
    // Test switch: a deliberate defect, bits the IDE controller's command register takes beyond
    // its own (16#407#); 0 in every real boot.
    std::uint16_t Defect_Command_Bits = 0;
};

class Pc {
  public:
    explicit Pc(Machine_Options options);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // Makes the memory and opens the serial log; false with the reason when it cannot.
    bool Start(std::string& error);

    const Machine_Options& Options() const { return options_; }
    Port_Bus& Ports() { return bus_; }
    Interrupt_Lines& Interrupts() { return interrupts_; }
    Vorn::Machine::Clock& Time() { return clock_; }
    Physical_Memory& Memory() { return memory_; }
    Crt_Controller& Crt() { return crt_; }
    Serial_Port& Com1() { return com1_; }
    Serial_Port& Com2() { return com2_; }
    Ps2_Controller& Keyboard() { return keyboard_; }
    Pci_Configuration& Pci() { return pci_; }

    // The boot information tag of the type (1 the command line, 8 the framebuffer, when the
    // machine has one); nothing for any other.
    std::optional<std::vector<std::uint8_t>> Boot_Tag(std::uint32_t type) const;

    // The next line of the key script for a console; nothing when none is left (or, pacing the
    // keys, when none is let go yet).
    std::optional<std::string> Take_Key_Line();
    // Pacing the keys: lets the next line go, and offers it to the keyboard controller at once,
    // when the controller has typed out the one before.
    void Release_Key_Line();
    // A line typed at the host's keyboard, behind those waiting; the keyboard controller is
    // told at once (its buffer takes the next scan code when it is empty).
    void Add_Key_Line(std::string line);

    // The boot loader's text: the lines on the text screen from row 0 (the last 24 when there
    // are more), light grey on black, the rest blank, the cursor at the start of the row below.
    void Show_Boot_Text(std::span<const std::string> lines);

    // The restart cap was invoked: the run of every process ends, and the machine boots again.
    void Request_Restart() { restart_ = true; }
    bool Restart_Requested() const { return restart_; }
    // The lines of the key script nobody has taken yet, for the next boot.
    std::vector<std::string> Remaining_Key_Lines() const {
        return {key_lines_.begin(), key_lines_.end()};
    }

    // Everything the serial ports sent since the machine started.
    const std::string& Serial_Output() const { return serial_; }

  private:
    void Transmit(std::uint8_t byte);

    Machine_Options options_;
    Interrupt_Lines interrupts_{};
    Vorn::Machine::Clock clock_;
    Physical_Memory memory_{};
    Port_Bus bus_{};
    Crt_Controller crt_{};
    Serial_Port com1_;
    Serial_Port com2_;
    Ps2_Controller keyboard_;
    Pci_Configuration pci_;
    bool key_released_ = false;
    int unreleased_asks_ = 0;
    std::deque<std::string> key_lines_{};
    std::string serial_{};
    std::FILE* serial_log_ = nullptr;
    bool restart_ = false;
};

} // namespace Vorn::Machine
