// The record of one call a test server received, as the server writes it into its log and the
// client side of a test reads it back: what the client under test really sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Testing::Harness {

using Invocation::Endpoint_Id;
using Invocation::Word;

// The harness's own endpoint in every test server: the call log and the object caps. Calls on
// it are not logged.
constexpr Endpoint_Id Harness_Endpoint = 0x4A1C'7E09'3B52'D1F0;

// Requests on the harness endpoint (word 0).
enum class Harness_Request : Word {
    TAKE_LOG = 0,    // the calls logged since the last take, as a buffer; the log is emptied
    OBJECT_CAPS = 1, // word 1 First: the caps of objects First .. First + 3 (fewer at the end)
    OBJECT_COUNT = 2 // one word: how many objects the server offers
};

// The first bytes of a call's buffer that the log keeps.
constexpr std::size_t Logged_Bytes = 64;
// How many calls fit in one take (the log keeps the newest ones).
constexpr std::size_t Log_Capacity = 24;

struct Logged_Call {
    Endpoint_Id Endpoint = 0;
    Word Identifier = 0;
    int Word_Count = 0;
    std::array<Word, Invocation::Max_Words> Words{};
    int Cap_Count = 0;
    // Which of the sent caps were not the null cap when they arrived.
    std::array<bool, Invocation::Max_Caps> Cap_Present{};
    bool Has_Buffer = false;
    bool Writable = false;
    Word Buffer_Length = 0;
    std::array<std::uint8_t, Logged_Bytes> Buffer{};
    bool Has_Reply_Cap = false;

    // The words sent, as a vector, for comparisons in tests.
    std::vector<Word> Sent_Words() const { return {Words.begin(), Words.begin() + Word_Count}; }
};

// 4-byte words: endpoint (2), identifier, word count, 8 words, cap count, cap presence bits,
// flags, buffer length, then the kept bytes.
constexpr std::size_t Logged_Call_Size = 4 * 16 + Logged_Bytes;
static_assert(Logged_Call_Size * Log_Capacity + 4 <= 4096);

// Writes the calls (a count word, then each call) into the bytes; returns the length used. At
// most as many calls as fit are written.
std::size_t Encode_Log(std::span<const Logged_Call> calls, std::span<std::uint8_t> bytes);
// Reads back what Encode_Log wrote; a count or a length past the bytes reads what is there.
std::vector<Logged_Call> Decode_Log(std::span<const std::uint8_t> bytes);

// The calls of the log made on one endpoint (or opening one interface), in their order.
std::vector<Logged_Call> Calls_On(std::span<const Logged_Call> log, Endpoint_Id endpoint);

} // namespace Vorn::Testing::Harness
