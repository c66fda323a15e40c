// The text form of a tree entry's kind.
#include <gtest/gtest.h>

#include "library/interfaces/common/tree.hpp"
#include "library/kernel/errors.hpp"
#include "library/lists/lists.hpp"

namespace {

using Vorn::Interfaces::Common::Tree::Image;
using Vorn::Interfaces::Common::Tree::Tree_Entry_Kind;
using Vorn::Interfaces::Common::Tree::Value;

// Image puts the double quotes into the text itself, so the expected values hold escaped quotes.
// The loop then hands each text back to Value, which must give the kind it was made from.
TEST(Tree_Entry_Kind_Text, EachKindHasItsLiteralAsAJsonString) {
    EXPECT_EQ(Image(Tree_Entry_Kind::Branch), "\"branch\"");
    EXPECT_EQ(Image(Tree_Entry_Kind::Leaf), "\"leaf\"");
    EXPECT_EQ(Image(Tree_Entry_Kind::Other), "\"other\"");
    for (auto kind : {Tree_Entry_Kind::Branch, Tree_Entry_Kind::Leaf, Tree_Entry_Kind::Other})
        EXPECT_EQ(Value(Image(kind)), kind);
}

TEST(Tree_Entry_Kind_Text, OutOfRangeKindsAndUnknownTextsAreRefused) {
    // The cast makes a value that none of the three kinds has.
    EXPECT_THROW(Image(static_cast<Tree_Entry_Kind>(3)), Vorn::Range_Error);
    EXPECT_THROW(Value("\"root\""), Vorn::Lists::Format_Error);
    // A bare number has no quotes and is no kind's literal, so Value refuses it as a format error.
    EXPECT_THROW(Value("2"), Vorn::Lists::Format_Error);
}

} // namespace
