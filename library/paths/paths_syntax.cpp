// Vorn.Paths.Syntax: parsing paths into a root and names.
#include "library/paths/paths_syntax.hpp"

#include "library/runtime/file_errors.hpp"

namespace Vorn::Paths::Syntax {

// Turns path text into a root and a list of names, and back into one canonical text. Parse first
// builds a full text that begins with "//", joining a relative path to the current directory, then
// walks it from left to right and applies "." and ".." as it meets them; Canonical writes the
// result out again. Every refusal except that of the empty path goes through Refuse, which quotes
// the caller's path and not the joined text.
void Refuse(std::string_view path, std::string_view reason) {
    std::string message = "'";
    message += path;
    message += "': ";
    message += reason;
    throw File_Errors::Name_Error(message);
}

Parsed_Path Parse(std::string_view path, std::string_view current_text) {
    if (path.empty())
        throw File_Errors::Name_Error("a name is empty");
    const std::size_t first_slash = path.find('/');
    // Just the part before the first "/" is searched, so "a:b/c" is refused and "a/b:c" passes.
    // Without a slash, the whole path is searched.
    if (path.substr(0, first_slash).find(':') != std::string_view::npos)
        Refuse(path, "a scheme is not a name");

    std::string text;
    if (path.front() == '/') {
        if (path.size() < 2 || path[1] != '/')
            Refuse(path, "a path from the root is refused (use a relative path, or //name)");
        text = path;
    } else {
        text.reserve(current_text.size() + 1 + path.size());
        text = current_text;
        text += '/';
        text += path;
    }

    if (text.size() < 3 || text[0] != '/' || text[1] != '/')
        Refuse(path, "there is no name after //");
    std::size_t root_end = text.find('/', 2);
    if (root_end == std::string::npos)
        root_end = text.size();
    if (root_end == 2)
        Refuse(path, "there is no name after //");

    Parsed_Path parsed;
    parsed.Root = text.substr(2, root_end - 2);
    // Each name starts after a "/" and runs to the next "/" or the end; a "/" at the very end
    // starts no name.
    std::size_t position = root_end;
    // With the current text "//." and the path "docs/./sub/../a.txt", the names grow to docs and
    // sub, ".." drops sub, and docs and a.txt remain.
    while (position < text.size()) {
        const std::size_t start = position + 1;
        if (start == text.size())
            break;
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view name = std::string_view(text).substr(start, end - start);
        if (name.empty())
            Refuse(path, "a name is missing");
        if (name == "..") {
            if (parsed.Names.empty())
                Refuse(path, "'..' would climb above //" + parsed.Root);
            parsed.Names.pop_back();
        } else if (name != ".") {
            // The limit holds for the names kept at this moment, so names already removed by ".."
            // don't count.
            if (parsed.Names.size() == Max_Names)
                Refuse(path, "too deep");
            parsed.Names.emplace_back(name);
        }
        position = end;
    }
    return parsed;
}

std::string Canonical(const Parsed_Path& path) {
    std::string text = "//";
    text += path.Root;
    for (const std::string& name : path.Names) {
        text += '/';
        text += name;
    }
    return text;
}

std::string Canonical_Text(std::string_view path, std::string_view current_text) {
    return Canonical(Parse(path, current_text));
}

} // namespace Vorn::Paths::Syntax
