// Vorn.Paths.Syntax: the path text of the system: names separated by "/", a leading "//" and a
// root name, or a path relative to the current directory; "." and ".." applied, at most 64
// names after the root, a trailing "/" ignored. Pure: it reads texts and raises Name_Error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Paths::Syntax {

constexpr std::size_t Max_Names = 64;

// A path after parsing: its root name (".", "library", "state", "cache" or any other) and the
// names below it, each not empty and neither "." nor "..".
struct Parsed_Path {
    std::string Root;
    std::vector<std::string> Names;
};

// Parses the path, joining a relative one to the current directory's canonical text (which
// begins with "//"). Raises File_Errors::Name_Error "'" + path + "': " + reason, or "a name is
// empty" alone for the empty path.
Parsed_Path Parse(std::string_view path, std::string_view current_text);

// "//" + root, then "/" + name for each name.
std::string Canonical(const Parsed_Path& path);

// Parse, then Canonical.
std::string Canonical_Text(std::string_view path, std::string_view current_text);

// Raises File_Errors::Name_Error "'" + path + "': " + reason, the form of every refused path.
[[noreturn]] void Refuse(std::string_view path, std::string_view reason);

} // namespace Vorn::Paths::Syntax
