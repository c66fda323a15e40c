// The CRT controller's index and data registers; an index past the last register reads 16#FF#
// and drops what is written, as unimplemented registers do.
#include "platform/machine/crt_controller.hpp"

namespace Vorn::Machine {

namespace {

// The registers of 80 x 25 text mode as the firmware leaves them.
constexpr std::array<std::uint8_t, Crt_Controller::Register_Count> Text_Mode{
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

} // namespace

Crt_Controller::Crt_Controller() : registers_(Text_Mode) {}

std::uint16_t Crt_Controller::Cursor() const {
    return static_cast<std::uint16_t>(registers_[Cursor_High] << 8 | registers_[Cursor_Low]);
}

void Crt_Controller::Set_Cursor(std::uint16_t position) {
    registers_[Cursor_High] = static_cast<std::uint8_t>(position >> 8);
    registers_[Cursor_Low] = static_cast<std::uint8_t>(position);
}

std::uint32_t Crt_Controller::In(Port port, Width width) {
    const std::uint32_t data = index_ < Register_Count ? registers_[index_] : 0xFF;
    if (port == Index_Port)
        return width == Width::Bits_8 ? index_ : (data << 8 | index_);
    return data;
}

Write_Outcome Crt_Controller::Out(Port port, Width width, std::uint32_t value) {
    if (port == Index_Port) {
        index_ = static_cast<std::uint8_t>(value);
        if (width == Width::Bits_8)
            return Write_Outcome::TAKEN;
        value >>= 8;
    }
    if (index_ < Register_Count)
        registers_[index_] = static_cast<std::uint8_t>(value);
    return Write_Outcome::TAKEN;
}

} // namespace Vorn::Machine
