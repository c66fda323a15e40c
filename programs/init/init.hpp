// Init, the first process: it launches the boot modules, answers cap requests, serves restore
// until restore reports what the disk holds, and then restores, updates or completes a fresh
// install. This unit is init's whole sequence and the toolkit its other units share: output
// lines, kernel calls, waits on the timer module, the boot command line and the checkpoint wait.
//
// Init is built on the boot build: nothing raises, and every call's outcome is read from its
// record. Every path ends by invoking the kernel's exit cap, or its restart cap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Init {

using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// The kernel caps init is started with, by number.
namespace Kernel_Caps {
constexpr Cap Create_Process = 1;
constexpr Cap Low_Memory = 2;
constexpr Cap Create_Endpoint = 5;
constexpr Cap Rescind = 6;
constexpr Cap Delete = 7;
constexpr Cap Exit = 8;
constexpr Cap Ticks = 13;
constexpr Cap Port_Range = 21;
constexpr Cap Interrupt = 22;
constexpr Cap Device_Page = 23;
constexpr Cap Restart = 24;
constexpr Cap Boot_Tag = 25;
constexpr Cap Framebuffer_Pages = 26;
constexpr Cap Derive = 27;
constexpr Cap Create_Signal = 29;
constexpr Cap Hold_Calls = 30;
constexpr Cap Release_Calls = 31;
constexpr Cap Swap_Processes = 32;
constexpr Cap Process_State = 33;
constexpr Cap Device_Page_Run = 41;
constexpr Cap Process_Readings = 43;
} // namespace Kernel_Caps

// Boot tag types.
constexpr Word Command_Line_Tag = 1;
constexpr Word Framebuffer_Tag = 8;

// Units of the timer module that init waits for.
constexpr Word Short_Wait = 500;
constexpr Word Poll_Wait = 1000;
constexpr Word Restart_Wait = 3000;

struct Boot_Flags {
    bool Install_Driver = false;
    bool Test_Install = false;
};
const Boot_Flags& Flags();

// The whole of init. It ends in the exit cap or a restart; it returns only when the kernel
// lets init run on after its exit (a kernel under test does).
void Run(bool install_driver);

// Writes the text (at most 4096 bytes) to the stream with one blocking invocation, the text as
// the sent buffer and no words; the reply is not looked at. The stream becomes the default.
void Put(Cap stream, std::string_view text);
// Put to the default stream; nothing while there is none.
void Put_Default(std::string_view text);
void Set_Default_Stream(Cap stream);
Cap Default_Stream();
// Put_Default of several pieces as one message.
void Put_Line(std::initializer_list<std::string_view> pieces);
// A decimal number's text; the result views a buffer of the caller.
std::string_view Decimal(std::uint64_t value, std::span<char, 20> buffer);

// One send with no words that does not wait (the exit and restart caps).
void Invoke_Kernel(Cap cap);
// Exit: the exit cap, then nothing more of init runs.
[[noreturn]] void End();
// Whether End was reached (a kernel under test lets init return).
bool Ended();

// A blocking send of the words; the reply's first cap, or 0 when the reply is an error or
// carries no cap.
Cap Invoke_For_Cap(Cap cap, std::initializer_list<Word> words = {});
// A blocking send of the words that takes no result; false on an error reply.
bool Invoke(Cap cap, std::initializer_list<Word> words = {});
// A send of one cap that does not wait for a reply.
void Send_Cap_Without_Waiting(Cap target, Cap cap);

Cap Get_Boot_Tag(Word tag_type);
// Whether the boot command line holds the word, exactly.
bool Boot_Tag_Has(std::string_view word);

// Waits for the timer module: one wait of the units asked through its wait interface, then
// the call on init's timer endpoint. Nothing while the timer module is not known.
void Sleep(Word units);
// Up to five polls of the checkpoint module, a wait of 1000 units after each failed one;
// after the fifth failure "init: no checkpoint; not restarting".
bool Wait_For_Checkpoint();

// The number of an ancestor of an interface (from 1), as its interface cap takes it for the
// ancestor's cap: its place in the interface's ancestor list; 0 when it is none of them.
template <std::size_t N>
constexpr Word Ancestor_Number(const std::array<std::uint64_t, N>& ancestors,
                               std::uint64_t ancestor) {
    for (std::size_t i = 0; i < N; ++i) {
        if (ancestors[i] == ancestor)
            return static_cast<Word>(i + 1);
    }
    return 0;
}

// The one 4096-byte buffer the system-call layer sends and receives buffers in.
std::span<std::uint8_t> Invoke_Buffer();
// A second page-sized buffer for bytes that must outlive a call through the invoke buffer.
std::span<std::uint8_t> Page_Buffer();

} // namespace Vorn::Init
