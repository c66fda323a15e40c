// Restore's request loop: restore cannot launch programs or make caps, so it asks init through
// init's request endpoint to start exec and the command registry from images it streams, to
// launch programs of the install list, to copy files into the library, to hand over caps of
// the servers it started, and to run two tests of exec. It ends with its outcome, a call that
// carries no caps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "programs/init/init.hpp"

namespace Vorn::Init::Restore_Requests {

// Restore's outcomes (word 0 of its last call); 0, or anything else, after a fresh install.
constexpr Word Restored = 1;
constexpr Word Updated = 2;

constexpr std::size_t Max_Call_Words = 3;
constexpr std::size_t Max_Call_Buffer = 4096;

// One call of restore's, copied out of the record and the invoke buffer.
struct Call {
    bool Received = false;
    int Word_Count = 0;
    bool Has_Words = false;
    Word Word_0 = 0;
    Word Word_1 = 0;
    Word Word_2 = 0;
    int Cap_Count = 0;
    std::array<Cap, 4> Caps{};
    bool Has_Buffer = false;
    std::size_t Buffer_Length = 0;
    std::array<std::uint8_t, Max_Call_Buffer> Buffer{};
    Cap Reply_Cap = 0;

    std::string_view Text() const {
        return {reinterpret_cast<const char*>(Buffer.data()), Buffer_Length};
    }
};

// Action codes (word 1).
namespace Actions {
constexpr Word Launch = 0;
constexpr Word Launch_Command = 1;
constexpr Word Copy_File = 2;
constexpr Word Resolver = 91;
constexpr Word Network = 92;
constexpr Word Copy_Test = 93;
constexpr Word Forward_Test = 94;
constexpr Word Cap_Set_Server = 95;
constexpr Word Screen = 96;
constexpr Word Clock = 97;
constexpr Word Console = 98;
constexpr Word Console_Lock = 99;
} // namespace Actions

// Launch flags (word 2).
namespace Launch_Flags {
constexpr Word Privileged = 0x20;
constexpr Word Only_With_Framebuffer = 0x80;
constexpr Word Only_Without_Framebuffer = 0x200;
} // namespace Launch_Flags

// What restore handed over and what the starts gave, kept for the rest of the run.
struct Handed_Over {
    Cap Find = 0;
    Cap Registry_Second = 0;
    Cap Commands = 0;
    Cap Cap_Set_Server = 0;
    Cap Clock = 0;
    Cap Clock_Admin = 0;
    Cap Screen = 0;
    Cap Resolver = 0;
    Cap Remote_Hosts = 0;
    Cap Network_Status = 0;
    Cap Console_Lock = 0;
    Cap Input_Stream = 0;
    Cap Console = 0;
    Cap Sessions = 0;
    Cap Exec_Launch = 0;
    Cap Exec_Console = 0;
    Cap Exec_Update = 0;
    Cap Calden_Launch = 0;
    bool Registry_Started = false;
    bool Copy_Test_Failed = false;
};

void Reset();
const Handed_Over& Kept();
// The clock administration cap goes once rights has it.
void Forget_Clock_Admin();

// Receives one call on the request endpoint.
Call Receive_Call();
// Answers a call with nothing (no reply cap: nothing).
void Reply_Empty(Cap reply_cap);

// The loop: in the install build every call with caps is a request, answered, and the first
// call without caps is returned; without the install build the first call is returned at once.
Call Serve_Restore(bool install_driver);

// A new cap set from Corvash holding the caps; 0 when none could be made.
Cap Make_Cap_Set(std::span<const Cap> caps);

} // namespace Vorn::Init::Restore_Requests
