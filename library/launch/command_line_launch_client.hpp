// The launcher's side of a launch call: named caps, words and strings are added one by one,
// each with its manifest line; Launch sends them with the manifest and strings as launch data
// in one writable 4096-byte buffer, caps in parts of four, and turns a failed launch into
// Interfaces::Objects::Invocation_Error with the launched program's failure text.
//
// The manifest, the item buffer and the send buffer are shared by the whole process: start,
// fill and launch one request before the next is started, and read its Result_Item before the
// next Launch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/interfaces/objects.hpp"
#include "library/kernel/invocation.hpp"
#include "library/launch/command_line.hpp"

namespace Vorn::Command_Line::Launch_Client {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

constexpr int Max_Caps = 64;
constexpr int Max_Words = 8;
constexpr std::size_t Data_Size = 4096;

struct Launch_Request {
    Cap Launcher = 0;
    std::array<Cap, Max_Caps> Caps{};
    int Cap_Count = 0;
    std::array<Word, Max_Words> Words{};
    int Word_Count = 0;
    Invocation_Record Record{}; // the call, and after Launch the reply
};

void Start(Launch_Request& request, Cap launcher);
// Range_Error "too many caps in a launch call" with 64 caps already; the request is unchanged.
void Add_Cap(Launch_Request& request, std::string_view name, Cap cap);
// A null cap adds nothing, not even its manifest line.
void Add_Optional_Cap(Launch_Request& request, std::string_view name, Cap cap);
// Range_Error "too many words in a launch call" with 8 words already.
void Add_Boolean(Launch_Request& request, std::string_view name, bool value);
void Add_Natural(Launch_Request& request, std::string_view name, int value);
// Range_Error "launch arguments too long" when the item does not fit in the 4096 bytes of
// strings; checked before anything is added, so a refused string leaves the request as it was.
void Add_String(Launch_Request& request, std::string_view name, std::string_view text);
// One count word, then the view's items; refused as a whole like Add_String.
void Add_List(Launch_Request& request, std::string_view name, const Items_View& items);

// Sends the call and checks the reply: "launch call failed" (refused by the kernel), "not a
// launch reply", "command failed" (a failure without a text), or the program's failure text.
// Range_Error "launch arguments too long" when manifest and strings pass 4096 bytes.
void Launch(Launch_Request& request);

Cap Result_Cap(const Launch_Request& request, int index);      // 0 past the reply's caps
bool Result_Boolean(const Launch_Request& request, int index); // index from 1
int Result_Natural(const Launch_Request& request, int index);  // index from 1
// Item n (from 1) of the reply data the launched program left in the send buffer.
std::string_view Result_Item(int n);

} // namespace Vorn::Command_Line::Launch_Client
