// The keys in what is typed on a Linux terminal: UTF-8 characters, control characters and the
// escape sequences of cursor and function keys, turned into the keys of a Vorn terminal (a code
// point or a special key, with modifier bits).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Vorn::Host_Terminals::Keys {

struct Key {
    std::uint32_t Code = 0;
    std::uint32_t Modifiers = 0;

    friend bool operator==(const Key&, const Key&) = default;
};

// Modifier bits.
inline constexpr std::uint32_t Shift = 1;
inline constexpr std::uint32_t Control = 2;
inline constexpr std::uint32_t Alt = 4;

// Codes: Enter (a carriage return, a line feed, or both) is 10, Escape 27, and Backspace what
// the terminal sends (127 or 8); special keys from 16#110000#.
inline constexpr std::uint32_t Enter = 10;
inline constexpr std::uint32_t Escape = 27;
inline constexpr std::uint32_t Up = 0x110000;
inline constexpr std::uint32_t Down = 0x110001;
inline constexpr std::uint32_t Left = 0x110002;
inline constexpr std::uint32_t Right = 0x110003;
inline constexpr std::uint32_t Home = 0x110004;
inline constexpr std::uint32_t End = 0x110005;
inline constexpr std::uint32_t Page_Up = 0x110006;
inline constexpr std::uint32_t Page_Down = 0x110007;
inline constexpr std::uint32_t Insert = 0x110008;
inline constexpr std::uint32_t Delete = 0x110009;
// F1 .. F12 are F1 + 0 .. F1 + 11.
inline constexpr std::uint32_t F1 = 0x110011;
// What an undecodable UTF-8 byte gives.
inline constexpr std::uint32_t Replacement = 0xFFFD;

// The longest escape sequence taken; a longer one is dropped.
inline constexpr std::size_t Longest_Sequence = 16;

// Decodes typed bytes as they come, in as many pieces as they come in.
class Decoder {
  public:
    // The keys that the bytes complete are appended to keys.
    void Put(std::span<const std::uint8_t> bytes, std::vector<Key>& keys);
    // Whether the bytes so far may begin a longer key (an escape sequence or a character).
    bool Pending() const { return state_ != State::GROUND || utf8_needed_ != 0; }
    // No more bytes come for now: a lone Escape is the Escape key, a cut character is
    // Replacement, a cut sequence is dropped.
    void Flush(std::vector<Key>& keys);

  private:
    enum class State : std::uint8_t { GROUND, ESCAPE, CSI, SS3 };

    void Put_Byte(std::uint8_t byte, std::vector<Key>& keys);
    void Ground(std::uint8_t byte, std::vector<Key>& keys);
    void Character(std::uint32_t code, std::vector<Key>& keys);
    void Sequence_End(std::uint8_t final, std::vector<Key>& keys);
    void Abandon_Character(std::vector<Key>& keys);

    State state_ = State::GROUND;
    // The Alt of an Escape before the key.
    bool alt_ = false;
    // A carriage return was the last byte: a line feed right after it is the same Enter.
    bool after_return_ = false;
    // A UTF-8 character being collected.
    std::uint32_t utf8_code_ = 0;
    std::uint32_t utf8_least_ = 0;
    int utf8_needed_ = 0;
    // The parameter bytes of an escape sequence.
    std::string sequence_;
};

} // namespace Vorn::Host_Terminals::Keys
