// The serial console mirror: copies what a console shows onto a 16550-style serial line, with
// terminal escape sequences removed, when the boot option "serial-console" is given; and lets
// programs send diagnostic lines there when "pointer-trace" is given. Process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Text_Console::Serial {

using Vorn::Invocation::Cap;

inline constexpr std::size_t Option_Buffer_Size = 512;
inline constexpr std::size_t Option_Header_Size = 8;

enum class Escape_State : std::uint8_t { Normal, Escape, Sequence };

// Removes escape sequences: an escape byte and the byte after it, or an escape, '[' and
// everything up to and including a final byte 64 to 126. The state carries over between
// calls, so a sequence split between two texts is still removed.
class Escape_Filter {
  public:
    // Whether the byte is kept; advances the state.
    bool Keep(std::uint8_t byte) {
        switch (State_) {
        case Escape_State::Normal:
            if (byte != 27)
                return true;
            State_ = Escape_State::Escape;
            return false;
        case Escape_State::Escape:
            State_ = byte == '[' ? Escape_State::Sequence : Escape_State::Normal;
            return false;
        case Escape_State::Sequence:
            if (byte >= 64 && byte <= 126)
                State_ = Escape_State::Normal;
            return false;
        }
        return false;
    }
    Escape_State State() const { return State_; }

  private:
    Escape_State State_ = Escape_State::Normal;
};

// Whether name is one of the blank-separated words of a boot-option reply: valid_length bytes
// of the buffer are valid, counting the 8-byte header before the text; a zero byte ends the
// text. Matching is exact and case-sensitive.
inline bool Option_Listed(std::span<const std::uint8_t> buffer, std::uint32_t valid_length,
                          std::string_view name) {
    if (valid_length <= Option_Header_Size)
        return false;
    const std::size_t end = std::min<std::size_t>(valid_length, buffer.size());
    std::size_t i = Option_Header_Size;
    while (i < end) {
        const std::size_t start = i;
        while (i < end && buffer[i] != ' ' && buffer[i] != 0)
            ++i;
        const std::string_view word(reinterpret_cast<const char*>(buffer.data() + start),
                                    i - start);
        if (word == name)
            return true;
        if (i >= end || buffer[i] == 0)
            return false;
        ++i; // past the blank
    }
    return false;
}

// Keeps the port caps and reads both options afresh.
void Start(Cap boot_options, Cap data_port, Cap status_port);
// Asks the boot-options cap for its text and looks for the word; false for a null cap, a
// failed call, or a reply without words or with 8 valid bytes or fewer.
bool Has_Option(Cap boot_options, std::string_view name);
// When the serial console is on: the text without escape sequences.
void Put(std::string_view text);
// When the pointer trace is on: the message and a line feed, unfiltered.
void Trace_Line(std::string_view message);
// The bytes to the UART, in blocks of 16, each after a wait for the transmitter to be empty.
void Write_Raw(std::span<const std::uint8_t> bytes);

bool Serial_Console();
bool Pointer_Trace();

// The mirror of the console screens.
struct Mirror {
    void Put(std::string_view text) { Serial::Put(text); }
};

} // namespace Vorn::Text_Console::Serial
