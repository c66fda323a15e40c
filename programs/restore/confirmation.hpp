// The typed confirmation: PS/2 scan codes of set 1 turned into a line of at most 40
// characters, with backspace, ended by enter; a letter typed with a shift key held is a capital.
// The caller reads the controller's ports and echoes; this unit only decides what each code does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Restore::Confirmation {

constexpr std::size_t Max_Typed = 40;

enum class Effect : std::uint8_t {
    NONE,     // ignored (a release, a prefix, an unknown or prefixed key, a full line)
    APPENDED, // Character() was added; echo it
    ERASED,   // the last character was dropped; show the line again on a new line
    ENTERED,  // the line is done
};

class Line {
  public:
    // One byte from the data port; Auxiliary is status bit 5 (the byte is the mouse's).
    Effect Feed(std::uint8_t code, bool auxiliary);

    std::string_view Typed() const { return {typed_.data(), length_}; }
    char Character() const { return last_; }
    bool Matches(std::string_view expected) const { return Typed() == expected; }

  private:
    std::array<char, Max_Typed> typed_{};
    std::size_t length_ = 0;
    bool prefixed_ = false;
    bool shifted_ = false;
    char last_ = 0;
};

// The character of a make code, 0 for none: 2-11 digits, 16-25, 30-38 and 44-50 the letter
// rows, 57 a blank.
char Character_Of(std::uint8_t code);

constexpr std::uint8_t Enter_Code = 28;
constexpr std::uint8_t Backspace_Code = 14;
constexpr std::uint8_t Prefix_Code = 0xE0;
constexpr std::uint8_t Left_Shift_Code = 42;
constexpr std::uint8_t Right_Shift_Code = 54;

} // namespace Restore::Confirmation
