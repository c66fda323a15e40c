// Vorn.Configuration: a program's settings from up to four trees stacked as layers; a lookup
// takes the value of the first layer that has a leaf at the key. A key such as
// "background/colour" leads through branches to a leaf holding one line of text. The tree caps
// stay the caller's; the method caps that lookups fetch belong to the settings until Clear.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/configuration/configuration_text.hpp"
#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Configuration {

using Configuration_Text::Colour;

// No layer has a leaf at the key; the message is the key.
class Not_Found : public std::runtime_error {
  public:
    explicit Not_Found(const std::string& key);
    ~Not_Found() override;
};

constexpr int Max_Layers = 4;

struct Layer {
    Interfaces::Common::Tree::Client::Tree_Client Tree;
    bool Used = false; // a lookup walked it, so its client may hold method caps
};

struct Settings {
    int Layer_Count = 0;
    std::array<Layer, Max_Layers> Layers{}; // layer 1 (index 0) first

    Settings() = default;
    // Settings with one layer on the cap, or none for the null cap.
    explicit Settings(Invocation::Cap tree);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
};

// Preconditions (Program_Error otherwise): a valid key (Configuration_Text::Is_Valid_Key) for
// every lookup; Add below 4 layers.
void Add(Settings& settings, Invocation::Cap tree);
// Deletes the method caps the lookups fetched and forgets every layer; the tree caps are not
// deleted. A program calls it before it drops its settings.
void Clear(Settings& settings);
int Layer_Count(const Settings& settings);

bool Contains(Settings& settings, std::string_view key);
std::string Get(Settings& settings, std::string_view key);
std::string Get_Or_Default(Settings& settings, std::string_view key, std::string_view value);
// The typed getters raise Configuration_Text::Format_Error for a leaf not of their form, its
// message the key, ": " and what is wrong ("bad/colour: not a colour #rrggbb: red").
bool Get_Boolean(Settings& settings, std::string_view key, bool value);
std::int64_t Get_Integer(Settings& settings, std::string_view key, std::int64_t value);
Colour Get_Colour(Settings& settings, std::string_view key, Colour value);
// The position (from 1) of the leaf's word among the blank-separated names.
int Get_Enumeration(Settings& settings, std::string_view key, std::string_view names, int value);
// Sets the reader up on a new reader of the leaf, which the caller reads and releases.
void Process_Leaf(Settings& settings, std::string_view key,
                  Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client& reader);
// Each distinct entry name under the key's branch over all layers (the roots for the empty
// key), in the order of first appearance.
void Iterate(Settings& settings, std::string_view key,
             const std::function<void(std::string_view name)>& procedure);

} // namespace Vorn::Configuration
