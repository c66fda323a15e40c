// Boot sets from a folder of numbered executables or from a manifest of numbered paths.
#include "tools/vorn/vorn_boot_set.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>

namespace Vorn::Vorn_Boot {

namespace {

// The number a name or a word begins with: its leading digits, below 2^31; nothing else.
bool Leading_Number(const std::string& text, std::uint32_t& number, std::size_t& digits) {
    number = 0;
    digits = 0;
    // isdigit is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII, hence the cast.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        number = number * 10 + static_cast<std::uint32_t>(text[digits] - '0');
        // Up to nine digits are taken, so the largest number is 999999999. A tenth digit fails the
        // whole text, leading zeros included.
        if (++digits > 9)
            return false;
    }
    return digits > 0;
}

// Checks one module and enters it. On failure the set is left as it was and error begins with
// where, the folder or the manifest's line.
bool Add(Boot_Set& set, std::uint32_t number, std::string path, const std::string& where,
         std::string& error) {
    if (number == 0) {
        error = where + ": module numbers start at 1";
        return false;
    }
    // Numbers are compared, not names, so "1" and "01-init" in one folder clash.
    if (set.Modules.count(number) != 0) {
        error = where + ": module " + std::to_string(number) + " is given twice";
        return false;
    }
    if (access(path.c_str(), X_OK) != 0) {
        error =
            where + ": module " + std::to_string(number) + ", " + path + ", is not an executable";
        return false;
    }
    set.Modules.emplace(number, std::move(path));
    return true;
}

bool Read_Folder(const std::string& path, Boot_Set& set, std::string& error) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
    if (!folder) {
        error = path + ": the boot set cannot be read";
        return false;
    }
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        std::uint32_t number = 0;
        std::size_t digits = 0;
        // A name counts when it is all digits or has '-' right after them: "7" and "12-corvash"
        // are taken, while "..", "notes" and "2x" are passed over without an error. A manifest
        // line with a bad number fails instead.
        if (!Leading_Number(name, number, digits) || (digits < name.size() && name[digits] != '-'))
            continue;
        // readdir gives names in no set order; the map sorts the modules by number.
        if (!Add(set, number, path + "/" + name, path, error))
            return false;
    }
    return true;
}

bool Read_Manifest(const std::string& path, Boot_Set& set, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": the boot set cannot be read";
        return false;
    }
    // "sets/list" gives "sets" and "list" gives ".". For "/list" the folder is empty, and the '/'
    // added below still makes a path from the root.
    const std::string folder =
        path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    std::string line;
    for (int line_number = 1; std::getline(file, line); ++line_number) {
        // The cut is made at the first '#' anywhere in the line, so a path cannot contain one.
        line = line.substr(0, line.find('#'));
        const std::string where = path + ":" + std::to_string(line_number);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
        std::uint32_t number = 0;
        std::size_t digits = 0;
        const std::size_t gap = line.find_first_of(" \t");
        // The digits must reach exactly to the first blank: "12x init" fails as digits is 2 and
        // gap is 3, and "12" alone fails for having no gap.
        if (!Leading_Number(line, number, digits) || digits != gap || gap == std::string::npos) {
            error = where + ": a line is a module number and a path";
            return false;
        }
        // The line was trimmed and so ends in something other than a blank. A character is
        // therefore always found after the gap, and front() has one to read.
        std::string executable = line.substr(line.find_first_not_of(" \t", gap));
        if (executable.front() != '/')
            executable = folder + "/" + executable;
        if (!Add(set, number, std::move(executable), where, error))
            return false;
    }
    return true;
}

} // namespace

bool Read_Boot_Set(const std::string& path, Boot_Set& set, std::string& error) {
    // The set is emptied first, so nothing from an earlier read remains. After a failure it may
    // hold the modules entered before the error, so use it only when this returns true.
    set = {};
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = path + ": there is no such boot set";
        return false;
    }
    if (!(S_ISDIR(status.st_mode) ? Read_Folder(path, set, error)
                                  : Read_Manifest(path, set, error)))
        return false;
    // Only module 1 is required. Gaps between the other numbers are accepted.
    if (set.Modules.count(1) == 0) {
        error = path + ": the boot set has no module 1 (init)";
        return false;
    }
    return true;
}

} // namespace Vorn::Vorn_Boot
