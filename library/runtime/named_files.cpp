// The installed named-file provider and the name helpers.
#include "library/runtime/named_files.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Named_Files {

namespace {
// Owned here and null until Set_Provider runs. Setting nullptr ends the provider, and Provider ()
// then raises Range_Error again.
std::unique_ptr<Named_File_Provider> provider;

// The third character must exist, since Is_Valid_Name reads name[2] after this test; "//" alone is
// therefore no root.
bool Begins_With_Root(std::string_view name) {
    return name.size() >= 3 && name.substr(0, 2) == "//";
}
} // namespace

void Set_Provider(std::unique_ptr<Named_File_Provider> new_provider) {
    provider = std::move(new_provider);
}

bool Has_Provider() {
    return provider != nullptr;
}

Named_File_Provider& Provider() {
    if (provider == nullptr)
        throw Range_Error("no named-file provider is installed");
    return *provider;
}

bool Is_Valid_Name(std::string_view name) {
    if (name.empty())
        return false;
    // Without a '/', first_slash is npos and the whole name is searched: "x:y" is refused, "a/x:y"
    // is not.
    std::size_t first_slash = name.find('/');
    if (name.substr(0, first_slash).find(':') != std::string_view::npos)
        return false;
    std::size_t rest = 0;
    if (name.front() == '/') {
        if (!Begins_With_Root(name) || name[2] == '/')
            return false;
        rest = 2;
    }
    return name.find("//", rest) == std::string_view::npos;
}

bool Is_Full(std::string_view name) {
    return Is_Valid_Name(name) && Begins_With_Root(name);
}

std::size_t Root_Last(std::string_view name) {
    if (!Begins_With_Root(name))
        return 0;
    // The slash's index counted from 0 equals the position, counted from 1, of the character
    // before it: for "//system/a" both are 8.
    std::size_t slash = name.find('/', 2);
    return slash == std::string_view::npos ? name.size() : slash;
}

std::string_view Without_Slash(std::string_view name) {
    if (name.size() <= 1 || name == "//" || name.back() != '/')
        return name;
    return name.substr(0, name.size() - 1);
}

bool Is_Root(std::string_view name) {
    if (!Is_Full(name))
        return false;
    std::string_view bare = Without_Slash(name);
    return Root_Last(bare) == bare.size();
}

std::size_t Last_Separator(std::string_view name) {
    std::string_view bare = Without_Slash(name);
    std::size_t root_last = Root_Last(bare);
    std::size_t slash = bare.rfind('/');
    // The root's own slashes don't count: "//system" gives 0, while "//./a/b" has its last slash
    // at index 5 and gives 6.
    if (slash == std::string_view::npos || slash + 1 <= root_last)
        return 0;
    return slash + 1;
}

} // namespace Vorn::Named_Files
