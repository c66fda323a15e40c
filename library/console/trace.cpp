// Trace events over the trace cap.
#include "library/console/trace.hpp"

#include <algorithm>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Trace {

namespace {

// Zero means no cap is set; each Event overload and Ticks test for it before making a call.
Invocation::Cap Trace_Cap = 0;

// A text of at most 64 characters built from pieces; what does not fit is dropped.
class Joined {
  public:
    Joined& operator<<(std::string_view piece) {
        // Length_ never exceeds Max_Text, so the subtraction cannot wrap. With 60 characters held,
        // a piece of 10 adds its first 4.
        const std::size_t n = std::min(piece.size(), Max_Text - Length_);
        std::copy_n(piece.begin(), n, Text_.begin() + static_cast<std::ptrdiff_t>(Length_));
        Length_ += n;
        return *this;
    }
    Joined& operator<<(std::uint32_t value) {
        std::array<char, 10> field;
        const int first = Put_Image(value, field);
        // Put_Image counts from 1, hence the two adjustments: for 305 it returns 8, so the text
        // starts at index 7 and is 11 - 8 = 3 characters long.
        return *this << std::string_view(field.data() + first - 1,
                                         static_cast<std::size_t>(11 - first));
    }
    // The view points into this object. The Event overloads may use it on a temporary because that
    // lives until the call's full expression ends.
    std::string_view Text() const { return {Text_.data(), Length_}; }

  private:
    std::array<char, Max_Text> Text_{};
    std::size_t Length_ = 0;
};

} // namespace

void Set_Trace_Cap(Invocation::Cap cap) {
    Trace_Cap = cap;
}

void Event(std::string_view text) {
    if (Trace_Cap == 0)
        return;
    // A joined text may hold 64 characters, so it can be cut a second time here.
    const std::size_t length = std::min(text.size(), Max_Sent);
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, Trace_Cap);
    for (std::size_t i = 0; i < length; i += 4) {
        Invocation::Word word = 0;
        // The cast to an unsigned byte keeps a character above 127 from spreading sign bits over
        // the word. "abcde" goes out as 0x64636261, then 0x65 with its upper bytes zero.
        for (std::size_t b = 0; b < 4 && i + b < length; ++b)
            word |= Invocation::Word{static_cast<std::uint8_t>(text[i + b])} << (8 * b);
        System_Calls::Send_Word(record, word);
    }
    // The result is not examined, so a failed trace call goes unnoticed by the program.
    System_Calls::Invoke_Capability(record);
}

void Event(std::string_view text, std::uint32_t value) {
    if (Trace_Cap != 0)
        Event((Joined() << text << value).Text());
}

void Event(std::string_view text_1, std::uint32_t value_1, std::string_view text_2,
           std::uint32_t value_2) {
    if (Trace_Cap != 0)
        Event((Joined() << text_1 << value_1 << text_2 << value_2).Text());
}

void Event(std::string_view text_1, std::string_view text_2) {
    if (Trace_Cap != 0)
        Event((Joined() << text_1 << text_2).Text());
}

std::uint32_t Ticks() {
    if (Trace_Cap == 0)
        return 0;
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, Trace_Cap);
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    const Invocation::Word ticks = System_Calls::Get_Word_32(record, 0);
    if (ticks > 0x7FFFFFFF)
        throw Range_Error("Vorn.Trace.Ticks: the reply word does not fit a natural");
    return ticks;
}

int Put_Image(std::uint32_t value, std::array<char, 10>& field) {
    field.fill(' ');
    int first = 10;
    // The body runs at least once, so 0 gives the digit "0". The largest 32-bit value has ten
    // digits and just fills the field.
    do {
        field[static_cast<std::size_t>(first - 1)] = static_cast<char>('0' + value % 10);
        value /= 10;
        --first;
    } while (value != 0);
    // first has already moved one place past the leading digit: 42 fills indexes 9 and 8, leaves
    // first at 8, and returns 9.
    return first + 1;
}

} // namespace Vorn::Trace
