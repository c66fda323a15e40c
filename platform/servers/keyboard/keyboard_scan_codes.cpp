// Vorn.Keyboard_Driver.Scan_Codes: set 1 of a US keyboard.
#include "platform/servers/keyboard/keyboard_scan_codes.hpp"

#include <array>
#include <string_view>

#include "library/console/keys.hpp"
#include "platform/servers/terminal/host_terminals_keys.hpp"

namespace Vorn::Keyboard_Driver::Scan_Codes {

namespace {

namespace Special = Host_Terminals::Keys;

// Turns the bytes of a keyboard controller, one at a time, into key words made of a code and the
// modifiers held. Put deals with prefixes and the Pause sequence, then passes the make code to
// Press or Release; both keep the modifier flags, and Press gives a word for a key that has one,
// through Character for the character keys. The state lasts from byte to byte, so one decoder must
// get the whole stream in order.
constexpr std::uint8_t Left_Shift = 0x2A;
constexpr std::uint8_t Right_Shift = 0x36;
constexpr std::uint8_t Control = 0x1D;
constexpr std::uint8_t Alt = 0x38;
constexpr std::uint8_t Caps_Lock = 0x3A;
// Pause sends E1 and five more bytes, among them 1D, which would otherwise be taken for Control.
constexpr int Pause_Bytes = 5;

// Each row of character keys with its first make code.
struct Row {
    // A key's place in both strings is its make code less First, so the strings must be equally
    // long. In the row from 0x10, make code 0x12 is at place 2: e, or E with Shift.
    std::uint8_t First = 0;
    std::string_view Plain;
    std::string_view Shifted;
};
constexpr std::array<Row, 4> Rows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

// The keys that are not characters, by make code; with the extended prefix or on the keypad
// (which this keyboard reads as its cursor block).
struct Named {
    std::uint8_t Make = 0;
    std::uint32_t Code = 0;
};
constexpr std::array<Named, 10> Cursor_Block{{
    {0x48, Special::Up},
    {0x50, Special::Down},
    {0x4B, Special::Left},
    {0x4D, Special::Right},
    {0x47, Special::Home},
    {0x4F, Special::End},
    {0x49, Special::Page_Up},
    {0x51, Special::Page_Down},
    {0x52, Special::Insert},
    {0x53, Special::Delete},
}};

bool Letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::uint32_t Decoder::Modifiers() const {
    std::uint32_t modifiers = 0;
    // Left and right are held apart, so letting go of one Shift while the other is down keeps the
    // modifier.
    if (left_shift_ || right_shift_)
        modifiers |= Special::Shift;
    if (left_control_ || right_control_)
        modifiers |= Special::Control;
    if (left_alt_ || right_alt_)
        modifiers |= Special::Alt;
    return modifiers;
}

std::optional<std::uint32_t> Decoder::Put(std::uint8_t byte) {
    // True only after the byte that releases Enter, and cleared by the next byte whatever it is.
    line_ended_ = false;
    // Comes before the prefix tests, since the swallowed bytes include a second E1.
    if (pause_left_ > 0) {
        --pause_left_;
        return std::nullopt;
    }
    if (byte == Extended) {
        extended_ = true;
        return std::nullopt;
    }
    if (byte == Pause_Prefix) {
        extended_ = false;
        pause_left_ = Pause_Bytes;
        return std::nullopt;
    }
    // The prefix counts for one byte only, so it is taken and cleared before the key is handled.
    const bool extended = extended_;
    extended_ = false;
    // A release is the make code with the top bit set: 0x9E is the release of 0x1E, the A key.
    const auto make = static_cast<std::uint8_t>(byte & ~Release_Bit);
    if ((byte & Release_Bit) != 0) {
        Release(make, extended);
        line_ended_ = make == Enter;
        return std::nullopt;
    }
    return Press(make, extended);
}

void Decoder::Release(std::uint8_t make, bool extended) {
    switch (make) {
    case Left_Shift:
        // An extended shift is one the keyboard adds around a cursor key: not a shift key.
        if (!extended)
            left_shift_ = false;
        return;
    case Right_Shift:
        if (!extended)
            right_shift_ = false;
        return;
    // Both Control keys have the same make code; the prefix marks the right one. Alt works
    // likewise.
    case Control:
        (extended ? right_control_ : left_control_) = false;
        return;
    case Alt:
        (extended ? right_alt_ : left_alt_) = false;
        return;
    default:
        return;
    }
}

std::optional<std::uint32_t> Decoder::Press(std::uint8_t make, bool extended) {
    const auto word = [this](std::uint32_t code) {
        return Keys::To_Word(Keys::Key{code, Modifiers()});
    };
    switch (make) {
    case Left_Shift:
        if (!extended)
            left_shift_ = true;
        return std::nullopt;
    case Right_Shift:
        if (!extended)
            right_shift_ = true;
        return std::nullopt;
    case Control:
        (extended ? right_control_ : left_control_) = true;
        return std::nullopt;
    case Alt:
        (extended ? right_alt_ : left_alt_) = true;
        return std::nullopt;
    case Caps_Lock:
        caps_lock_ = !caps_lock_;
        return std::nullopt;
    case 0x01:
        return word(Special::Escape);
    case 0x0E:
        return word(8); // Backspace
    case 0x0F:
        return word(9);
    case Enter:
        return word(Special::Enter);
    case 0x39:
        return word(' ');
    default:
        break;
    }
    // Comes before the test of the prefix, so 0x48 gives Up both from the arrow key and from the
    // keypad's 8.
    for (const Named& key : Cursor_Block)
        if (key.Make == make)
            return word(key.Code);
    // 0x44 - 0x3B = 9 gives F10. F11 and F12 have codes apart from these and need their own step.
    if (make >= 0x3B && make <= 0x44) // F1 to F10
        return word(Special::F1 + (make - 0x3Bu));
    if (make == 0x57 || make == 0x58) // F11, F12
        return word(Special::F1 + 10 + (make - 0x57u));
    // Must come before the plain keys: Print Screen sends 0x37 with the prefix and would otherwise
    // type a *.
    if (extended) { // the keypad's / and Enter are read as their characters
        if (make == 0x35)
            return word('/');
        return std::nullopt;
    }
    switch (make) {
    case 0x37:
        return word('*');
    case 0x4A:
        return word('-');
    case 0x4E:
        return word('+');
    default:
        return Character(make);
    }
}

std::optional<std::uint32_t> Decoder::Character(std::uint8_t make) {
    for (const Row& row : Rows) {
        if (make < row.First || make >= row.First + row.Plain.size())
            continue;
        const std::size_t at = make - row.First;
        char c = (left_shift_ || right_shift_) ? row.Shifted[at] : row.Plain[at];
        // Flips the case of letters only, so Shift with Caps Lock gives a small letter and digits
        // stay as they are.
        if (caps_lock_ && Letter(c))
            c = static_cast<char>(c ^ 0x20);
        // Ctrl+C, for instance, turns 0x63 into 3; the modifiers still go into the word beside it.
        std::uint32_t code = static_cast<std::uint8_t>(c);
        // Control with a letter or one of @ [ \ ] ^ _ gives the control character.
        if ((left_control_ || right_control_) && (Letter(c) || (c >= '@' && c <= '_')))
            code &= 0x1F;
        return Keys::To_Word(Keys::Key{code, Modifiers()});
    }
    // A make code in no row, such as Num Lock's 0x45, gives no word.
    return std::nullopt;
}

} // namespace Vorn::Keyboard_Driver::Scan_Codes
