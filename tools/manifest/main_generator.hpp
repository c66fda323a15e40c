// Generation of a program's main procedure and its ".vorn_command" section from its command
// manifest, so that the manifest is written once and the two never drift apart.
//
// The header declares what the program supplies: its body, Run, in the namespace of the
// manifest's command, taking in manifest order the client of each cap role and each value of
// its arguments (a Natural as std::uint32_t, a Boolean as bool, a String as std::string_view,
// an interface as its client, an out argument as a Cap& to set). Each client is made by the
// main on its slot's cap (a null cap when the launch call did not give it). For a program with
// results, the header also declares Serve, called once the launcher has the reply (a server's
// receive loop). It also declares Program_Launch_Call, through which the body sets results the
// manifest does not name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "library/launch/command_manifest.hpp"

namespace Vorn::Command_Manifests {

struct Generated_Main {
    std::string Header;
    std::string Source;
};

// Whether the interface units have a client header of this name ("library/interfaces/time/
// clock_client.hpp"); an interface without one (declared by the programs that serve it) is
// given to the body as its cap.
using Client_Check = std::function<bool(std::string_view header)>;

// source_name names the manifest in the generated files' first lines; header_include is how the
// source includes the header. The manifest text goes into the section as it is (with a final
// line feed). Manifest_Error when the command's name is no namespace.
Generated_Main Generate_Main(const Command_Manifest& manifest, std::string_view manifest_text,
                             std::string_view source_name, std::string_view header_include,
                             const Client_Check& has_client);

// The section's contents for a manifest text: the text, ended by a line feed.
std::string Section_Text(std::string_view manifest_text);

// A C++ identifier (letters, digits and "_", not starting with a digit), and a text in lower case.
bool Is_Identifier(std::string_view name);
std::string Lower(std::string_view text);

} // namespace Vorn::Command_Manifests
