// Init_Probe: what the boot probes share, each a boot module started in init's place under vorn
// boot with init's kernel caps. Its lines go to COM1 (one "probe: " line a thing it saw), and it
// launches the other modules by their numbers as init does, each module's caps in a cap set of
// Corvash's once Corvash runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Testing::Init_Probe {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

// The kernel caps of init's the shared part calls, by their numbers in the probe.
struct Init_Caps {
    Cap Create_Process = 0;
    Cap Create_Endpoint = 0;
    Cap Create_Signal = 0;
    Cap Port_Ranges = 0;
    // The rescind cap, for the system-call layer (0: the probe rescinds nothing).
    Cap Rescind = 0;
};

// The system-call layer set up on the caps and an invoke buffer of 70 KiB, COM1's data and
// status ports taken through the port ranges, and an endpoint of the probe's own to wait on.
void Start(const Init_Caps& caps);

// The text on COM1, each byte once the port has room for it (or after a thousand polls).
void Write(std::string_view text);
// One "probe: " line on COM1; it waits while a module's console (Console_Wrote) is in the middle
// of a line, so that the module's lines reach COM1 whole.
void Say(const std::string& line);
// What a module the probe serves wrote to its console, on COM1 as it is; lines Say held go
// after it once it ends a line.
void Console_Wrote(std::string_view text);
// Lines Say holds until the module's console ends its line.
bool Holds_Lines();
// One check's line on COM1, "probe: GROUP: CHECK: ok" or ": FAIL"; returns ok.
bool Check(std::string_view group, std::string_view what, bool ok);
// How many checks failed.
int Failures();

// A blocking call with the words and caps, receiving as many caps and words as asked for.
Invocation_Record Invoke(Cap cap, std::initializer_list<Word> words = {},
                         std::initializer_list<Cap> caps = {}, int caps_back = 0,
                         int words_back = 0);
// The cap the call answers with; 0 on an error or without one.
Cap Invoke_For_Cap(Cap cap, std::initializer_list<Word> words);
// A millisecond of the machine's clock: a receive on the probe's endpoint that nothing answers.
void Sleep_A_Little();
// The probe's endpoint, which its serving loops receive on.
Cap Receive_Endpoint();
// An endpoint of the probe's own, on its default queue.
Cap Endpoint(std::uint64_t id, Word identifier = 0);
// The answer to a call the probe serves: the caps, or the error; nothing without a reply cap.
void Reply(Cap reply, std::initializer_list<Cap> caps = {},
           Invocation::Error_Kind error = Invocation::Error_Kind::OK);

// The modules launched from now on get their caps in a cap set made by this constructor
// (Corvash's); before, in the launch call itself.
void Use_Cap_Sets(Cap constructor);
// The module started as init starts it: its number, owner and second word, the create-endpoint
// cap as its cap 1 and the caps as its cap 2 (a cap set's get method) or its caps 2 on. With get
// given, that is the module's cap 2 instead. The new process's cap, or 0.
Cap Launch(Word module, Word owner, Word word_2, std::initializer_list<Cap> caps, Cap get = 0);
// What the process published under the id at the index, asked once a millisecond up to the
// attempts.
Cap Get_Interface(Cap process, std::uint64_t id, Word index = 0, int attempts = 2000);

} // namespace Vorn::Testing::Init_Probe
