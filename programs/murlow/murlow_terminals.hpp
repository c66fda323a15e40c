// The terminal that the story player's screen draws on: the operations it uses of a
// Screens.Terminal client, so that the screen can run over the real client or a test double.
#pragma once

#include <cstdint>
#include <string_view>

namespace Vorn::Murlow_Terminals {

// A key as the terminal gives it: a code point, or a special key from 0x110000, with its
// modifiers (Alt is the bit of value 4).
struct Key {
    std::uint32_t Code = 0;
    unsigned Modifiers = 0;
};

inline constexpr unsigned Alt_Modifier = 4;
inline constexpr std::uint32_t Delete_Key = 0x110009;

struct Terminal_Size {
    unsigned Columns = 0;
    unsigned Rows = 0;
};

class Terminal {
  public:
    virtual ~Terminal();

    // Text shown at the cursor, which advances.
    virtual void Write(std::string_view text) = 0;
    virtual void Clear() = 0;
    virtual void Clear_To_End_Of_Line() = 0;
    // With line editing off, keys come one by one through Read_Key and are not echoed.
    virtual void Disable_Line_Editing() = 0;
    virtual void Enable_Line_Editing() = 0;
    // For text written afterwards.
    virtual void Set_Attributes(bool bold, bool reverse) = 0;
    virtual Terminal_Size Get_Size() = 0;
    // Waits for one key.
    virtual Key Read_Key() = 0;
    // Column and row from 0.
    virtual void Move_Cursor(unsigned column, unsigned row) = 0;
    // The screen moves up that many rows; the freed rows are blank.
    virtual void Scroll(unsigned lines) = 0;
};

} // namespace Vorn::Murlow_Terminals
