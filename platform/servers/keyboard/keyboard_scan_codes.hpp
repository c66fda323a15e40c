// Vorn.Keyboard_Driver.Scan_Codes: the bytes a PS/2 keyboard sends (set 1, a US layout) turned
// into the key words the consoles take: a key's code (a character, or a special key from
// 16#110000#) in bits 0-23 and its modifiers (Shift 1, Control 2, Alt 4) in bits 24-26, one
// word for each key pressed. Releases only change the modifiers; bytes the decoder does not
// know are dropped.
#pragma once

#include <cstdint>
#include <optional>

namespace Vorn::Keyboard_Driver::Scan_Codes {

// Bytes of set 1 with a meaning of their own.
constexpr std::uint8_t Extended = 0xE0;     // the next byte is of the extended keys
constexpr std::uint8_t Pause_Prefix = 0xE1; // Pause: five more bytes, no key
constexpr std::uint8_t Release_Bit = 0x80;
constexpr std::uint8_t Enter = 0x1C;

class Decoder {
  public:
    // The key word of a key pressed, when the byte completes one.
    std::optional<std::uint32_t> Put(std::uint8_t byte);
    // The last byte was the release of Enter: a typed line is complete.
    bool Line_Ended() const { return line_ended_; }
    std::uint32_t Modifiers() const;

  private:
    std::optional<std::uint32_t> Press(std::uint8_t make, bool extended);
    std::optional<std::uint32_t> Character(std::uint8_t make);
    void Release(std::uint8_t make, bool extended);

    bool extended_ = false;
    int pause_left_ = 0;
    bool left_shift_ = false;
    bool right_shift_ = false;
    bool left_control_ = false;
    bool right_control_ = false;
    bool left_alt_ = false;
    bool right_alt_ = false;
    bool caps_lock_ = false;
    bool line_ended_ = false;
};

} // namespace Vorn::Keyboard_Driver::Scan_Codes
