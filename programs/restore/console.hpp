// restore's only way to report: a line-buffered text writer over one 4096-byte buffer. Whole
// lines go to a sink (the console stream init gave restore, or a direct output cap); a line
// longer than the buffer goes out in pieces of 4096. Errors of the sink are ignored: the
// console never stops restore.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Restore::Console {

constexpr std::size_t Buffer_Size = 4096;

// Where flushed bytes go.
class Sink {
  public:
    virtual void Send(std::span<const std::uint8_t> bytes) = 0;

  protected:
    ~Sink() = default;
};

class Writer {
  public:
    // Sets the target; the bytes waiting are discarded (nothing is printed before a target is
    // set, and what was put before is not sent).
    void Open(Sink& sink);
    // Flushes, then sends to the new sink from now on.
    void Set_Output(Sink& sink);

    void Put(std::string_view text);
    void Put(char c);
    // Text that came from outside restore (a list line, a menu, a name): bytes below 32 and
    // above 126 are shown as '?', so that a hostile file cannot drive the console.
    void Put_Outside(std::string_view text);
    void New_Line();
    void Put_Line(std::string_view text);
    // Decimal, a minus sign for negatives, "0" for zero.
    void Put_Image(std::int32_t value);
    void Put_Image(std::uint64_t value);
    // Right-aligned in a field of the width, padded with the fill character.
    void Put_Image(std::int32_t value, int width, char fill);
    // Exactly 8 hexadecimal digits, upper case, no prefix.
    void Put_Hex(std::uint32_t value);
    void Put_Hex_4(std::uint8_t value);
    void Put_Hex_8(std::uint8_t value);
    void Put_Hex_16(std::uint16_t value);
    // Two 8-digit halves joined by "_", high half first.
    void Put_Hex_64(std::uint64_t value);
    // 16 bytes a line: the offset as 4 hex digits and a colon, then " XX" per byte.
    void Put_Dump(std::span<const std::uint8_t> bytes);
    void Flush();

    std::size_t Waiting() const { return length_; }

  private:
    std::array<std::uint8_t, Buffer_Size> buffer_{};
    std::size_t length_ = 0;
    Sink* sink_ = nullptr;
};

} // namespace Restore::Console
