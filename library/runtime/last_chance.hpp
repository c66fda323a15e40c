// What happens to a failure that nobody handles: the handler set here (the launch reception's,
// which answers the launch call) is given a text built from the failure, and the process ends
// with status 1.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vorn::Last_Chance {

// A failure whose message goes to the launcher as it is, without a prefix.
struct Failed : std::runtime_error {
    explicit Failed(const std::string& message) : std::runtime_error(message) {}
};

using Handler_Procedure = void (*)(std::string_view text);

void Set_Handler(Handler_Procedure handler);
Handler_Procedure Handler();

// The text for the failure being handled (call it inside a catch block): the message of a
// Failed; for anything else "unhandled exception " and the failure's name, then ": " and the
// message when there is one. Written into the scratch area, cut to its size; no heap is used,
// since the failure may be the heap's.
std::string_view Failure_Text(std::span<char> scratch);

// The last-chance handler, for a catch block that takes everything: passes the failure's text
// to the handler when one is set, then ends the process with exit (1). A failure that escapes
// the handler ends the process with exit (1) at once.
[[noreturn]] void Unhandled();

} // namespace Vorn::Last_Chance
