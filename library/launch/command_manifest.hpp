// Command manifests: the text each program carries in its ".vorn_command" section, read into
// its header, roles and arguments and checked. The generator makes a program's main procedure
// from it; vorn run reads it back from the executable to build a launch call from a command
// line and to print the program's help.
//
// The text: the line "vorn-command 1", then lines of a key, one blank and a value, each ended by
// a line feed; the two characters backslash and n in a value stand for a line break.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Command_Manifests {

constexpr std::string_view First_Line = "vorn-command 1";

// The limits of the main procedure's declarations (Vorn::Command_Line::Launch).
constexpr int Max_Declarations = 96;
constexpr std::size_t Max_Names = 4096;
constexpr std::size_t Max_String_Defaults = 1024;
constexpr int Max_Cap_Slot = 63;
constexpr int Max_Word_Slot = 7;
constexpr int Max_Result_Cap = 3;

enum class Role_Kind : std::uint8_t { STREAM, SYSTEM, CAP };

struct Role {
    std::string Name; // "Streams.Standard_Output"
    Role_Kind Kind = Role_Kind::CAP;
    std::string What;       // stream: input, output, error; system: create-endpoint, rescind-cap
    std::string Short_Name; // cap: its short name; otherwise the part after the dot
    std::string Interface;  // cap: "Time.Clock"
    int Slot = 0;
    int Line = 0;
};

enum class Argument_Type : std::uint8_t { NATURAL, BOOLEAN, STRING, INTERFACE };
enum class Place_Kind : std::uint8_t { NONE, WORD, ITEM, CAP };

struct Argument {
    std::string Name;
    Argument_Type Type = Argument_Type::NATURAL;
    std::string Interface; // INTERFACE only
    Place_Kind Place = Place_Kind::NONE;
    int Slot = 0;
    bool Out = false;
    int Result_Cap = -1;
    std::optional<std::string> Default;
    char Short = 0;
    std::optional<std::string> Short_Value;
    std::string Help;
    bool Previous = false; // the earlier version of a replaceable server
    bool Saved = false;    // a saved state to start from
    int Line = 0;
};

struct Command_Manifest {
    std::string Command; // "Vorn.Core.Games.Skerrin"
    std::string Name;    // "skerrin"
    std::string Package;
    std::string Title;
    std::string Version;
    std::vector<std::string> Notices;
    std::string Help_Footer;
    std::string Summary;
    std::string Description; // line breaks as they are meant, not escaped
    bool Transient = false;
    std::vector<Role> Roles;
    std::vector<Argument> Arguments;

    // A server that can be handed over to a new version: it has previous and saved arguments.
    bool Replaceable() const;
};

// A manifest that is not one, with the number of the line at fault (0: the whole text).
class Manifest_Error : public std::runtime_error {
  public:
    Manifest_Error(int line, const std::string& message);
    int Line() const { return line_; }

  private:
    int line_;
};

// Reads and checks a manifest. Manifest_Error names the first thing wrong.
Command_Manifest Parse(std::string_view text);

// A value's text with each backslash-n turned into a line break.
std::string Unescape(std::string_view value);

// The name under which an argument is given on a command line: lower case, "_" as "-".
std::string Option_Name(std::string_view name);

} // namespace Vorn::Command_Manifests
