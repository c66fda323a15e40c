// A boot set: the boot-module executables the boot loader loads, numbered as init numbers them
// (module 1 is init). For now a boot set is a folder or a manifest of executables:
//   a folder    each executable whose name begins with its number: "1", "01-init", "12-corvash"
//   a manifest  a text file of lines "NUMBER PATH" ('#' starts a comment; a relative path is
//               taken from the manifest's folder)
// Reading one from hd0's boot partition comes with the installed system.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Vorn::Vorn_Boot {

struct Boot_Set {
    // Module number (from 1) to the executable's path.
    std::map<std::uint32_t, std::string> Modules{};
};

// Reads the folder or manifest at path; false with the reason when it cannot be read, when a
// number comes twice or is 0, when an executable is missing, or when there is no module 1.
bool Read_Boot_Set(const std::string& path, Boot_Set& set, std::string& error);

} // namespace Vorn::Vorn_Boot
