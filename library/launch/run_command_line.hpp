// What vorn run does by a program's command manifest, apart from the kernel: turns a command
// line into the launch call's named values and launch data, writes the help text, and reads
// the launch reply back into an outcome and an exit status.
//
// Command lines: "--name value" or "--name=value" for an argument (lower case, "-" for "_"),
// its short letter ("-r"; Booleans and letters with a short-value take nothing after them and
// can be grouped, "-rs"), a Boolean alone ("--rooms") for True, Naturals and Strings without a
// short letter also by position in manifest order, "--" to end the options, and "--help".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/launch/command_manifest.hpp"

namespace Vorn::Command_Manifests {

// Where the cap of a role comes from.
enum class Cap_Source : std::uint8_t {
    STANDARD_INPUT,
    STANDARD_OUTPUT,
    STANDARD_ERROR,
    CREATE_ENDPOINT,
    RESCIND_CAP,
};

struct Planned_Cap {
    std::string Name;
    Cap_Source Source;
};

struct Planned_Word {
    std::string Name;
    std::uint32_t Value = 0;
};

struct Planned_String {
    std::string Name;
    std::string Text;
};

// The launch call a command line asks for, in the order its manifest lines go: caps, then the
// words and strings in the order of the program's arguments.
struct Launch_Plan {
    bool Help = false; // --help: print Help_Text instead of launching
    std::vector<Planned_Cap> Caps;
    std::vector<Planned_Word> Words;
    std::vector<Planned_String> Strings;
    std::vector<std::string> Lines; // the manifest's lines, "c Name" and so on, in order
};

// A command line that does not fit the program's manifest; the message says why.
class Command_Line_Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Launch_Plan Translate(const Command_Manifest& manifest, std::span<const std::string> arguments);

// The launch data: the manifest as item 1, then the strings. Command_Line_Error when it does
// not fit in 4096 bytes.
std::vector<std::uint8_t> Launch_Data(const Launch_Plan& plan);

std::string Help_Text(const Command_Manifest& manifest);

// The launch reply as the launcher reads it.
struct Launch_Outcome {
    bool Success = false;
    std::string Failure;                // the failure's text ("exit status 3")
    int Exit_Status = 0;                // 0 on success; the status a failure text names, or 1
    std::vector<std::uint32_t> Results; // result words 1 ..
    std::size_t Result_Caps = 0;
    std::vector<std::string> Items; // reply data items, up to the last one not empty
};

// words: the reply's words (word 0 the status); buffer: the launcher's buffer after the reply.
Launch_Outcome Read_Reply(std::span<const std::uint32_t> words, std::size_t caps,
                          std::span<const std::uint8_t> buffer);

} // namespace Vorn::Command_Manifests
