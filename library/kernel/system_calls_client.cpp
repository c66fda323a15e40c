// Ready-made calls that send words, caps or a text and take back one cap or one word.
#include "library/kernel/system_calls_client.hpp"

#include <array>
#include <cstring>

#include "library/kernel/errors.hpp"

namespace Vorn::System_Calls::Client {

namespace {

// Send_String's own buffer, so a text can travel while the invoke buffer holds other data.
std::array<std::uint8_t, Invoke_Buffer_Size> client_buffer{};

// Equals the 16#190# that Initialize_Send sets, plus 16#2#; Send_String fills its record by hand
// and needs the whole value at once.
constexpr Word Send_String_Control = 0x192;

// Checks the count before touching the record: 8 words pass, a ninth throws and nothing is sent.
void Prepare(Invocation_Record& record, Cap cap, std::span<const Word> words) {
    if (words.size() > static_cast<std::size_t>(Invocation::Max_Words))
        throw Range_Error("more than 8 words to send");
    // Clears the caller's uninitialised record, so words and any request for reply data must come
    // after it.
    Initialize_Send(record, cap);
    for (Word word : words)
        System_Calls::Send_Word(record, word);
}

} // namespace

Cap Get_Capability(Cap cap, std::span<const Word> words) {
    Invocation_Record record;
    Prepare(record, cap, words);
    Receive_Caps(record, 1);
    Invoke_Capability(record);
    // A result of 0 therefore also stands for a failed call.
    if (Invocation::Failed(record))
        return 0;
    return Invocation::Sent_Cap(record, 0);
}

// The list's backing array outlives this call, so the span can point into it without a copy.
Cap Get_Capability(Cap cap, std::initializer_list<Word> words) {
    return Get_Capability(cap, std::span<const Word>{words.begin(), words.size()});
}

Word Get_Value(Cap cap, std::span<const Word> words) {
    Invocation_Record record;
    Prepare(record, cap, words);
    Receive_Words(record, 1);
    Invoke_Capability(record);
    // An error reply's word 0 is its error code, never a value.
    if (Invocation::Failed(record) || Invocation::Sent_Word_Count(record) == 0)
        return No_Value;
    return record.Data[0];
}

Word Get_Value(Cap cap, std::initializer_list<Word> words) {
    return Get_Value(cap, std::span<const Word>{words.begin(), words.size()});
}

Word Get_Value(Cap cap, Word word) {
    return Get_Value(cap, std::span<const Word>{&word, 1});
}

// The returned record is dropped, so an error reply goes unnoticed by the caller.
void Send(Cap cap, std::span<const Word> words) {
    Invoke_Blocking_Send(cap, words);
}

void Send(Cap cap, std::initializer_list<Word> words) {
    Send(cap, std::span<const Word>{words.begin(), words.size()});
}

void Send(Cap cap, Word word) {
    Send(cap, std::span<const Word>{&word, 1});
}

// Goes through Invoke, which does not split the list into CONTINUED parts as
// System_Calls::Send_Caps does: a fifth cap is a range error.
void Send_Caps(Cap cap, std::span<const Cap> caps) {
    Invoke_Blocking_Send(cap, {}, caps);
}

void Send_String(Cap cap, std::string_view text) {
    if (text.size() > client_buffer.size())
        throw Index_Error("text longer than the client buffer");
    // Wipes what an earlier, longer text left behind the new one.
    client_buffer.fill(0);
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty())
        std::memcpy(client_buffer.data(), text.data(), text.size());
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Send_String_Control;
    record.Buffer_Address =
        static_cast<Word>(reinterpret_cast<std::uintptr_t>(client_buffer.data()));
    // Only the text's own length is offered, not the full 4096 bytes.
    record.Buffer_Length = static_cast<Word>(text.size());
    Invoke_Capability(record);
}

} // namespace Vorn::System_Calls::Client
