// Generation of a program's launch client (Vorn.Core.<Program>_Client) from its command
// manifest: one operation, Launch, that takes the new process's launch cap and the program's
// inputs as typed parameters, builds the launch call with Vorn::Command_Line::Launch_Client,
// sends it and returns the result caps. The manifest is the one source of the names, their
// order and the results, so that a launcher and the program it starts cannot drift apart.
//
// Parameters follow the manifest: its roles (a cap each, under its short name), then its
// arguments that are not results, in the order given. The call's lines are the caps first (the
// roles under their full names, then the cap arguments; the previous version and the saved
// state as optional caps, not sent when null), then the words and strings. A Natural argument
// named <Argument>_Selector right after an interface argument is that argument's selector word:
// it is sent as "<Argument>'Selector" just after the argument's cap. The results are the
// manifest's out arguments, in result-cap order.
#pragma once

#include <string>
#include <string_view>

#include "library/launch/command_manifest.hpp"

namespace Vorn::Command_Manifests {

struct Generated_Client {
    std::string Unit;   // "Calden_Client"
    std::string Header; // the text of library/interfaces/core/<program>_client.hpp
    std::string Source;
};

// source_name names the manifest in the files' first lines. Manifest_Error when the command's
// last name is no identifier or an argument's name is no parameter name.
Generated_Client Generate_Launch_Client(const Command_Manifest& manifest,
                                        std::string_view source_name);

} // namespace Vorn::Command_Manifests
