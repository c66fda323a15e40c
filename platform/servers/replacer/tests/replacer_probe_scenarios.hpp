// What the Replacer's probe is asked to do (word 0 of its launch call), and the caps it gets.
#pragma once

#include <cstdint>

namespace Vorn::Replacer_Probe {

namespace Scenario {
constexpr std::uint32_t Calden = 1;    // a Calden with two held Waits handed over
constexpr std::uint32_t Refused = 2;   // a new version that refuses ("refuse")
constexpr std::uint32_t Bad_Input = 3; // refusals, and a new version that never answers
constexpr std::uint32_t Crashed = 4;   // a new version that dies in its take-over
constexpr std::uint32_t File = 5;      // a file server replaced while a caller writes to it
} // namespace Scenario

// The probe's caps, by place.
namespace Caps {
constexpr int Replacer = 0;
constexpr int Calden = 1; // Processes.Launch of calden
constexpr int Cap_Sets = 2;
constexpr int Create_Endpoint = 3;
constexpr int Bank = 4;   // a bank the probe makes its sub-banks in
constexpr int Victim = 5; // Processes.Launch of the new version that dies
constexpr int File = 6;   // Processes.Launch of file
constexpr int Caller = 7; // Processes.Launch of the caller
constexpr int Clock = 8;
constexpr int Count = 9;
} // namespace Caps

// The lines the caller appends ("c0001\n" and so on), before its last, "end " and the number of
// writes that failed.
constexpr std::uint32_t Caller_Lines = 3000;

} // namespace Vorn::Replacer_Probe
