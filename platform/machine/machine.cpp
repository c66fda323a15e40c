// The machine's parts wired together.
#include "platform/machine/machine.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine/boot_tags.hpp"
#include "platform/machine/scan_codes.hpp"

namespace Vorn::Machine {

Pc::Pc(Machine_Options options)
    : options_(std::move(options)), clock_(options_.Fast_Time),
      com1_(Serial_Port::Com1, Serial_Port::Com1_Line, interrupts_),
      com2_(Serial_Port::Com2, Serial_Port::Com2_Line, interrupts_), keyboard_(interrupts_),
      pci_(options_.Defect_Command_Bits),
      key_lines_(options_.Key_Lines.begin(), options_.Key_Lines.end()) {
    bus_.Attach(Crt_Controller::Index_Port, Crt_Controller::Data_Port, crt_);
    bus_.Attach(Serial_Port::Com1, Serial_Port::Com1 + 7, com1_);
    bus_.Attach(Serial_Port::Com2, Serial_Port::Com2 + 7, com2_);
    bus_.Attach(Ps2_Controller::Data_Port, Ps2_Controller::Data_Port, keyboard_);
    bus_.Attach(Ps2_Controller::Status_Port, Ps2_Controller::Status_Port, keyboard_);
    bus_.Attach(Pci_Configuration::Address_Port, Pci_Configuration::Address_Port + 3, pci_);
    bus_.Attach(Pci_Configuration::Data_Port, Pci_Configuration::Data_Port + 3, pci_);
    com1_.Transmit = [this](std::uint8_t byte) { Transmit(byte); };
    com2_.Transmit = [this](std::uint8_t byte) { Transmit(byte); };
    keyboard_.More_Keys = [this]() -> std::optional<std::vector<std::uint8_t>> {
        const auto line = Take_Key_Line();
        if (!line)
            return std::nullopt;
        return Scan_Codes::Typing(*line);
    };
}

Pc::~Pc() {
    if (serial_log_ != nullptr)
        std::fclose(serial_log_);
}

bool Pc::Start(std::string& error) {
    if (!memory_.Create(options_.Framebuffer_Width, options_.Framebuffer_Height, error))
        return false;
    if (!options_.Serial_Log.empty()) {
        serial_log_ = std::fopen(options_.Serial_Log.c_str(), "a");
        if (serial_log_ == nullptr) {
            error = options_.Serial_Log + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void Pc::Transmit(std::uint8_t byte) {
    serial_.push_back(static_cast<char>(byte));
    if (serial_log_ == nullptr)
        return;
    std::fputc(byte, serial_log_);
    // Whole lines reach the file at once, so that someone reading it follows the boot.
    if (byte == '\n')
        std::fflush(serial_log_);
}

std::optional<std::vector<std::uint8_t>> Pc::Boot_Tag(std::uint32_t type) const {
    if (type == Boot_Tags::Command_Line_Type)
        return Boot_Tags::Command_Line(options_.Command_Line);
    if (type != Boot_Tags::Framebuffer_Type || !memory_.Has_Framebuffer())
        return std::nullopt;
    Boot_Tags::Framebuffer framebuffer;
    framebuffer.Address = std::uint64_t{memory_.Framebuffer_Pages().First} * Page_Size;
    framebuffer.Pitch = memory_.Framebuffer_Pitch();
    framebuffer.Width = memory_.Framebuffer_Width();
    framebuffer.Height = memory_.Framebuffer_Height();
    return Boot_Tags::Framebuffer_Tag(framebuffer);
}

std::optional<std::string> Pc::Take_Key_Line() {
    if (key_lines_.empty())
        return std::nullopt;
    // A reader that polls the keyboard without ever letting the machine wait is given the
    // line after a while of asking.
    constexpr int Asks_Of_A_Poller = 50;
    if (options_.Pace_Keys && !key_released_ && ++unreleased_asks_ < Asks_Of_A_Poller)
        return std::nullopt;
    key_released_ = false;
    unreleased_asks_ = 0;
    std::string line = std::move(key_lines_.front());
    key_lines_.pop_front();
    return line;
}

void Pc::Release_Key_Line() {
    if (key_released_ || key_lines_.empty() || !keyboard_.Typed_Out())
        return;
    key_released_ = true;
    keyboard_.Type({});
}

void Pc::Add_Key_Line(std::string line) {
    key_lines_.push_back(std::move(line));
    // A key pressed reaches the controller at once, as on a PC: when its buffer is empty the
    // line's first scan code moves in and raises IRQ 1, so a keyboard driver that waits for
    // the interrupt hears of it.
    keyboard_.Type({});
}

void Pc::Show_Boot_Text(std::span<const std::string> lines) {
    const std::span<std::uint16_t> text = memory_.Text();
    std::fill(text.begin(), text.end(), std::uint16_t{0x0720});
    // The cursor needs a row below the text: the last 24 lines when there are more.
    if (lines.size() > Text_Rows - 1)
        lines = lines.last(Text_Rows - 1);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::string& line = lines[row];
        for (std::size_t column = 0; column < line.size() && column < Text_Columns; ++column)
            text[row * Text_Columns + column] =
                static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(line[column]));
    }
    crt_.Set_Cursor(static_cast<std::uint16_t>(lines.size() * Text_Columns));
}

} // namespace Vorn::Machine
