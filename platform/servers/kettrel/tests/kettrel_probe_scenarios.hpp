// What Kettrel's probe is asked to do (word 0 of its launch call), the caps it gets, and the
// logs the host keeps for it.
#pragma once

#include <cstdint>

namespace Vorn::Kettrel_Probe {

namespace Scenario {
// A display with two tiled surfaces, unread events, a grab and a held read handed over through
// the Replacer, and then again.
constexpr std::uint32_t Hand_Over = 1;
// A new version that does not take over (word 1: a Failing_Version); the old one serves on.
constexpr std::uint32_t Rolled_Back = 2;
// On a screen: the cursor, the pointer, the display lock and the workspaces handed over.
constexpr std::uint32_t Screen = 3;
// A display started from a saved state of a running one.
constexpr std::uint32_t Restored = 4;
} // namespace Scenario

// How the new version of Rolled_Back fails.
namespace Failing_Version {
constexpr std::uint32_t Refuses = 1;  // it refuses its launch
constexpr std::uint32_t Killed = 2;   // it answers, then its bank is destroyed
constexpr std::uint32_t Released = 3; // it answers, and the replacement is released
} // namespace Failing_Version

// The probe's caps, by place.
namespace Caps {
constexpr int Replacer = 0;
constexpr int Kettrel = 1; // Processes.Launch of kettrel
constexpr int Reader = 2;  // Processes.Launch of the event reader
constexpr int Cap_Sets = 3;
constexpr int Create_Endpoint = 4;
constexpr int Create_Signal = 5;
constexpr int Bank = 6;          // the bank the probe makes its sub-banks in
constexpr int Test_Surface = 7;  // Glemmer's, the root
constexpr int Logs = 8;          // asks the host what a log holds
constexpr int Reader_Log = 9;    // the event reader reports each read here
constexpr int Notify_Log = 10;   // a surface's notify cap
constexpr int Requests_Log = 11; // the display's window requests
// A directory whose branch "background" holds "colour" #405060, for Kettrel's settings.
constexpr int Settings = 12;
constexpr int Count = 13;
} // namespace Caps

// A call on Caps::Logs: words log and index; the answer: the count of entries of the log, then
// the words of its entry at the index, if there is one.
namespace Log {
constexpr std::uint32_t Reader = 1;
constexpr std::uint32_t Notify = 2;
constexpr std::uint32_t Requests = 3;
} // namespace Log

} // namespace Vorn::Kettrel_Probe
