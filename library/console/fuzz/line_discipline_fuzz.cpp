// Fuzzes the line discipline with arbitrary keys, reads of any size, mode and echo switches
// and resets. After every step the state block must hold nothing beyond the typed line and
// the queued keys, and the counts must stay within their bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/console/text_console_line_discipline.hpp"
#include "library/kernel/errors.hpp"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Echo must arrive in pieces of 1 to 3 bytes; the check runs inside whichever call produces the
// echo.
struct Hooks {
    void Echo_Output(std::string_view text) { Require(!text.empty() && text.size() <= 3); }
    void Trace_Event(std::string_view) {}
};

using Discipline = Vorn::Text_Console::Line_Discipline<Hooks>;

bool Zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The test owns the state block so that it can look at the raw bytes behind the discipline.
    // The checks below take it as the line buffer followed by the key ring, 8 bytes a slot.
    std::array<std::uint8_t, Vorn::Text_Console::Line_Discipline_State_Size> block{};
    Discipline lines{Discipline::State_Block(block)};
    std::array<char, 5000> buffer;
    std::size_t head = 0; // mirrors the ring's oldest slot
    std::size_t i = 0;
    const auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const std::uint8_t command = byte();
        try {
            switch (command % 8) {
            case 0:
            case 1:
            case 2: { // a key: mostly ASCII, sometimes any code and modifiers
                const std::uint8_t b = byte();
                // With bit 7 clear the key is a plain code from 0 to 127. Otherwise the code can
                // be any 24-bit value and the modifiers 0 to 9, so both can exceed what Valid
                // accepts.
                Vorn::Keys::Key key{static_cast<std::uint32_t>(b & 0x7F), 0};
                if ((b & 0x80) != 0) {
                    key.Code = static_cast<std::uint32_t>(byte()) << 16 |
                               static_cast<std::uint32_t>(byte()) << 8 | byte();
                    key.Modifiers = byte() % 10;
                }
                const std::size_t before = lines.Queued_Keys();
                // Worked out before the call, which changes the count. A key may enter the ring
                // only outside line editing, if valid and if a slot is free; in all other cases
                // the count must stay as it was.
                const bool fits = !lines.Line_Editing() && Vorn::Keys::Valid(key) &&
                                  before < Vorn::Text_Console::Key_Ring_Slots;
                lines.Put_Key(key);
                Require(lines.Queued_Keys() == before + (fits ? 1 : 0));
                break;
            }
            case 3: {
                // Sizes run from 0 to 4980 in steps of 20. The remainder keeps them below the
                // buffer's 5000: a byte of 255 gives 5100 and so 100.
                const std::size_t n = static_cast<std::size_t>(byte()) * 20 % buffer.size();
                if (lines.Has_Input()) {
                    const std::size_t before = lines.Queued_Keys();
                    const std::size_t got = lines.Read(std::span(buffer).first(n));
                    Require(got <= n);
                    // Outside line editing a read takes keys from the ring, and the oldest slot
                    // moves on by the number taken: 5 queued before and 2 after advance head by 3.
                    if (!lines.Line_Editing())
                        head += before - lines.Queued_Keys();
                }
                break;
            }
            case 4:
                if (lines.Has_Key()) {
                    // Head moves only after the call returns, so a range error leaves the mirror
                    // where it was.
                    lines.Read_Key();
                    ++head;
                }
                break;
            case 5: {
                // Both values are needed from before the switch. Entering line editing discards
                // the queued keys by moving the oldest slot past them: head 3 with 4 queued
                // becomes 7. Other switches leave head alone.
                const bool was = lines.Line_Editing();
                const std::size_t before = lines.Queued_Keys();
                lines.Set_Line_Editing((byte() & 1) != 0);
                if (!was && lines.Line_Editing())
                    head += before;
                break;
            }
            case 6:
                lines.Set_Echo((byte() & 1) != 0);
                break;
            case 7:
                lines.Reset();
                // After a reset the ring is expected to start again at slot 0.
                head = 0;
                break;
            }
        } catch (const Vorn::Range_Error&) {
        }
        // The cases above only add to head; it is wrapped here, before it is used to find slots.
        // The checks that follow also run after a caught range error.
        head %= Vorn::Text_Console::Key_Ring_Slots;
        // Committed text is the front part of the typed line, so it can never be the longer of the
        // two.
        Require(lines.Committed() <= lines.Line_Length());
        Require(lines.Line_Length() <= Vorn::Text_Console::Line_Buffer_Size);
        Require(lines.Queued_Keys() <= Vorn::Text_Console::Key_Ring_Slots);
        // Characters that were erased or already read must not linger in the buffer behind the
        // line's end.
        Require(Zero(block.data() + lines.Line_Length(),
                     Vorn::Text_Console::Line_Buffer_Size - lines.Line_Length()));
        // Visits the free slots, which follow the queued ones and may wrap. In a ring of 8 with
        // head 6 and 3 queued, slots 6, 7 and 0 are in use and the scan starts at slot 1.
        for (std::size_t slot = lines.Queued_Keys(); slot < Vorn::Text_Console::Key_Ring_Slots;
             ++slot) {
            const std::size_t s = (head + slot) % Vorn::Text_Console::Key_Ring_Slots;
            Require(Zero(block.data() + Vorn::Text_Console::Line_Buffer_Size + s * 8, 8));
        }
        // While editing, typed text alone is not input: it needs a committed part or an end of
        // file. In key mode a single queued key is enough.
        if (lines.Line_Editing())
            Require(lines.Has_Input() == (lines.Committed() > 0 || lines.End_Of_File()));
        else
            Require(lines.Has_Key() == (lines.Queued_Keys() > 0));
    }
    return 0;
}
