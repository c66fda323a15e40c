// The line-buffered console writer.
#include "programs/restore/console.hpp"

namespace Restore::Console {

namespace {

// Gathers text in a fixed buffer and hands it to the current sink, normally a line at a time.
// Bytes enter through the single-character Put, which calls Flush at a newline or when the buffer
// is full; numbers, hex and dumps are turned into characters and take the same path. Text without
// a newline waits for an explicit Flush.
constexpr char Hex_Digits[] = "0123456789ABCDEF";

} // namespace

void Writer::Open(Sink& sink) {
    sink_ = &sink;
    length_ = 0;
}

void Writer::Set_Output(Sink& sink) {
    Flush();
    sink_ = &sink;
}

void Writer::Put(char c) {
    // The slot is free because the call that fills the last one flushes and brings length_ back to
    // 0.
    buffer_[length_++] = static_cast<std::uint8_t>(c);
    if (length_ == Buffer_Size || c == '\n')
        Flush();
}

void Writer::Put(std::string_view text) {
    for (const char c : text)
        Put(c);
}

void Writer::Put_Outside(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        Put(byte >= 32 && byte <= 126 ? c : '?');
    }
}

void Writer::New_Line() {
    Put('\n');
}

void Writer::Put_Line(std::string_view text) {
    Put(text);
    New_Line();
}

void Writer::Put_Image(std::uint64_t value) {
    // The largest value, 18446744073709551615, has 20 digits. They come out lowest first, so 305
    // is stored as 5, 0, 3 and printed backwards.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        Put(digits[--count]);
}

void Writer::Put_Image(std::int32_t value) {
    if (value < 0) {
        Put('-');
        // The magnitude in 64 bits, so that the most negative value prints whole.
        Put_Image(static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
        return;
    }
    Put_Image(static_cast<std::uint64_t>(value));
}

void Writer::Put_Image(std::int32_t value, int width, char fill) {
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    // Starts with the first digit and any sign. For -42 the loop raises 2 to 3, so a width of 6
    // gets three fill characters.
    int length = value < 0 ? 2 : 1;
    for (std::int64_t rest = magnitude / 10; rest != 0; rest /= 10)
        ++length;
    for (int i = length; i < width; ++i)
        Put(fill);
    Put_Image(value);
}

void Writer::Put_Hex(std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4)
        Put(Hex_Digits[(value >> shift) & 0xF]);
}

void Writer::Put_Hex_4(std::uint8_t value) {
    Put(Hex_Digits[value & 0xF]);
}

void Writer::Put_Hex_8(std::uint8_t value) {
    Put(Hex_Digits[value >> 4]);
    Put(Hex_Digits[value & 0xF]);
}

void Writer::Put_Hex_16(std::uint16_t value) {
    Put_Hex_8(static_cast<std::uint8_t>(value >> 8));
    Put_Hex_8(static_cast<std::uint8_t>(value));
}

void Writer::Put_Hex_64(std::uint64_t value) {
    Put_Hex(static_cast<std::uint32_t>(value >> 32));
    Put('_');
    Put_Hex(static_cast<std::uint32_t>(value));
}

void Writer::Put_Dump(std::span<const std::uint8_t> bytes) {
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        Put_Hex_16(static_cast<std::uint16_t>(line));
        Put(':');
        for (std::size_t i = line; i < bytes.size() && i < line + 16; ++i) {
            Put(' ');
            Put_Hex_8(bytes[i]);
        }
        New_Line();
    }
}

void Writer::Flush() {
    if (length_ != 0 && sink_ != nullptr)
        sink_->Send(std::span<const std::uint8_t>(buffer_.data(), length_));
    // Reset even without a sink; otherwise a full buffer would stay full and the next Put would
    // write past its end.
    length_ = 0;
}

} // namespace Restore::Console
