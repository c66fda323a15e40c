// What the files server's host test and its probe agree on: the scenarios the probe runs, the
// fake clock's times, the names the host folder is prepared with, and the report's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorn::Files_Server::Probe_Scenarios {

// Word 0 of the probe's launch call.
enum : std::uint32_t {
    Tree = 1,
    Versions = 2,
    Lines = 3,
    Records = 4,
    Escape = 5,
    Commit_Loop = 6,
    After_Restart = 7,
    Host_Names = 8,
    Refused_Writes = 9,
};

// The test's clock: each Realtime call gives the next second from Clock_Start.
constexpr std::uint64_t Clock_Start = 1'700'000'000'000'000'000u;
constexpr std::uint64_t Clock_Step = 1'000'000'000u;

// What the test's stream answers any call with.
constexpr std::uint32_t Stream_Answer = 0x57EA'0001;

// Entries of the prepared host folder: links that must not be followed, and the file commits
// are killed on.
constexpr const char* Link_Out = "outside";
constexpr const char* Link_Up = "up";
constexpr const char* Big_File = "big";

// How many versions, readers and writers the server keeps at most.
constexpr std::size_t Max_Transients = 128;
// And how many directory and file objects.
constexpr std::size_t Max_Node_Objects = 384;

} // namespace Vorn::Files_Server::Probe_Scenarios
