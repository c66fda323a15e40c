// The derivation tree of the kernel's caps, in-process: copies, derivations, deletes and
// rescinds, and which objects each gives back to be released.
#include "platform/kernel/cap_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using namespace Vorn::Host_Kernel;

// A tree whose caps carry their names as the object's index, so that a test can say which caps
// died.
class Cap_Tree_Test : public testing::Test {
  protected:
    Cap_Tree tree;
    std::map<std::string, Node_Ref> caps;
    std::map<std::uint32_t, std::string> names;
    std::uint32_t next_object = 1;

    Node_Ref Root(const std::string& name) {
        const std::uint32_t object = next_object++;
        names[object] = name;
        return caps[name] = tree.Add(Object{Kind::ENDPOINT, object, 0}, {}, Holder::PROCESS);
    }
    Node_Ref Copy(const std::string& name, const std::string& from) {
        const Node_Ref source = caps.at(from);
        return caps[name] = tree.Add(tree[source].object, source, Holder::PROCESS);
    }
    Node_Ref Derive(const std::string& name, const std::string& from) {
        return caps[name] = tree.Derive(caps.at(from), Holder::PROCESS);
    }
    bool Live(const std::string& name) { return tree.Live(caps.at(name)); }
    void Delete(const std::string& name) {
        tree.Delete(caps.at(name));
        caps.erase(name);
    }
    // The caps alive among these, as one text ("a b c").
    std::string Alive(std::initializer_list<const char*> among) {
        std::string text;
        for (const char* name : among) {
            if (Live(name))
                text += (text.empty() ? "" : " ") + std::string(name);
        }
        return text;
    }
};

TEST_F(Cap_Tree_Test, RescindRevokesCopiesBelowAndSparesTheCapItsParentAndSiblings) {
    Root("server");
    Copy("handed", "server");
    Copy("client1", "handed");
    Copy("client2", "handed");
    Copy("passed on", "client1");
    const std::vector<Object> released = tree.Rescind(caps["client1"]);
    EXPECT_EQ(Alive({"server", "handed", "client1", "client2", "passed on"}),
              "server handed client1 client2");
    ASSERT_EQ(released.size(), 1u);
    tree.Rescind(caps["server"]);
    EXPECT_EQ(Alive({"server", "handed", "client1", "client2"}), "server");
    // Each dead cap was released once: a second rescind gives nothing back.
    EXPECT_TRUE(tree.Rescind(caps["server"]).empty());
    EXPECT_TRUE(tree.Rescind(caps["handed"]).empty());
}

TEST_F(Cap_Tree_Test, ADeletedCapLeavesWhatCameFromItBelowItsParent) {
    Root("a");
    Copy("b", "a");
    Copy("c", "b");
    Derive("d", "b");
    const std::optional<Object> object = tree.Delete(caps["b"]);
    ASSERT_TRUE(object.has_value());
    caps.erase("b");
    EXPECT_EQ(Alive({"a", "c", "d"}), "a c d");
    EXPECT_EQ(tree[caps["c"]].parent, caps["a"]);
    tree.Rescind(caps["a"]);
    EXPECT_EQ(Alive({"a", "c", "d"}), "a");
    // A dead cap is deleted without giving its object back again.
    EXPECT_FALSE(tree.Delete(caps["c"]).has_value());
    EXPECT_EQ(tree.Size(), 2u); // a and d
}

TEST_F(Cap_Tree_Test, DerivationsGoEightDeepAndNoDeeperWhileCopiesStayAtTheirSourcesDepth) {
    Root("find");
    Copy("find copy", "find");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::string last = pass == 0 ? "find" : "find copy";
        for (int depth = 1; depth <= 8; ++depth) {
            const std::string name = "level " + std::to_string(depth);
            ASSERT_TRUE(Derive(name, last)) << depth;
            EXPECT_EQ(tree.Depth(caps[name]), static_cast<std::uint32_t>(depth));
            last = name;
        }
        EXPECT_TRUE(Live("level 8"));
        EXPECT_FALSE(Derive("level 9", "level 8"));
        // A copy of the deepest is as deep, and cannot be derived from either.
        Copy("deepest copy", "level 8");
        EXPECT_EQ(tree.Depth(caps["deepest copy"]), 8u);
        EXPECT_FALSE(Derive("level 9", "deepest copy"));
        Delete("deepest copy");
        for (int depth = 8; depth >= 1; --depth)
            Delete("level " + std::to_string(depth));
        EXPECT_EQ(tree.Derivations(), 0u);
    }
    // Nothing is derived from a dead cap.
    Derive("e", "find");
    tree.Rescind(caps["find"]);
    EXPECT_FALSE(Derive("f", "e"));
}

// A derived cap sent through a cap set comes back as a copy; rescinding that copy revokes what
// was derived from the cap that went in, even after that cap was deleted.
TEST_F(Cap_Tree_Test, ACopyThroughACapSetIsTheSameCapForItsDerivations) {
    Root("find");
    Derive("g", "find");
    Derive("h", "g");
    Copy("in the set", "g");
    Delete("g");
    EXPECT_TRUE(Live("h"));
    Copy("taken back", "in the set");
    tree.Rescind(caps["taken back"]);
    EXPECT_EQ(Alive({"find", "in the set", "taken back", "h"}), "find in the set taken back");
}

TEST_F(Cap_Tree_Test, RescindingADerivedCapRevokesItsDerivationsAndSparesItsSiblings) {
    struct Case {
        const char* rescinded;
        const char* alive;
    };
    const Case cases[] = {
        {"a", "find a c"},             // b and the copy below a die; a and c (a sibling) live
        {"a copy", "find a c a copy"}, // a copy of a is a for its derivations
        {"find", "find"},              // everything below the find cap
        {"b", "find a b c a copy"},    // nothing below b
        {"c", "find a b c a copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rescinded);
        caps.clear();
        Root("find");
        Derive("a", "find");
        Derive("b", "a");
        Derive("c", "find");
        Copy("a copy", "a");
        tree.Rescind(caps[c.rescinded]);
        EXPECT_EQ(Alive({"find", "a", "b", "c", "a copy"}), c.alive);
    }
}

TEST_F(Cap_Tree_Test, DeletingADerivedParentLeavesItsChildRevocableFromAbove) {
    Root("find");
    Derive("e", "find");
    Derive("f", "e");
    Delete("e");
    EXPECT_TRUE(Live("f"));
    EXPECT_EQ(tree.Depth(caps["f"]), 2u);
    tree.Rescind(caps["find"]);
    EXPECT_FALSE(Live("f"));
}

// A restore makes the derivations again and places caps that are not copies of one another in
// them: they revoke as the derived caps they were, and a derivation no restored cap shares goes
// without cutting what was derived from it off from above.
TEST_F(Cap_Tree_Test, ATreeARestoreRebuildsRevokesAsTheOneThatWasSaved) {
    const Derivation_Ref d1 = tree.Restore_Derivation({}, 1);
    const Derivation_Ref d2 = tree.Restore_Derivation(d1, 2);
    const Derivation_Ref d3 = tree.Restore_Derivation(d2, 3);
    Root("parent");
    Root("grandchild");
    Root("other");
    tree.Place(caps["parent"], d1);
    tree.Place(caps["grandchild"], d3);
    Copy("parent's copy", "parent");
    EXPECT_EQ(tree.Depth(caps["grandchild"]), 3u);
    EXPECT_EQ(tree.Depth(caps["parent's copy"]), 1u);
    tree.Drop_If_Unshared(d2);
    tree.Drop_If_Unshared(d1); // shared: stays
    EXPECT_EQ(tree.Derivations(), 2u);
    EXPECT_EQ(tree.Depth(caps["grandchild"]), 3u);
    // Derived from the grandchild: as deep as the limit allows from depth 3.
    int deeper = 0;
    for (std::string from = "grandchild"; deeper < 8; ++deeper) {
        const std::string name = "deeper " + std::to_string(deeper);
        if (!Derive(name, from))
            break;
        from = name;
    }
    EXPECT_EQ(deeper, 5);
    tree.Rescind(caps["parent's copy"]);
    EXPECT_EQ(Alive({"parent", "grandchild", "other", "parent's copy", "deeper 0", "deeper 4"}),
              "parent other parent's copy");
}

TEST_F(Cap_Tree_Test, TheIdsOfDeletedCapsAreUsedAgain) {
    const Node_Ref first = Root("a");
    Delete("a");
    EXPECT_FALSE(tree.Has(first));
    EXPECT_EQ(Root("b"), first);
    EXPECT_EQ(tree.Size(), 1u);
}

} // namespace
