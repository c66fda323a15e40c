// Vorn.Configuration: walking the layers' trees to a leaf and reading it.
#include "library/configuration/configuration.hpp"

#include <unordered_set>
#include <vector>

#include "library/interfaces/streams/readable_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/contracts.hpp"

namespace Vorn::Configuration {

// Resolves a key to a leaf across stacked trees and turns the leaf's text into a value. Lookup
// splits the key into names and walks one layer after another; the first leaf found is handed to a
// step, which reads it, opens a reader on it or does nothing. The getters differ only in that step
// and in what they do when no layer has the leaf. Branch and leaf clients are closed on the way
// out, also when an exception passes, while the layers' own clients keep their method caps until
// Clear.
Not_Found::Not_Found(const std::string& key) : std::runtime_error(key) {}
Not_Found::~Not_Found() = default;

namespace {

using Interfaces::Common::Tree::Tree_Entry_Kind;
using Interfaces::Common::Tree::Client::Tree_Client;
using Interfaces::Streams::Readable::Client::Readable_Client;
using Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;

constexpr std::string_view Unit = "Vorn.Configuration";

// What a lookup does with the leaf it found, on the leaf's readable client.
using Leaf_Step = std::function<void(Readable_Client& leaf)>;

// The names are views into the key's characters, so the key must outlive the vector.
// "background/colour" gives "background" and "colour".
std::vector<std::string_view> Names_Of(std::string_view key) {
    std::vector<std::string_view> names;
    const int count = Configuration_Text::Name_Count(key);
    for (int index = 1; index <= count; ++index)
        names.push_back(Configuration_Text::Name(key, index));
    return names;
}

// Finds the entry of the name and whether it is of the kind.
std::int32_t Entry_Of(Tree_Client& tree, std::string_view name, Tree_Entry_Kind kind) {
    const std::int32_t index = tree.Find_Entry(name);
    // Index 0 means no entry, so it is tested before the kind is asked for. An entry of the wrong
    // kind counts as missing too, which lets a branch in one layer give way to a leaf at the same
    // key in a later one.
    if (index == 0 || tree.Entry_Kind_Of(index) != kind)
        return 0;
    return index;
}

// Walks from the tree through names[depth ..] to the last name; the step runs on the leaf
// found there. Every branch client is closed once the walk below it returns.
bool Walk_To_Leaf(Tree_Client& tree, const std::vector<std::string_view>& names, std::size_t depth,
                  const Leaf_Step& step) {
    // The last name must be a leaf and every name before it a branch. For "background/colour"
    // depth 0 opens the branch "background" and depth 1, where 1 + 1 equals the 2 names, looks for
    // the leaf "colour". The sum also means that names must not be empty.
    if (depth + 1 == names.size()) {
        const std::int32_t index = Entry_Of(tree, names[depth], Tree_Entry_Kind::Leaf);
        if (index == 0)
            return false;
        Readable_Client leaf = tree.Get_Leaf(index);
        // The step may throw, for instance on a malformed leaf, so the client is closed on both
        // paths before the exception goes on.
        try {
            step(leaf);
        } catch (...) {
            leaf.Close();
            throw;
        }
        leaf.Close();
        return true;
    }
    const std::int32_t index = Entry_Of(tree, names[depth], Tree_Entry_Kind::Branch);
    if (index == 0)
        return false;
    Tree_Client branch = tree.Get_Branch(index);
    bool found = false;
    try {
        // The recursion works on the child client, which therefore stays open until the whole walk
        // below it is done.
        found = Walk_To_Leaf(branch, names, depth + 1, step);
    } catch (...) {
        branch.Close();
        throw;
    }
    branch.Close();
    return found;
}

// The first layer with a leaf at the key runs the step; false when none has it.
bool Lookup(Settings& settings, std::string_view key, const Leaf_Step& step) {
    VORN_REQUIRE(Configuration_Text::Is_Valid_Key(key), Unit);
    const std::vector<std::string_view> names = Names_Of(key);
    for (int index = 0; index < settings.Layer_Count; ++index) {
        Layer& layer = settings.Layers[static_cast<std::size_t>(index)];
        // Set before the walk, so that Clear deletes the method caps of this layer even when the
        // walk finds nothing or throws.
        layer.Used = true;
        // The search ends at the first leaf found, whatever its contents: an exception from the
        // step leaves Lookup, and later layers are not tried for a better value.
        if (Walk_To_Leaf(layer.Tree, names, 0, step))
            return true;
    }
    return false;
}

// The leaf's one line, read through a buffer that a leaf longer than a line fills.
std::string Read_Leaf(Readable_Client& leaf) {
    Releasable_Reader_Client reader = leaf.Open_Reader();
    std::array<std::uint8_t, Configuration_Text::Leaf_Buffer_Size> buffer;
    std::size_t filled = 0;
    try {
        // A read may deliver less than was asked for, so reading goes on until a count of 0 or a
        // full buffer. Each read gets only the unfilled rest.
        while (filled < buffer.size()) {
            const std::uint64_t count =
                reader.Read(std::span<std::uint8_t>(buffer).subspan(filled));
            if (count == 0)
                break;
            // The count comes from the other side of an interface. Limiting it to the space left
            // keeps filled within the buffer, which subspan and the final span depend on.
            filled +=
                static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size() - filled));
        }
    } catch (...) {
        reader.Close();
        throw;
    }
    // The reader is released before the contents are judged, so the format errors below leave no
    // reader open.
    reader.Release_And_Close();
    // The buffer has 1027 bytes, and the longest valid leaf takes 1024 + 2 = 1026. A full buffer
    // therefore proves the leaf too long without reading the rest. A leaf of 1025 characters
    // without a line end does not fill it and is refused by Leaf_Line instead.
    if (filled == buffer.size())
        throw Configuration_Text::Format_Error("a leaf longer than one line can hold");
    return Configuration_Text::Leaf_Line(std::span<const std::uint8_t>(buffer.data(), filled));
}

// The leaf's text, or none.
bool Leaf_Text(Settings& settings, std::string_view key, std::string& text) {
    // The text is assigned only if a leaf was read; on false it keeps what the caller had in it.
    return Lookup(settings, key, [&](Readable_Client& leaf) { text = Read_Leaf(leaf); });
}

// The typed reading of the leaf at the key, or the default without one. A leaf not of the form
// raises Format_Error with the key, ": " and what is wrong with it.
template <typename Value, typename Convert>
Value Typed_Leaf(Settings& settings, std::string_view key, Value value, Convert convert) {
    try {
        std::string text;
        // The default is returned as given, without passing through convert. Read_Leaf's own
        // errors also arise inside this try, so a leaf of two lines gets the key in front here but
        // not in Get.
        return Leaf_Text(settings, key, text) ? convert(text) : value;
    } catch (const Configuration_Text::Format_Error& error) {
        throw Configuration_Text::Format_Error(std::string(key) + ": " + error.what());
    }
}

// Walks the tree through every name as a branch and lists the branch's entries there.
void List_Branch(Tree_Client& tree, const std::vector<std::string_view>& names, std::size_t depth,
                 const std::function<void(Tree_Client&)>& list) {
    // The list runs on the tree reached after the last name; with no names that is the root
    // itself. A missing name, or one that is a leaf, ends the walk quietly, so that layer adds
    // nothing.
    if (depth == names.size()) {
        list(tree);
        return;
    }
    const std::int32_t index = Entry_Of(tree, names[depth], Tree_Entry_Kind::Branch);
    if (index == 0)
        return;
    Tree_Client branch = tree.Get_Branch(index);
    try {
        List_Branch(branch, names, depth + 1, list);
    } catch (...) {
        branch.Close();
        throw;
    }
    branch.Close();
}

} // namespace

Settings::Settings(Invocation::Cap tree) {
    Add(*this, tree);
}

// The layer limit is tested before the null cap, so a fifth Add raises even for cap 0. A null cap
// takes up no layer. The same tree may be added more than once, each time with a client of its
// own.
void Add(Settings& settings, Invocation::Cap tree) {
    VORN_REQUIRE(settings.Layer_Count < Max_Layers, Unit);
    if (tree == 0)
        return;
    Layer& layer = settings.Layers[static_cast<std::size_t>(settings.Layer_Count)];
    layer.Tree.Initialize(tree);
    layer.Used = false;
    ++settings.Layer_Count;
}

// Settings has no destructor to do this. The six method caps of each walked layer are deleted,
// then each client is reset to the null cap; the tree caps are left to the caller. Afterwards
// layers can be added again from index 0.
void Clear(Settings& settings) {
    for (int index = 0; index < settings.Layer_Count; ++index) {
        Layer& layer = settings.Layers[static_cast<std::size_t>(index)];
        if (layer.Used) {
            Tree_Client& tree = layer.Tree;
            for (const Invocation::Cap cap :
                 {tree.Entry_Count_Method_Cap(), tree.Entry_Name_Method_Cap(),
                  tree.Entry_Kind_Of_Method_Cap(), tree.Find_Entry_Method_Cap(),
                  tree.Get_Branch_Method_Cap(), tree.Get_Leaf_Method_Cap()})
                System_Calls::Delete_Cap(cap);
        }
        layer.Tree.Initialize(0);
        layer.Used = false;
    }
    settings.Layer_Count = 0;
}

int Layer_Count(const Settings& settings) {
    return settings.Layer_Count;
}

// The empty step still opens and closes the leaf but reads nothing, so a leaf with malformed text
// counts as present.
bool Contains(Settings& settings, std::string_view key) {
    return Lookup(settings, key, [](Readable_Client&) {});
}

// An empty leaf is found and gives an empty text; Not_Found is raised only when no layer has the
// leaf.
std::string Get(Settings& settings, std::string_view key) {
    std::string text;
    if (!Leaf_Text(settings, key, text))
        throw Not_Found(std::string(key));
    return text;
}

std::string Get_Or_Default(Settings& settings, std::string_view key, std::string_view value) {
    std::string text;
    if (!Leaf_Text(settings, key, text))
        return std::string(value);
    return text;
}

bool Get_Boolean(Settings& settings, std::string_view key, bool value) {
    return Typed_Leaf(settings, key, value, Configuration_Text::To_Boolean);
}

std::int64_t Get_Integer(Settings& settings, std::string_view key, std::int64_t value) {
    return Typed_Leaf(settings, key, value, Configuration_Text::To_Integer);
}

Colour Get_Colour(Settings& settings, std::string_view key, Colour value) {
    return Typed_Leaf(settings, key, value, Configuration_Text::To_Colour);
}

// The default is not checked against the names, so a caller can pass a position outside the list,
// such as 0, to recognise a missing leaf.
int Get_Enumeration(Settings& settings, std::string_view key, std::string_view names, int value) {
    return Typed_Leaf(settings, key, value, [names](std::string_view text) {
        return Configuration_Text::To_Position(text, names);
    });
}

void Process_Leaf(Settings& settings, std::string_view key, Releasable_Reader_Client& reader) {
    const bool found = Lookup(settings, key, [&](Readable_Client& leaf) {
        // The caller's client takes over the interface of the newly opened reader, which is why
        // nothing here closes it. The leaf client is closed when the step returns, before the
        // caller reads. Without a leaf the caller's reader is left untouched.
        reader.Initialize(leaf.Open_Reader().Get_Interface());
    });
    if (!found)
        throw Not_Found(std::string(key));
}

void Iterate(Settings& settings, std::string_view key,
             const std::function<void(std::string_view name)>& procedure) {
    VORN_REQUIRE(key.empty() || Configuration_Text::Is_Valid_Key(key), Unit);
    const std::vector<std::string_view> names =
        key.empty() ? std::vector<std::string_view>{} : Names_Of(key);
    // Shared by all layers, so a name in an earlier layer hides the same name in later ones.
    std::unordered_set<std::string> seen;
    for (int index = 0; index < settings.Layer_Count; ++index) {
        Layer& layer = settings.Layers[static_cast<std::size_t>(index)];
        layer.Used = true;
        List_Branch(layer.Tree, names, 0, [&](Tree_Client& branch) {
            const std::int32_t count = branch.Entry_Count();
            for (std::int32_t entry = 1; entry <= count; ++entry) {
                std::string name = branch.Entry_Name(entry);
                // Entries count from 1. The name handed over is a view of a string local to this
                // pass, so the procedure must copy what it keeps. It runs while the branch client
                // is open; if it throws, List_Branch closes the client and the iteration ends.
                if (seen.insert(name).second)
                    procedure(name);
            }
        });
    }
}

} // namespace Vorn::Configuration
