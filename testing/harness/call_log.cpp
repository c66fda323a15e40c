// The call log's byte layout, little-endian words as everything else on the wire.
#include "testing/harness/call_log.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Testing::Harness {

namespace {

// Converts logged calls to a flat byte block and back. Put and Take move one word and advance the
// shared position, without checking bounds themselves; Encode_Log and Decode_Log check that a
// whole record fits before touching it. Both must handle the fields in the same order, and a
// changed field also changes Logged_Call_Size.
void Put(std::span<std::uint8_t> bytes, std::size_t& at, Word value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}

Word Take(std::span<const std::uint8_t> bytes, std::size_t& at) {
    Word value = 0;
    for (int i = 0; i < 4; ++i)
        value |= Word{bytes[at + i]} << (8 * i);
    at += 4;
    return value;
}

} // namespace

std::size_t Encode_Log(std::span<const Logged_Call> calls, std::span<std::uint8_t> bytes) {
    if (bytes.size() < 4)
        return 0;
    // Only whole records are written, and the count word states how many. A 4096-byte span has
    // room for (4096 - 4) / 128 = 31 calls; later ones in the list are left out.
    const std::size_t fit = std::min(calls.size(), (bytes.size() - 4) / Logged_Call_Size);
    std::size_t at = 0;
    Put(bytes, at, static_cast<Word>(fit));
    for (std::size_t n = 0; n < fit; ++n) {
        const Logged_Call& call = calls[n];
        Put(bytes, at, static_cast<Word>(call.Endpoint));
        Put(bytes, at, static_cast<Word>(call.Endpoint >> 32));
        Put(bytes, at, call.Identifier);
        Put(bytes, at, static_cast<Word>(call.Word_Count));
        for (Word word : call.Words)
            Put(bytes, at, word);
        Put(bytes, at, static_cast<Word>(call.Cap_Count));
        // One bit per cap position: caps 0 and 2 present give binary 101, which is 5.
        Word present = 0;
        for (int i = 0; i < Invocation::Max_Caps; ++i)
            present |= call.Cap_Present[i] ? Word{1} << i : 0;
        Put(bytes, at, present);
        Put(bytes, at,
            (call.Has_Buffer ? 1u : 0u) | (call.Writable ? 2u : 0u) |
                (call.Has_Reply_Cap ? 4u : 0u));
        Put(bytes, at, call.Buffer_Length);
        std::memcpy(bytes.data() + at, call.Buffer.data(), Logged_Bytes);
        at += Logged_Bytes;
    }
    return at;
}

std::vector<Logged_Call> Decode_Log(std::span<const std::uint8_t> bytes) {
    std::vector<Logged_Call> calls;
    if (bytes.size() < 4)
        return calls;
    std::size_t at = 0;
    const Word count = Take(bytes, at);
    // The position never passes the end, so the subtraction cannot wrap, and a count larger than
    // the data stops at the last whole record.
    for (Word n = 0; n < count && bytes.size() - at >= Logged_Call_Size; ++n) {
        Logged_Call call;
        // Read in a statement of its own, since the operands of | have no fixed evaluation order
        // and the low half must be taken first.
        const Word low = Take(bytes, at);
        call.Endpoint = (Endpoint_Id{Take(bytes, at)} << 32) | low;
        call.Identifier = Take(bytes, at);
        // The limit keeps Sent_Words inside the Words array whatever count the bytes hold.
        call.Word_Count = static_cast<int>(std::min<Word>(Take(bytes, at), Invocation::Max_Words));
        for (Word& word : call.Words)
            word = Take(bytes, at);
        call.Cap_Count = static_cast<int>(std::min<Word>(Take(bytes, at), Invocation::Max_Caps));
        const Word present = Take(bytes, at);
        for (int i = 0; i < Invocation::Max_Caps; ++i)
            call.Cap_Present[i] = (present >> i & 1) != 0;
        const Word flags = Take(bytes, at);
        call.Has_Buffer = (flags & 1) != 0;
        call.Writable = (flags & 2) != 0;
        call.Has_Reply_Cap = (flags & 4) != 0;
        call.Buffer_Length = Take(bytes, at);
        std::memcpy(call.Buffer.data(), bytes.data() + at, Logged_Bytes);
        at += Logged_Bytes;
        calls.push_back(call);
    }
    return calls;
}

std::vector<Logged_Call> Calls_On(std::span<const Logged_Call> log, Endpoint_Id endpoint) {
    std::vector<Logged_Call> calls;
    for (const Logged_Call& call : log)
        if (call.Endpoint == endpoint)
            calls.push_back(call);
    return calls;
}

} // namespace Vorn::Testing::Harness
