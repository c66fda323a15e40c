// The line discipline: turns typed keys into what a terminal client reads. In line mode it
// edits a line (erase, erase word, erase line, interrupt, end of file) and releases it when it
// is committed; in key mode it queues keys one by one. Line editing is echoed through the
// Echo_Output hook (the console screen's Put).
//
// The typed text and the queued keys live in a state block that the owner provides, so that
// they can be kept out of checkpoints: the consoles give it a block of unsaved memory. Every
// byte of the block that is read, erased or dropped is zeroed at once, so the block is all
// zero whenever it holds no typed input; Reset relies on that to notice typed input that a
// checkpoint kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "library/console/keys.hpp"

namespace Vorn::Text_Console {

template <typename H>
concept Line_Discipline_Hooks = requires(H h, std::string_view text) {
    h.Echo_Output(text); // show echoed text (one to three characters)
    h.Trace_Event(text); // send a trace event (Vorn::Trace::Event in the consoles)
};

inline constexpr std::size_t Line_Buffer_Size = 4096;
inline constexpr std::size_t Key_Ring_Slots = 256;
inline constexpr std::size_t Key_Slot_Size = 8;
inline constexpr std::size_t Line_Discipline_State_Size =
    Line_Buffer_Size + Key_Ring_Slots * Key_Slot_Size; // 6144

inline constexpr std::string_view Saved_Input_Event = "console: typed input was saved";

// Failures, out of line.
[[noreturn]] void Fail_Key_Range();
[[noreturn]] void Fail_No_Input();
[[noreturn]] void Fail_No_Key();

template <Line_Discipline_Hooks Hooks> class Line_Discipline {
  public:
    using State_Block = std::span<std::uint8_t, Line_Discipline_State_Size>;

    // The block must read as zeros (fresh unsaved memory does).
    explicit Line_Discipline(State_Block state, Hooks hooks = {})
        : State_(state), Hooks_(std::move(hooks)) {}
    Line_Discipline(const Line_Discipline&) = delete;
    Line_Discipline& operator=(const Line_Discipline&) = delete;

    // One typed key. A key outside the key type is refused in both modes, so that nothing the
    // keyboard sends can leave an unreadable key in the ring.
    void Put_Key(Vorn::Keys::Key key) {
        if (!Vorn::Keys::Valid(key))
            Fail_Key_Range();
        if (!Line_Editing_) {
            Queue_Key(key);
            return;
        }
        if (key.Code > 127 || (key.Modifiers & Vorn::Keys::Alt) != 0)
            return;
        switch (key.Code) {
        case 3: // Ctrl+C
            Drop_Uncommitted();
            if (Echo_)
                Hooks_.Echo_Output("^C\n");
            return;
        case 4: // Ctrl+D
            if (Line_Length_ == Committed_)
                End_Of_File_ = true;
            Committed_ = Line_Length_;
            return;
        case 8:
        case 127:
            Erase_Last();
            return;
        case 21: // Ctrl+U
            while (Line_Length_ > Committed_)
                Erase_Last();
            return;
        case 23: // Ctrl+W
            while (Line_Length_ > Committed_ && Line()[Line_Length_ - 1] == ' ')
                Erase_Last();
            while (Line_Length_ > Committed_ && Line()[Line_Length_ - 1] != ' ')
                Erase_Last();
            return;
        default:
            break;
        }
        if (key.Code == 9 || key.Code == 10 || (key.Code >= 32 && key.Code <= 126))
            Append(static_cast<std::uint8_t>(key.Code));
    }

    bool Has_Input() const {
        if (Line_Editing_)
            return Committed_ > 0 || End_Of_File_;
        for (std::size_t i = 0; i < Count_; ++i) {
            const Vorn::Keys::Key key = Load_Key(Slot(i));
            if (key.Code > Vorn::Keys::Max_Code)
                Fail_Key_Range();
            if (key.Code < 128)
                return true;
        }
        return false;
    }

    bool Has_Key() const { return !Line_Editing_ && Count_ > 0; }

    // Precondition Has_Input. Returns the count of bytes placed at the start of the buffer; 0
    // in line mode is the end-of-file mark, which this read takes away.
    std::size_t Read(std::span<char> buffer) {
        if (!Has_Input())
            Fail_No_Input();
        if (Line_Editing_)
            return Read_Line(buffer);
        std::size_t count = 0;
        while (count < buffer.size() && Count_ > 0) {
            const Vorn::Keys::Key key = Take_Key();
            if (key.Code > Vorn::Keys::Max_Code)
                Fail_Key_Range();
            if (key.Code < 128)
                buffer[count++] = static_cast<char>(key.Code);
        }
        return count;
    }

    // Precondition Has_Key: the oldest key, special keys included.
    Vorn::Keys::Key Read_Key() {
        if (!Has_Key())
            Fail_No_Key();
        const Vorn::Keys::Key key = Take_Key();
        if (!Vorn::Keys::Valid(key))
            Fail_Key_Range();
        return key;
    }

    bool Echo() const { return Echo_; }
    bool Line_Editing() const { return Line_Editing_; }
    void Set_Echo(bool value) { Echo_ = value; }

    // Line mode on drops the queued keys; line mode off drops the uncommitted text (the
    // committed text is read again once line mode is back).
    void Set_Line_Editing(bool value) {
        if (value && !Line_Editing_) {
            while (Count_ > 0)
                Take_Key();
        } else if (!value && Line_Editing_) {
            Drop_Uncommitted();
        }
        Line_Editing_ = value;
    }

    // Empties everything; sends the saved-input event when the block held anything.
    void Reset() {
        if (std::any_of(State_.begin(), State_.end(), [](std::uint8_t b) { return b != 0; }))
            Hooks_.Trace_Event(Saved_Input_Event);
        std::memset(Line().data(), 0, Line_Length_);
        End_Of_File_ = false;
        Line_Length_ = 0;
        Committed_ = 0;
        std::memset(State_.data() + Line_Buffer_Size, 0, Key_Ring_Slots * Key_Slot_Size);
        Head_ = 0;
        Count_ = 0;
    }

    // Removes the last uncommitted character, echoing backspace, space, backspace.
    void Erase_Last() {
        if (Line_Length_ <= Committed_)
            return;
        Line()[--Line_Length_] = 0;
        if (Echo_)
            Hooks_.Echo_Output("\b \b");
    }

    // The state, for the console programs' checks and for tests.
    std::size_t Line_Length() const { return Line_Length_; }
    std::size_t Committed() const { return Committed_; }
    bool End_Of_File() const { return End_Of_File_; }
    std::size_t Queued_Keys() const { return Count_; }
    Hooks& Output() { return Hooks_; }

  private:
    std::span<std::uint8_t, Line_Buffer_Size> Line() const {
        return State_.template first<Line_Buffer_Size>();
    }
    std::uint8_t* Slot(std::size_t i) const {
        return State_.data() + Line_Buffer_Size + ((Head_ + i) % Key_Ring_Slots) * Key_Slot_Size;
    }

    static std::uint32_t Load_32(const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }
    static void Store_32(std::uint8_t* p, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    static Vorn::Keys::Key Load_Key(const std::uint8_t* slot) {
        return {Load_32(slot), Load_32(slot + 4)};
    }

    void Queue_Key(Vorn::Keys::Key key) {
        if (Count_ == Key_Ring_Slots)
            return;
        std::uint8_t* slot = Slot(Count_);
        Store_32(slot, key.Code);
        Store_32(slot + 4, key.Modifiers);
        ++Count_;
    }

    // Removes the oldest key, zeroing its slot.
    Vorn::Keys::Key Take_Key() {
        std::uint8_t* slot = Slot(0);
        const Vorn::Keys::Key key = Load_Key(slot);
        std::memset(slot, 0, Key_Slot_Size);
        Head_ = static_cast<std::uint8_t>(Head_ + 1);
        --Count_;
        return key;
    }

    void Drop_Uncommitted() {
        std::memset(Line().data() + Committed_, 0, Line_Length_ - Committed_);
        Line_Length_ = Committed_;
    }

    void Append(std::uint8_t byte) {
        if (Line_Length_ == Line_Buffer_Size) {
            Committed_ = Line_Buffer_Size;
            return;
        }
        Line()[Line_Length_++] = byte;
        if (Echo_) {
            const char text = static_cast<char>(byte);
            Hooks_.Echo_Output(std::string_view(&text, 1));
        }
        if (byte == '\n' || Line_Length_ == Line_Buffer_Size)
            Committed_ = Line_Length_;
    }

    std::size_t Read_Line(std::span<char> buffer) {
        if (Committed_ == 0) {
            End_Of_File_ = false;
            return 0;
        }
        const std::size_t m = std::min(Committed_, buffer.size());
        std::uint8_t* line = Line().data();
        std::memcpy(buffer.data(), line, m);
        std::memmove(line, line + m, Line_Length_ - m);
        std::memset(line + Line_Length_ - m, 0, m);
        Committed_ -= m;
        Line_Length_ -= m;
        return m;
    }

    State_Block State_;
    Hooks Hooks_;
    bool Echo_ = true;
    bool Line_Editing_ = true;
    bool End_Of_File_ = false;
    std::size_t Line_Length_ = 0;
    std::size_t Committed_ = 0;
    std::uint8_t Head_ = 0; // wraps at 256 like the ring
    std::size_t Count_ = 0;
};

} // namespace Vorn::Text_Console
