// Pelmar.Events: reading the records out of a read's bytes, keys and trace lines.
#include "programs/pelmar/pelmar_events.hpp"

#include <algorithm>

namespace Vorn::Pelmar::Events {

std::size_t Whole_Records(std::span<const std::uint8_t> buffer, std::size_t count) {
    // The division drops a partial record at the end: 40 bytes give 2 records of 16, and the last
    // 8 bytes are ignored.
    return std::min(count, buffer.size()) / Record_Size;
}

Record Record_At(std::span<const std::uint8_t> buffer, std::size_t i) {
    const std::uint64_t at = std::uint64_t{i} * Record_Size;
    return {Surface_Events::Word_At(buffer, at), Surface_Events::Word_At(buffer, at + 4),
            Surface_Events::Word_At(buffer, at + 8), Surface_Events::Word_At(buffer, at + 12)};
}

std::optional<Keys::Key> Key_Of(const Record& record) {
    // The mask drops the top 8 bits of the code word before the key is checked.
    const Keys::Key key{record.Word_1 & 0xFFFFFF, record.Word_2};
    if (!Keys::Valid(key))
        return std::nullopt;
    return key;
}

bool Is_Display_Toggle(Keys::Key key) {
    // Compared for equality, so a further modifier held down makes it an ordinary key.
    return key.Modifiers == (Keys::Control | Keys::Alt) &&
           (key.Code == 0x04 || key.Code == 'D' || key.Code == 'd');
}

std::string Pointer_Line(const Record& record) {
    return "pointer: " + std::to_string(record.Word_1) + " " + std::to_string(record.Word_2) + " " +
           std::to_string(record.Word_3);
}

std::string Wheel_Line(const Record& record) {
    // Word 1 read as signed: 0xFFFFFFFF gives "wheel: -1".
    return "wheel: " + std::to_string(static_cast<std::int32_t>(record.Word_1));
}

} // namespace Vorn::Pelmar::Events
