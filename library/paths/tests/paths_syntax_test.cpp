// The path syntax: canonical forms and every refusal, as a table.
#include <gtest/gtest.h>

#include <string>

#include "library/paths/paths_syntax.hpp"
#include "library/runtime/file_errors.hpp"

namespace {

using Vorn::File_Errors::Name_Error;
using Vorn::Paths::Syntax::Canonical_Text;

// Gives an empty string when times is zero or less. Repeated("n/", 3) is "n/n/n/", so a caller
// must allow for the trailing slash.
std::string Repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Current is the directory a relative Path starts from; it plays no part when Path begins with //.
struct Accepted_Case {
    std::string Path;
    std::string Current;
    std::string Canonical;
};

TEST(Path_Syntax, CanonicalForms) {
    // Sixty-four names below the root //x are the deepest path accepted. The canonical form has no
    // trailing slash, so the expected text drops the last of these 128 characters.
    const std::string sixty_four = Repeated("n/", 64);
    const Accepted_Case cases[] = {
        {"a/./b/../c/", "//.", "//./a/c"},
        {"//x/a/..", "//.", "//x"},
        {"z", "//x/y", "//x/y/z"},
        {"..", "//x/y", "//x"},
        {"a/b:c", "//.", "//./a/b:c"},
        {"//state/config/", "//.", "//state/config"},
        {"//library/foo-bar/x", "//.", "//library/foo-bar/x"},
        {"//.", "//x/y", "//."},
        {"//x/", "//.", "//x"},
        {".", "//.", "//."},
        {"name with blanks", "//.", "//./name with blanks"},
        {"//x/" + sixty_four, "//.", "//x/" + sixty_four.substr(0, sixty_four.size() - 1)},
        // Never more than one name at a time: climbing back keeps it within 64.
        {Repeated("a/../", 100) + "b", "//.", "//./b"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(Canonical_Text(each.Path, each.Current), each.Canonical) << each.Path;
}

struct Refused_Case {
    std::string Path;
    std::string Current;
    std::string Message;
};

TEST(Path_Syntax, RefusalsNameThePathAndTheReason) {
    // The wording for any path with a single leading slash, whether or not a name follows it.
    const std::string from_root =
        "a path from the root is refused (use a relative path, or //name)";
    // Depth counts the current directory too: in the last case 63 names plus "n" make 64, and "b"
    // would be the 65th.
    const Refused_Case cases[] = {
        {"", "//.", "a name is empty"},
        {"c:x", "//.", "'c:x': a scheme is not a name"},
        {"http://host/x", "//.", "'http://host/x': a scheme is not a name"},
        {"/", "//.", "'/': " + from_root},
        {"/etc", "//.", "'/etc': " + from_root},
        {"//", "//.", "'//': there is no name after //"},
        {"///x", "//.", "'///x': there is no name after //"},
        {"a//b", "//.", "'a//b': a name is missing"},
        {"//x//", "//.", "'//x//': a name is missing"},
        {"//x/..", "//.", "'//x/..': '..' would climb above //x"},
        {"..", "//.", "'..': '..' would climb above //."},
        {"../../..", "//x/y", "'../../..': '..' would climb above //x"},
        {"//x/" + Repeated("n/", 65), "//.", "'//x/" + Repeated("n/", 65) + "': too deep"},
        {"b", "//x/" + Repeated("n/", 63) + "n", "'b': too deep"},
    };
    for (const auto& each : cases) {
        try {
            (void)Canonical_Text(each.Path, each.Current);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted " << each.Path;
        } catch (const Name_Error& error) {
            // The whole message is compared, so a change of wording in the parser must be made in
            // this table as well.
            EXPECT_EQ(std::string(error.what()), each.Message);
        }
    }
}

} // namespace
