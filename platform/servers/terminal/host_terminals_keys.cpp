// Decoding typed bytes into keys, one byte at a time, so that a key may come in pieces.
#include "platform/servers/terminal/host_terminals_keys.hpp"

#include <array>

namespace Vorn::Host_Terminals::Keys {

namespace {

// Turns typed bytes into keys with a state machine whose state lives in the decoder, so a key may
// be split between calls of Put. Put_Byte first feeds a UTF-8 character in progress, then goes by
// state: Ground handles plain bytes, and Sequence_End reads a finished escape sequence through the
// lookup tables. Finished keys are appended to the caller's vector in typing order. A lone Escape
// stays held until another byte or Flush settles it, so Flush has to be called once input pauses.
constexpr std::uint32_t Tab = 9;
constexpr std::uint32_t Most_Parameter = 1000;

// The keys of "ESC [ n ~".
std::uint32_t Tilde_Key(std::uint32_t number) {
    switch (number) {
    case 1:
    case 7:
        return Home;
    case 2:
        return Insert;
    case 3:
        return Delete;
    case 4:
    case 8:
        return End;
    case 5:
        return Page_Up;
    case 6:
        return Page_Down;
    default:
        break;
    }
    // The numbers skip 16 and 22, hence three ranges: 15 is F5, 17 gives F1 + 5, which is F6, and
    // 23 gives F11. A skipped number falls through to 0, no key.
    if (number >= 11 && number <= 15)
        return F1 + (number - 11);
    if (number >= 17 && number <= 21)
        return F1 + 5 + (number - 17);
    if (number == 23 || number == 24)
        return F1 + 10 + (number - 23);
    return 0;
}

// The keys that a final letter names by itself ("ESC [ A", "ESC O P").
std::uint32_t Letter_Key(std::uint8_t final) {
    switch (final) {
    case 'A':
        return Up;
    case 'B':
        return Down;
    case 'C':
        return Right;
    case 'D':
        return Left;
    case 'H':
        return Home;
    case 'F':
        return End;
    case 'P':
        return F1;
    case 'Q':
        return F1 + 1;
    case 'R':
        return F1 + 2;
    case 'S':
        return F1 + 3;
    default:
        return 0;
    }
}

// The modifiers of a sequence's second parameter: 1 + bits for Shift 1, Alt 2, Control 4.
std::uint32_t Modifiers_Of(std::uint32_t parameter) {
    if (parameter < 2 || parameter > 16)
        return 0;
    // The bit order differs from that of Key, so each bit is mapped by itself: parameter 6 gives
    // bits 5, Shift and Control, which is 3 in Key. The bit worth 8 is ignored.
    const std::uint32_t bits = parameter - 1;
    return ((bits & 1) != 0 ? Shift : 0) | ((bits & 2) != 0 ? Alt : 0) |
           ((bits & 4) != 0 ? Control : 0);
}

} // namespace

void Decoder::Put(std::span<const std::uint8_t> bytes, std::vector<Key>& keys) {
    for (const std::uint8_t byte : bytes)
        Put_Byte(byte, keys);
}

void Decoder::Flush(std::vector<Key>& keys) {
    // This comes before alt_ is cleared, so that an Alt typed before the cut character still
    // reaches its Replacement.
    if (utf8_needed_ != 0)
        Abandon_Character(keys);
    if (state_ == State::ESCAPE)
        keys.push_back({Escape, 0});
    state_ = State::GROUND;
    sequence_.clear();
    alt_ = false;
}

void Decoder::Abandon_Character(std::vector<Key>& keys) {
    utf8_needed_ = 0;
    Character(Replacement, keys);
}

void Decoder::Character(std::uint32_t code, std::vector<Key>& keys) {
    // One Escape prefix counts for one key only, so alt_ is spent here.
    keys.push_back({code, alt_ ? Alt : 0});
    alt_ = false;
}

void Decoder::Put_Byte(std::uint8_t byte, std::vector<Key>& keys) {
    if (utf8_needed_ != 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8_code_ = utf8_code_ << 6 | (byte & 0x3F);
            if (--utf8_needed_ == 0) {
                // A code below utf8_least_ was spelled with more bytes than it needs: E0 80 80
                // decodes to 0, below 0x800, and becomes Replacement.
                const bool surrogate = utf8_code_ >= 0xD800 && utf8_code_ <= 0xDFFF;
                Character(utf8_code_ < utf8_least_ || surrogate || utf8_code_ > 0x10FFFF
                              ? Replacement
                              : utf8_code_,
                          keys);
            }
            return;
        }
        // The byte does not continue the character, so the cut character gives Replacement and the
        // byte is then decoded afresh.
        Abandon_Character(keys);
    }
    switch (state_) {
    case State::GROUND:
        Ground(byte, keys);
        return;
    case State::ESCAPE:
        if (byte == '[' || byte == 'O') {
            state_ = byte == '[' ? State::CSI : State::SS3;
            sequence_.clear();
            return;
        }
        state_ = State::GROUND;
        if (byte == 0x1B) {
            keys.push_back({Escape, Alt});
            return;
        }
        // Alt outlives this call when the byte begins a UTF-8 character: Escape, C3, A9 gives 0xE9
        // with Alt once A9 arrives.
        alt_ = true;
        Ground(byte, keys);
        return;
    case State::CSI:
    case State::SS3:
        // Up to 17 bytes are kept, one more than Longest_Sequence, which is how Sequence_End
        // recognizes an overlong sequence. SS3 takes no parameters, so its next byte already ends
        // it.
        if (state_ == State::CSI && byte >= 0x20 && byte <= 0x3F) {
            // A sequence too long to be a key is read to its end and dropped.
            if (sequence_.size() <= Longest_Sequence)
                sequence_ += static_cast<char>(byte);
            return;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            Sequence_End(byte, keys);
            return;
        }
        // Anything else cuts the sequence short; the byte is a key of its own.
        state_ = State::GROUND;
        // The reset comes before Ground, which may set a new state: an Escape inside a sequence
        // starts the next one.
        sequence_.clear();
        alt_ = false;
        Ground(byte, keys);
        return;
    }
}

void Decoder::Ground(std::uint8_t byte, std::vector<Key>& keys) {
    // The flag holds for just the next byte. CR LF gives one Enter, even when split between two
    // calls, while LF LF gives two.
    const bool after_return = after_return_;
    after_return_ = false;
    if (byte == 0x1B) {
        state_ = State::ESCAPE;
        return;
    }
    if (byte == '\r' || byte == '\n') {
        after_return_ = byte == '\r';
        if (byte == '\n' && after_return)
            return;
        Character(Enter, keys);
        return;
    }
    if (byte == 0x7F || byte == 8 || byte == Tab || (byte >= 0x20 && byte < 0x7F)) {
        Character(byte, keys);
        return;
    }
    // The code stays the raw byte, not the letter: Ctrl+A is code 1 with Control.
    if (byte < 0x20) {
        keys.push_back({byte, Control | (alt_ ? Alt : 0)});
        alt_ = false;
        return;
    }
    // The lead byte sets how many bytes follow, its own payload bits and the least code allowed at
    // that length. Stray continuation bytes and impossible leads each give one Replacement.
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_needed_ = 1;
        utf8_code_ = byte & 0x1F;
        utf8_least_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_needed_ = 2;
        utf8_code_ = byte & 0x0F;
        utf8_least_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_needed_ = 3;
        utf8_code_ = byte & 0x07;
        utf8_least_ = 0x10000;
    } else {
        Character(Replacement, keys);
    }
}

void Decoder::Sequence_End(std::uint8_t final, std::vector<Key>& keys) {
    // The members are copied and reset first, so every early return below leaves the decoder ready
    // for the next key.
    const bool csi = state_ == State::CSI;
    const std::string sequence = std::move(sequence_);
    const bool alt = alt_;
    state_ = State::GROUND;
    sequence_.clear();
    alt_ = false;
    if (sequence.size() > Longest_Sequence)
        return;
    // Up to two decimal parameters; anything else (mouse reports, private forms) is no key.
    std::array<std::uint32_t, 2> parameters{1, 1};
    std::size_t index = 0;
    bool digits = false;
    for (const char c : sequence) {
        if (c == ';') {
            if (++index >= parameters.size())
                return;
            parameters[index] = 1;
            digits = false;
            continue;
        }
        if (c < '0' || c > '9')
            return;
        const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
        // The first digit replaces the default 1 instead of extending it: "15" becomes 1, then 15.
        // An empty parameter stays 1.
        parameters[index] = digits ? parameters[index] * 10 + digit : digit;
        // Checking after every digit keeps the next multiplication by 10 far from overflow.
        if (parameters[index] > Most_Parameter)
            return;
        digits = true;
    }
    std::uint32_t code = 0;
    std::uint32_t modifiers = Modifiers_Of(parameters[1]) | (alt ? Alt : 0);
    if (csi && final == '~')
        code = Tilde_Key(parameters[0]);
    else if (csi && final == 'Z') {
        code = Tab;
        modifiers |= Shift;
    } else
        code = Letter_Key(final);
    if (code != 0)
        keys.push_back({code, modifiers});
}

} // namespace Vorn::Host_Terminals::Keys
