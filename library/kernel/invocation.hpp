// The invocation record: the one 80-byte structure that crosses the kernel boundary, its
// control word, flags and error codes, with small readers and unchecked builders.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Vorn::Invocation {

using Word = std::uint32_t;
using Cap = std::uint32_t;
using Object_Id = std::uint64_t;
using Endpoint_Id = std::uint64_t;

constexpr int Object_Id_Words = 2;
constexpr bool Object_Fits_In_Word = false;
constexpr int Max_Words = 8;
constexpr int Max_Caps = 4;

enum class Invocation_Flag : std::uint8_t {
    WRITABLE_BUFFER = 0,
    SEND_BUFFER = 1,
    NO_TRACE = 2,
    ERROR = 3,
    SEND = 4,
    RECEIVE = 5,
    REPLY = 6,
    BLOCK = 7,
    CREATE_REPLY_CAP = 8,
    SEND_WORDS = 9,
    RECV_WORDS = 10,
    SEND_CAPS = 11,
    RECV_CAPS = 12,
    CONTINUED = 13,
    DELETE = 14,
};
constexpr int Last_Flag = 14;

enum class Error_Kind : std::uint8_t {
    OK = 0,
    INVALID_CAPABILITY = 1,
    OUT_OF_CAPABILITIES = 2,
    OUT_OF_ENDPOINTS = 3,
    UNKNOWN_REQUEST = 4,
    REQUEST_ERROR = 5,
    NO_ACCESS = 6,
    REQUEST_WOULD_BLOCK = 7,
    CLOSED = 8,
    INVALID_ENDPOINT = 9,
    INVALID_OPERATION = 10,
    INVALID_OBJECT = 11,
    OPERATION_NOT_IMPLEMENTED = 12,
    MISSING_DATA = 13,
    UNKNOWN_ERROR = 14,
    UNDEFINED_ERROR = 15,
    NO_INVOKE_BUFFER = 16,
    BUFFER_TOO_SMALL = 17,
    EXCEPTION_RAISED = 18,
    TOO_MANY_CAPABILITIES = 19,
    TOO_MANY_WORDS = 20,
};
constexpr int Last_Error = 20;

// The literal of an error code, e.g. "TOO_MANY_WORDS". A code above 20 cannot come from
// this system; its image is its number, so a hostile peer never indexes past the table.
std::string_view Image(Error_Kind error);
std::string_view Image(std::uint32_t code, std::array<char, 12>& scratch);

// True for the codes the library sets in a record it could not build (16, 17, 19, 20).
constexpr bool Is_Local(Error_Kind error) {
    return error == Error_Kind::NO_INVOKE_BUFFER || error == Error_Kind::BUFFER_TOO_SMALL ||
           error == Error_Kind::TOO_MANY_CAPABILITIES || error == Error_Kind::TOO_MANY_WORDS;
}

constexpr Word Flag_Bit(Invocation_Flag flag) {
    return Word{1} << static_cast<int>(flag);
}

// Bit positions of the control word's fields.
namespace Control_Fields {
constexpr Word Flags_Mask = 0x7FFF;
constexpr int Last_Sent_Word_Shift = 17;
constexpr int Last_Recv_Word_Shift = 20;
constexpr int Last_Sent_Cap_Shift = 23;
constexpr int Last_Recv_Cap_Shift = 25;
constexpr int Error_Shift = 27;
} // namespace Control_Fields

// The usual control words.
constexpr Word Call_Control = 0x190;
constexpr Word Receive_Control = 0xA0;
constexpr Word Reply_Control = 0x40;
constexpr Word Delete_Control = 0x4190;

// The 80-byte record, laid out exactly as the kernel reads it. The 64-bit endpoint id sits at
// offset 12, so it is held as two words to keep the layout the same for every compiler.
struct Invocation_Record {
    Word Control = 0;
    Cap Capability = 0;
    Cap Reply_Cap = 0;
    Word Endpoint_Low = 0;
    Word Endpoint_High = 0;
    Word Identifier = 0;
    std::array<Word, Max_Words> Data{};
    std::array<Cap, Max_Caps> Caps{};
    Word Buffer_Address = 0;
    Word Buffer_Length = 0;

    Endpoint_Id Endpoint() const { return (Endpoint_Id{Endpoint_High} << 32) | Endpoint_Low; }
    void Set_Endpoint(Endpoint_Id id) {
        Endpoint_Low = static_cast<Word>(id);
        Endpoint_High = static_cast<Word>(id >> 32);
    }
};
static_assert(sizeof(Invocation_Record) == 80);

// Control word fields.
inline bool Has_Flag(const Invocation_Record& r, Invocation_Flag f) {
    return (r.Control & Flag_Bit(f)) != 0;
}
inline void Set_Flag(Invocation_Record& r, Invocation_Flag f) {
    r.Control |= Flag_Bit(f);
}
inline void Clear_Flag(Invocation_Record& r, Invocation_Flag f) {
    r.Control &= ~Flag_Bit(f);
}
inline void Put_Flag(Invocation_Record& r, Invocation_Flag f, bool on) {
    on ? Set_Flag(r, f) : Clear_Flag(r, f);
}

inline int Field(Word control, int shift, Word mask) {
    return static_cast<int>((control >> shift) & mask);
}
inline void Put_Field(Word& control, int shift, Word mask, int value) {
    control = (control & ~(mask << shift)) | ((static_cast<Word>(value) & mask) << shift);
}

inline int Last_Sent_Word(const Invocation_Record& r) {
    return Field(r.Control, Control_Fields::Last_Sent_Word_Shift, 7);
}
inline int Last_Recv_Word(const Invocation_Record& r) {
    return Field(r.Control, Control_Fields::Last_Recv_Word_Shift, 7);
}
inline int Last_Sent_Cap(const Invocation_Record& r) {
    return Field(r.Control, Control_Fields::Last_Sent_Cap_Shift, 3);
}
inline int Last_Recv_Cap(const Invocation_Record& r) {
    return Field(r.Control, Control_Fields::Last_Recv_Cap_Shift, 3);
}
inline void Set_Last_Sent_Word(Invocation_Record& r, int v) {
    Put_Field(r.Control, Control_Fields::Last_Sent_Word_Shift, 7, v);
}
inline void Set_Last_Recv_Word(Invocation_Record& r, int v) {
    Put_Field(r.Control, Control_Fields::Last_Recv_Word_Shift, 7, v);
}
inline void Set_Last_Sent_Cap(Invocation_Record& r, int v) {
    Put_Field(r.Control, Control_Fields::Last_Sent_Cap_Shift, 3, v);
}
inline void Set_Last_Recv_Cap(Invocation_Record& r, int v) {
    Put_Field(r.Control, Control_Fields::Last_Recv_Cap_Shift, 3, v);
}

// The raw 5-bit error field (0 to 31); meaningful only with the ERROR flag.
inline std::uint32_t Error_Field(const Invocation_Record& r) {
    return r.Control >> Control_Fields::Error_Shift;
}
inline void Set_Error_Field(Invocation_Record& r, Error_Kind e) {
    Put_Field(r.Control, Control_Fields::Error_Shift, 31, static_cast<int>(e));
}
// The outcome: OK without the ERROR flag, else the code. A code above 20 is returned as it
// stands; callers that index by it must check it against Last_Error first.
inline std::uint32_t Error_Code(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::ERROR) ? Error_Field(r) : 0;
}
inline bool Failed(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::ERROR);
}

// Readers.
bool Waiting(const Invocation_Record& r);
int Sent_Word_Count(const Invocation_Record& r);
int Sent_Cap_Count(const Invocation_Record& r);
Word Sent_Buffer_Length(const Invocation_Record& r);
Word Sent_Word(const Invocation_Record& r, int index);
Cap Sent_Cap(const Invocation_Record& r, int index);
template <typename Procedure> void For_Each_Sent_Word(const Invocation_Record& r, Procedure&& p) {
    if (!Has_Flag(r, Invocation_Flag::SEND_WORDS))
        return;
    for (int i = 0; i <= Last_Sent_Word(r); ++i)
        p(r.Data[i]);
}
Object_Id Get_Object_Id(const Invocation_Record& r, int index);

// Unchecked builders: the caller keeps within 8 words and 4 caps.
void Send_Word(Invocation_Record& r, Word word);
void Send_Cap(Invocation_Record& r, Cap cap);
void Send_Object_Id(Invocation_Record& r, Object_Id id);
void Set_Error(Invocation_Record& r, Error_Kind error, Word w1 = 0, Word w2 = 0, Word w3 = 0);

} // namespace Vorn::Invocation
