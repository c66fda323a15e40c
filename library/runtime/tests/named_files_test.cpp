// The helpers on the system's file names. Positions count from 1; 0 is none.
#include <gtest/gtest.h>

#include "library/kernel/errors.hpp"
#include "library/runtime/named_files.hpp"

using namespace Vorn::Named_Files;

TEST(Named_Files, ValidNames) {
    for (const char* name : {"a/b", "//library/x", "//x", "a/b:c", "a/b/", "x"})
        EXPECT_TRUE(Is_Valid_Name(name)) << name;
    // A colon is refused in the first component ("a:b", "c:/x") but accepted in a later one
    // ("a/b:c"). Empty components are refused too, though a single trailing slash is not.
    for (const char* name : {"", "/a", "///a", "a//b", "//", "c:/x", "a:b", "//x//y"})
        EXPECT_FALSE(Is_Valid_Name(name)) << name;
}

TEST(Named_Files, RootsAndSeparators) {
    struct Case {
        const char* name;
        std::size_t root_last;
        std::size_t last_separator;
        bool full;
        bool root;
    };
    for (const Case& c : {
             // In "//library/x" the root ends at the y, position 9, and the separator follows at
             // 10. A trailing slash never counts as the last separator: "a/b/" gives 2, not 4, and
             // "//library/" gives 0 and is still a root.
             Case{"//library/x", 9, 10, true, false},
             Case{"//library", 9, 0, true, true},
             Case{"//library/", 9, 0, true, true},
             Case{"//x", 3, 0, true, true},
             Case{"a/b/", 0, 2, false, false},
             Case{"a/b/c", 0, 4, false, false},
             Case{"plain", 0, 0, false, false},
         }) {
        EXPECT_EQ(Root_Last(c.name), c.root_last) << c.name;
        EXPECT_EQ(Last_Separator(c.name), c.last_separator) << c.name;
        EXPECT_EQ(Is_Full(c.name), c.full) << c.name;
        EXPECT_EQ(Is_Root(c.name), c.root) << c.name;
    }
    EXPECT_EQ(Without_Slash("a/b/"), "a/b");
    // Names made only of slashes keep them, so stripping never leaves an empty name.
    EXPECT_EQ(Without_Slash("//"), "//");
    EXPECT_EQ(Without_Slash("/"), "/");
    EXPECT_EQ(Without_Slash("a"), "a");
}

// Holds only while nothing in the test process has set a provider.
TEST(Named_Files, WithoutAProviderItsUseIsARangeError) {
    EXPECT_FALSE(Has_Provider());
    EXPECT_THROW(Provider(), Vorn::Range_Error);
}
