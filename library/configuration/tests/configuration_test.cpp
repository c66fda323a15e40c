// Layered configuration over tree views of in-memory directories: precedence, not-found and
// defaults, leaf texts, listing, and the caps a lookup leaves (none but the method caps that
// Clear deletes).
#include <vector>

#include "library/configuration/configuration.hpp"
#include "library/interfaces/common/tree.hpp"
#include "library/interfaces/objects.hpp"
#include "library/kernel/errors.hpp"
#include "testing/loopback/paths_fixture.hpp"

namespace Vorn::Configuration_Tests {

using namespace Testing;
namespace {

namespace Config = Vorn::Configuration;
using Configuration_Text::Format_Error;

// Runs the layered lookups against two trees served from in-memory files, "user" in front of
// "defaults". SetUp builds both trees and then records how many caps are live. Each test makes its
// own settings, exercises them, calls Clear and compares the live caps with that count, which
// shows whether a lookup left a client, reader or method cap behind.
class Layered_Configuration : public Paths_Fixture {
  protected:
    void SetUp() override {
        Paths_Fixture::SetUp();
        Files->Add_File("user/background/colour", "#ABCDEF\n");
        // Makes "view/mode" a branch here, while the defaults have a leaf at the same key.
        Files->Add_File("user/view/mode/detail", "a branch here");
        Files->Add_File("user/flags/fast", "TRUE");
        Files->Add_File("defaults/background/colour", "#000000\n");
        Files->Add_File("defaults/background/image", "tiles.png\r\n");
        Files->Add_File("defaults/view/mode", "Tile");
        Files->Add_File("defaults/size", "-7");
        // More than the 1027 bytes of the read buffer, so the text getters refuse it from a full
        // buffer.
        Files->Add_File("defaults/long", std::string(5000, 'z'));
        Files->Add_File("defaults/bad/colour", "red");
        Files->Add_File("defaults/bad/lines", "one\ntwo\n");
        Files->Add_File("defaults/bad/number", "4 2");
        Files->Add_File("defaults/bad/flag", "yes");
        // 1026 bytes, the longest leaf that is accepted, one short of filling the buffer. The next
        // leaf, 1025 bytes without a line end, fits the buffer but is one character too long for a
        // line.
        Files->Add_File("defaults/edge/full", std::string(1024, 'x') + "\r\n");
        Files->Add_File("defaults/edge/over", std::string(1025, 'x'));
        User = Files->Serve_Tree("user");
        Defaults = Files->Serve_Tree("defaults");
        // Taken after both trees are served, so their caps are part of the count and must still be
        // live at the end.
        Baseline = Loopback::Live_Caps();
    }

    Loopback::Cap User = 0;
    Loopback::Cap Defaults = 0;
    std::size_t Baseline = 0;
};

TEST_F(Layered_Configuration, TheFirstLayerWithTheLeafWins) {
    Config::Settings settings(User);
    Config::Add(settings, 0); // ignored
    EXPECT_EQ(Config::Layer_Count(settings), 1);
    Config::Add(settings, Defaults);
    ASSERT_EQ(Config::Layer_Count(settings), 2);

    // Both layers have this leaf; the defaults would give 0. The image below exists only in the
    // second layer, though the first has the branch "background".
    EXPECT_EQ(Config::Get_Colour(settings, "background/colour", 0), 0xAB'CDEFu);
    EXPECT_EQ(Config::Get(settings, "background/image"), "tiles.png");
    // A branch at the key in the first layer hides nothing.
    EXPECT_EQ(Config::Get_Enumeration(settings, "view/mode", "centre tile fill", 1), 2);
    // No layer has the leaf, so the default 3 comes back unconverted.
    EXPECT_EQ(Config::Get_Enumeration(settings, "view/none", "centre tile fill", 3), 3);
    EXPECT_TRUE(Config::Get_Boolean(settings, "flags/fast", false));
    EXPECT_EQ(Config::Get_Integer(settings, "size", 0), -7);
    EXPECT_EQ(Config::Get_Integer(settings, "no/such/size", 12), 12);
    EXPECT_TRUE(Config::Contains(settings, "size"));
    // "view" is a branch in both layers, and only a leaf counts as contained.
    EXPECT_FALSE(Config::Contains(settings, "view"));
    // "size" is a leaf, so the walk cannot go through it as a branch; the result is false, not an
    // error.
    EXPECT_FALSE(Config::Contains(settings, "size/deeper"));
    EXPECT_EQ(Config::Get_Or_Default(settings, "missing/key", "fallback"), "fallback");
    EXPECT_EQ(Message_Of<Config::Not_Found>([&] { Config::Get(settings, "missing/key"); }),
              "missing/key");

    // The leaf's text forms.
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get_Colour(settings, "bad/colour", 0); }),
              "bad/colour: not a colour #rrggbb: red");
    // Get passes the message on as it is; the typed getter further down puts the key in front of
    // the same message.
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get(settings, "bad/lines"); }),
              "a leaf of more than one line");
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get_Integer(settings, "bad/number", 0); }),
              "bad/number: not a decimal number: 4 2");
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get_Boolean(settings, "bad/flag", true); }),
              "bad/flag: not true or false: yes");
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get_Integer(settings, "bad/lines", 0); }),
              "bad/lines: a leaf of more than one line");
    EXPECT_EQ(Config::Get(settings, "edge/full"), std::string(1024, 'x'));
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get(settings, "edge/over"); }),
              "a leaf longer than one line can hold");
    EXPECT_EQ(Message_Of<Format_Error>([&] { Config::Get(settings, "long"); }),
              "a leaf longer than one line can hold");

    // A long leaf read by the caller.
    Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client reader;
    Config::Process_Leaf(settings, "long", reader);
    std::string text;
    std::array<std::uint8_t, 1000> piece;
    // With 1000 bytes a piece, the 5000 characters need at least five reads, and a count of 0
    // marks the end. The leaf that Get refuses as too long can thus be read whole by the caller.
    for (std::uint64_t count; (count = reader.Read(piece)) > 0;)
        text.append(reinterpret_cast<const char*>(piece.data()), count);
    reader.Release_And_Close();
    EXPECT_EQ(text, std::string(5000, 'z'));
    EXPECT_EQ(Message_Of<Config::Not_Found>([&] { Config::Process_Leaf(settings, "x", reader); }),
              "x");

    // A malformed key is a broken precondition and raises Program_Error, unlike a well-formed key
    // that is not found.
    EXPECT_THROW(Config::Contains(settings, "a//b"), Program_Error);
    EXPECT_THROW(Config::Get(settings, "/a"), Program_Error);

    // Clear deletes what the lookups fetched, and no tree cap.
    Config::Clear(settings);
    EXPECT_EQ(Config::Layer_Count(settings), 0);
    // With no layers left, a lookup walks nothing and falls back to the default.
    EXPECT_EQ(Config::Get_Or_Default(settings, "size", "none"), "none");
    EXPECT_EQ(Loopback::Live_Caps(), Baseline);
    EXPECT_TRUE(Loopback::Is_Live(User));
    EXPECT_TRUE(Loopback::Is_Live(Defaults));
}

TEST_F(Layered_Configuration, IterateNamesEachEntryOnceInLayerOrder) {
    Config::Settings settings(User);
    Config::Add(settings, Defaults);
    std::vector<std::string> names;
    Config::Iterate(settings, "", [&](std::string_view name) { names.emplace_back(name); });
    // "background", "view" and "flags" come from the user tree. The defaults then add only their
    // new names, "size" to "edge", since their "background" and "view" were seen already.
    EXPECT_EQ(names, (std::vector<std::string>{"background", "view", "flags", "size", "long", "bad",
                                               "edge"}));
    names.clear();
    Config::Iterate(settings, "background",
                    [&](std::string_view name) { names.emplace_back(name); });
    // "colour" is in both layers and is listed once; "image" comes from the second.
    EXPECT_EQ(names, (std::vector<std::string>{"colour", "image"}));
    names.clear();
    Config::Iterate(settings, "size", [&](std::string_view name) { names.emplace_back(name); });
    EXPECT_TRUE(names.empty()); // a leaf has no entries
    Config::Clear(settings);
    EXPECT_EQ(Loopback::Live_Caps(), Baseline);
}

TEST_F(Layered_Configuration, ARefusingTreeLeavesNoClientOpen) {
    Config::Settings settings(User);
    Config::Add(settings, Defaults);
    // The same two caps fill layers three and four, which brings the settings to the limit of 4.
    Config::Add(settings, User);
    Config::Add(settings, Defaults);
    EXPECT_THROW(Config::Add(settings, User), Program_Error); // a fifth layer
    // The user tree has no "background/image", so the walk reaches the defaults, opens the branch
    // there and then fails in Get_Leaf. The exception has to pass through the open branch client.
    Files->Refused = {Interfaces::Common::Tree::Get_Leaf_Endpoint};
    EXPECT_EQ(Message_Of<Interfaces::Objects::Invocation_Error>(
                  [&] { Config::Get(settings, "background/image"); }),
              "Common.Tree.Get_Leaf");
    Files->Refused.clear();
    Config::Clear(settings);
    // Holds only if the branch client was closed as the exception passed and Clear deleted the
    // method caps of the layers walked.
    EXPECT_EQ(Loopback::Live_Caps(), Baseline);
}

} // namespace
} // namespace Vorn::Configuration_Tests
