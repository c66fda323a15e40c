// Server-side helpers: creating endpoints and receive caps on a create-endpoint cap, deleting
// and rescinding caps, and replying.
#pragma once

#ifdef VORN_BOOT_BUILD
#error "Vorn::System_Calls::Server is not part of the boot build"
#endif

#include <initializer_list>
#include <span>

#include "library/kernel/system_calls.hpp"

namespace Vorn::System_Calls::Server {

// The two caps of the two-cap creation: CAPS(0) is the receive cap on which calls to the new
// endpoint arrive, CAPS(1) the second cap the create cap hands out. Both 0 on an error reply.
struct Cap_Pair {
    Cap First = 0;
    Cap Second = 0;
};

// An endpoint cap for the endpoint id with identifier 0 (words: id low, id high, 0).
Cap Create_Anonymous_Endpoint(Cap create_cap, Endpoint_Id endpoint);
// An endpoint cap for the endpoint id carrying the identifier (words: id low, id high,
// identifier). 0 on an error reply.
Cap Create_Endpoint(Cap create_cap, Endpoint_Id endpoint, Word identifier);
// The two-cap form: the three words, asking for two caps without a reply cap (16#2041290#).
Cap_Pair Create_Endpoint(Cap create_cap, Word word_0, Word word_1, Word word_2);
// A receive cap on the process's default queue (the one word 0).
Cap Create_Receive_Cap(Cap create_cap);
// The receive cap of a new endpoint (the two-cap form with id low, id high, identifier).
Cap Create_Receive_Cap(Cap create_cap, Endpoint_Id endpoint, Word identifier = 0);

void Delete_Cap(Cap cap);
// Rescinds the cap through the stored rescind cap; nothing without one, or for cap 0.
void Rescind_Cap(Cap cap);

// A reply with up to 8 words (more is a range error).
void Send_Reply(Cap reply_cap, std::span<const Word> words);
void Send_Reply(Cap reply_cap, std::initializer_list<Word> words);
// A reply with up to 4 caps (more is a range error).
void Send_Reply_Caps(Cap reply_cap, std::span<const Cap> caps);

} // namespace Vorn::System_Calls::Server
