// Readers and unchecked builders of the invocation record.
#include "library/kernel/invocation.hpp"

#include <charconv>

namespace Vorn::Invocation {

namespace {
// The index is the error code, so the order must match Error_Kind. The array size is Last_Error +
// 1, so a string left out would leave an empty view at the end rather than fail to compile.
constexpr std::array<std::string_view, Last_Error + 1> Error_Images = {
    "OK",
    "INVALID_CAPABILITY",
    "OUT_OF_CAPABILITIES",
    "OUT_OF_ENDPOINTS",
    "UNKNOWN_REQUEST",
    "REQUEST_ERROR",
    "NO_ACCESS",
    "REQUEST_WOULD_BLOCK",
    "CLOSED",
    "INVALID_ENDPOINT",
    "INVALID_OPERATION",
    "INVALID_OBJECT",
    "OPERATION_NOT_IMPLEMENTED",
    "MISSING_DATA",
    "UNKNOWN_ERROR",
    "UNDEFINED_ERROR",
    "NO_INVOKE_BUFFER",
    "BUFFER_TOO_SMALL",
    "EXCEPTION_RAISED",
    "TOO_MANY_CAPABILITIES",
    "TOO_MANY_WORDS",
};
} // namespace

std::string_view Image(Error_Kind error) {
    auto code = static_cast<std::size_t>(error);
    return code < Error_Images.size() ? Error_Images[code] : std::string_view{"UNKNOWN_CODE"};
}

// A known code yields a view of the static table. Any other is written as decimal digits into
// scratch, so that view is valid only while scratch lives and is unchanged. The longest 32-bit
// number has 10 digits, so 12 characters suffice.
std::string_view Image(std::uint32_t code, std::array<char, 12>& scratch) {
    if (code <= Last_Error)
        return Error_Images[code];
    auto [end, ec] = std::to_chars(scratch.data(), scratch.data() + scratch.size(), code);
    (void)ec;
    return {scratch.data(), static_cast<std::size_t>(end - scratch.data())};
}

bool Waiting(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::RECEIVE) || Has_Flag(r, Invocation_Flag::BLOCK);
}

// The control field holds the index of the last word, not a count, so field 0 with the flag set
// means one word and only the flag can express none.
int Sent_Word_Count(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::SEND_WORDS) ? Last_Sent_Word(r) + 1 : 0;
}

int Sent_Cap_Count(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::SEND_CAPS) ? Last_Sent_Cap(r) + 1 : 0;
}

Word Sent_Buffer_Length(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::SEND_BUFFER) ? r.Buffer_Length : 0;
}

Word Sent_Word(const Invocation_Record& r, int index) {
    if (index < 0 || index >= Sent_Word_Count(r))
        return 0;
    return r.Data[index];
}

Cap Sent_Cap(const Invocation_Record& r, int index) {
    if (index < 0 || index >= Sent_Cap_Count(r))
        return 0;
    return r.Caps[index];
}

// Indexes wrap modulo 8, so index 7 takes its high half from word 0. The sent count is not
// consulted, so words that were never sent are read as they stand.
Object_Id Get_Object_Id(const Invocation_Record& r, int index) {
    int low = index & 7;
    int high = (index + 1) & 7;
    return (Object_Id{r.Data[high]} << 32) | r.Data[low];
}

// The index wraps: a ninth word returns to Data[0] and sets the last-word field to 0, so the
// record then claims one word.
void Send_Word(Invocation_Record& r, Word word) {
    if (!Has_Flag(r, Invocation_Flag::SEND_WORDS)) {
        Set_Flag(r, Invocation_Flag::SEND_WORDS);
        Set_Last_Sent_Word(r, 0);
        r.Data[0] = word;
        return;
    }
    int next = (Last_Sent_Word(r) + 1) & 7;
    Set_Last_Sent_Word(r, next);
    r.Data[next] = word;
}

// Wraps after four caps just as Send_Word does after eight words, with no error set.
void Send_Cap(Invocation_Record& r, Cap cap) {
    if (!Has_Flag(r, Invocation_Flag::SEND_CAPS)) {
        Set_Flag(r, Invocation_Flag::SEND_CAPS);
        Set_Last_Sent_Cap(r, 0);
        r.Caps[0] = cap;
        return;
    }
    int next = (Last_Sent_Cap(r) + 1) & 3;
    Set_Last_Sent_Cap(r, next);
    r.Caps[next] = cap;
}

void Send_Object_Id(Invocation_Record& r, Object_Id id) {
    Send_Word(r, static_cast<Word>(id));
    Send_Word(r, static_cast<Word>(id >> 32));
}

// The record ends up with four sent words: the code, then w1 to w3. Earlier flags such as REPLY or
// SEND_CAPS are cleared, so a caller that needs them must set them afterwards.
void Set_Error(Invocation_Record& r, Error_Kind error, Word w1, Word w2, Word w3) {
    r.Data[0] = static_cast<Word>(error);
    r.Data[1] = w1;
    r.Data[2] = w2;
    r.Data[3] = w3;
    // Keep the reserved bits and the three count fields other than the sent-word count.
    constexpr Word kept = (Word{3} << 15) | (Word{7} << Control_Fields::Last_Recv_Word_Shift) |
                          (Word{3} << Control_Fields::Last_Sent_Cap_Shift) |
                          (Word{3} << Control_Fields::Last_Recv_Cap_Shift);
    r.Control = (r.Control & kept) | Flag_Bit(Invocation_Flag::ERROR) |
                Flag_Bit(Invocation_Flag::SEND_WORDS);
    Set_Last_Sent_Word(r, 3);
    Set_Error_Field(r, error);
}

} // namespace Vorn::Invocation
