// Scan codes to the typed line.
#include "programs/restore/confirmation.hpp"

namespace Restore::Confirmation {

// Each row of keys has consecutive codes, so the offset from the row's first code indexes its
// string: code 11 gives digits[9], '0'.
char Character_Of(std::uint8_t code) {
    constexpr std::string_view digits = "1234567890";
    constexpr std::string_view top = "qwertyuiop";
    constexpr std::string_view middle = "asdfghjkl";
    constexpr std::string_view bottom = "zxcvbnm";
    if (code >= 2 && code <= 11)
        return digits[code - 2];
    if (code >= 16 && code <= 25)
        return top[code - 16];
    if (code >= 30 && code <= 38)
        return middle[code - 30];
    if (code >= 44 && code <= 50)
        return bottom[code - 44];
    if (code == 57)
        return ' ';
    return 0;
}

Effect Line::Feed(std::uint8_t code, bool auxiliary) {
    if (auxiliary)
        return Effect::NONE;
    if (code == Prefix_Code) {
        prefixed_ = true;
        return Effect::NONE;
    }
    // A shift key held makes the letters capitals, so that "Erase" is not "erase".
    if ((code & 0x7F) == Left_Shift_Code || (code & 0x7F) == Right_Shift_Code) {
        shifted_ = (code & 0x80) == 0;
        prefixed_ = false;
        return Effect::NONE;
    }
    if ((code & 0x80) != 0) {
        prefixed_ = false;
        return Effect::NONE;
    }
    // Copied, then cleared, so that a prefix affects one code only. Enter is tested before the
    // copy, so a prefixed enter also ends the line.
    const bool prefixed = prefixed_;
    prefixed_ = false;
    if (code == Enter_Code)
        return Effect::ENTERED;
    if (prefixed)
        return Effect::NONE;
    if (code == Backspace_Code) {
        if (length_ == 0)
            return Effect::NONE;
        // Only the length shrinks; last_ keeps its old value.
        --length_;
        return Effect::ERASED;
    }
    char c = Character_Of(code);
    if (shifted_ && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    else if (shifted_ && c != ' ')
        c = 0; // a shifted digit is a sign this line does not take
    // At 40 characters further ones are dropped, which keeps the write below inside typed_;
    // backspace and enter still work.
    if (c == 0 || length_ == Max_Typed)
        return Effect::NONE;
    typed_[length_++] = c;
    last_ = c;
    return Effect::APPENDED;
}

} // namespace Restore::Confirmation
