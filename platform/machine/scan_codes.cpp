// The US layout of set 1: each row of the keyboard with its first make code.
#include "platform/machine/scan_codes.hpp"

#include <array>
#include <string_view>

namespace Vorn::Machine::Scan_Codes {

namespace {

// Turns a line of text into keyboard input in two forms, scan codes or plain character codes.
// Typing looks up each character with Position, which searches the layout table, while Key_Words
// only filters by character code. Both finish with Enter.
struct Row {
    std::uint8_t First = 0;
    std::string_view Plain;
    std::string_view Shifted;
};

// A key's make code is First plus its column, so the two strings of a row must stay aligned: 's'
// and 'S' are both column 1 of the row at 0x1E, giving 0x1F.
constexpr std::array<Row, 4> Rows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

constexpr std::uint8_t Space = 0x39;
constexpr std::uint8_t Tab = 0x0F;

} // namespace

std::optional<Key_Position> Position(char character) {
    if (character == ' ')
        return Key_Position{Space, false};
    if (character == '\t')
        return Key_Position{Tab, false};
    for (const Row& row : Rows) {
        if (const auto at = row.Plain.find(character); at != std::string_view::npos)
            return Key_Position{static_cast<std::uint8_t>(row.First + at), false};
        if (const auto at = row.Shifted.find(character); at != std::string_view::npos)
            return Key_Position{static_cast<std::uint8_t>(row.First + at), true};
    }
    return std::nullopt;
}

std::vector<std::uint8_t> Typing(std::string_view line) {
    std::vector<std::uint8_t> codes;
    for (const char c : line) {
        const auto key = Position(c);
        if (!key)
            continue;
        // Shift goes down and up around each shifted character: 'A' gives 0x2A, 0x1E, 0x9E, 0xAA.
        if (key->Shifted)
            codes.push_back(Left_Shift);
        codes.push_back(key->Make);
        codes.push_back(key->Make | Release);
        if (key->Shifted)
            codes.push_back(Left_Shift | Release);
    }
    codes.push_back(Enter);
    codes.push_back(Enter | Release);
    return codes;
}

std::vector<std::uint32_t> Key_Words(std::string_view line) {
    std::vector<std::uint32_t> words;
    for (const char c : line) {
        // A line feed inside the line is dropped too, so the one added at the end is the only one.
        if (c == '\t' || (c >= 32 && c <= 126))
            words.push_back(static_cast<std::uint8_t>(c));
    }
    words.push_back('\n');
    return words;
}

} // namespace Vorn::Machine::Scan_Codes
