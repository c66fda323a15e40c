// Ready-made calls: send words, caps or a text and take back one cap or one word. Each builds
// its own record and never raises on an error reply.
#pragma once

#ifdef VORN_BOOT_BUILD
#error "Vorn::System_Calls::Client is not part of the boot build"
#endif

#include <initializer_list>
#include <span>
#include <string_view>

#include "library/kernel/system_calls.hpp"

namespace Vorn::System_Calls::Client {

// The value Get_Value gives when the reply is an error or carries no word.
constexpr Word No_Value = 0xBAAD'F00D;

// Up to 8 words (more is a range error), asking for one cap: CAPS(0) of the reply, or 0 when
// the reply is an error or carries no cap.
Cap Get_Capability(Cap cap, std::span<const Word> words);
Cap Get_Capability(Cap cap, std::initializer_list<Word> words);

// Up to 8 words (more is a range error), asking for one word: data word 0 of the reply, or
// No_Value when the reply is an error or carries no word.
Word Get_Value(Cap cap, std::span<const Word> words);
Word Get_Value(Cap cap, std::initializer_list<Word> words);
Word Get_Value(Cap cap, Word word);

// Sends and waits for the reply, which is not looked at.
void Send(Cap cap, std::span<const Word> words);
void Send(Cap cap, std::initializer_list<Word> words);
void Send(Cap cap, Word word);
void Send_Caps(Cap cap, std::span<const Cap> caps);
// The text in the 4096-byte client buffer (longer is an index error), 16#192#.
void Send_String(Cap cap, std::string_view text);

} // namespace Vorn::System_Calls::Client
