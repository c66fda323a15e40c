// The configuration test, in a sub-bank of its own that ends the two directory servers; it
// stops at the first failed check.
#include "programs/vetrum/tests_configuration.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/configuration/configuration.hpp"
#include "library/configuration/configuration_text.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Configuration {

namespace {

namespace Config = Vorn::Configuration;
namespace FI = Interfaces::Files;
using Files::Closing;
using Invocation::Cap;

using Writable_Directory = FI::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

// Must be a multiple of Image_Piece, as Write_Image writes whole pieces. It is also more than one
// read of 4096 bytes, so Image_Reads_Whole has to join several reads.
constexpr std::size_t Image_Size = 10000;
constexpr std::size_t Image_Piece = 2000;
// The longest list expected below has 44 characters, so unexpected names still have room to show
// up in the failure message.
constexpr std::size_t Children_Room = 200;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// Byte I of the image, counting from 1, is I mod 251.
std::uint8_t Image_Byte(std::size_t i) {
    // 251 divides neither the 2000 bytes of an append nor the 4096 of a read, so a lost, repeated
    // or swapped piece changes the bytes: byte 1 is 1, but byte 2001 is 244.
    return static_cast<std::uint8_t>(i % 251);
}

// Adds no line feed of its own: the text must bring it, which lets "name" be written without one.
void Write_File(Writable_Directory& directory, std::string_view name, std::string_view text) {
    Closing<Writable_File> file(directory.Create_File(name).Get_Interface());
    Files::Append_String(file, text);
}

// The image, in five appends of 2000 bytes.
void Write_Image(Writable_Directory& directory) {
    Closing<Writable_File> file(directory.Create_File("image").Get_Interface());
    std::vector<std::uint8_t> piece(Image_Piece);
    // first is a position counted from 1: it takes 1, 2001, 4001, 6001 and 8001, and the last
    // piece ends at 8001 + 1999 = 10000.
    for (std::size_t first = 1; first <= Image_Size; first += Image_Piece) {
        for (std::size_t i = 0; i < Image_Piece; ++i)
            piece[i] = Image_Byte(first + i);
        Files::Append_String(file, piece);
    }
}

// Settings_Check depends on these exact names and texts. "bad/colour" is no colour and "lines" has
// two lines, so that both raise a format error; a name added at the top or in background also
// changes the list lengths checked there.
void Write_Defaults(Writable_Directory& defaults) {
    {
        Closing<Writable_Directory> background(
            defaults.Create_Directory("background").Get_Interface());
        Write_File(background, "colour", "#102030\n");
        Write_File(background, "placement", "Tile\n");
        Write_Image(background);
    }
    {
        Closing<Writable_Directory> flags(defaults.Create_Directory("flags").Get_Interface());
        Write_File(flags, "enabled", "true\n");
    }
    {
        Closing<Writable_Directory> bad(defaults.Create_Directory("bad").Get_Interface());
        Write_File(bad, "colour", "red\n");
    }
    Write_File(defaults, "count", "42\n");
    Write_File(defaults, "name", "vorn");
    Write_File(defaults, "lines", "a\nb\n");
}

// This background holds a colour alone, so placement and image have to come from the defaults
// although both layers have the branch.
void Write_Overrides(Writable_Directory& overrides) {
    {
        Closing<Writable_Directory> background(
            overrides.Create_Directory("background").Get_Interface());
        Write_File(background, "colour", "#ABCDEF\n");
    }
    // An empty directory under the name that is a leaf in the defaults: the lookup of "count" must
    // pass over it and still find 42.
    overrides.Create_Directory("count").Close();
    Write_File(overrides, "extra", "x\n");
}

// Each name under the key's branch over all layers, each followed by a blank; names that would
// take the list past its room are left out.
std::string Children(Config::Settings& settings, std::string_view key) {
    std::string list;
    Config::Iterate(settings, key, [&list](std::string_view name) {
        if (list.size() + name.size() + 1 <= Children_Room)
            list.append(name).append(" ");
    });
    return list;
}

// How often the name stands in the list as a whole blank-separated word.
int Count_Name(std::string_view list, std::string_view name) {
    int count = 0;
    for (std::size_t start = 0; start < list.size();) {
        // The last word may lack its blank; it then runs to the end of the list, and the next
        // start lies past the end and stops the loop. Comparing whole words keeps "count" from
        // matching inside a longer name.
        std::size_t end = list.find(' ', start);
        if (end == std::string_view::npos)
            end = list.size();
        count += list.substr(start, end - start) == name ? 1 : 0;
        start = end + 1;
    }
    return count;
}

// Extra names in the list go unnoticed here, so the callers compare the length of the list as
// well.
bool Holds_Each_Once(std::string_view list, std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(),
                       [list](std::string_view name) { return Count_Name(list, name) == 1; });
}

// Get_Colour of the key must raise the text's format error, its message the key and ": ".
bool Expect_Format_Error(Config::Settings& settings, std::string_view key) {
    try {
        // The leaf exists but is malformed, so the default of 0 must not be given in its place:
        // any colour returned is a failure. An exception of another type passes through to the
        // caller.
        const Config::Colour colour = Config::Get_Colour(settings, key, 0);
        return Fail(std::string(key) + " gave a colour:" + Output::Image(colour));
    } catch (const Configuration_Text::Format_Error& error) {
        const std::string_view message = error.what();
        const std::string prefix = std::string(key) + ": ";
        // A message shorter than the prefix gives a shorter substr, which is unequal too.
        if (message.substr(0, prefix.size()) != prefix)
            return Fail("wrong message for " + std::string(key) + ": " + std::string(message));
        return true;
    }
}

// The image read through the leaf's stream: the count of bytes, and the first wrong position
// (0 when there is none).
bool Image_Reads_Whole(Config::Settings& settings) {
    Closing<Reader> reader;
    Config::Process_Leaf(settings, "background/image", reader);
    // One byte more than the image, so that an image that is too long shows as a total of 10001
    // instead of passing as whole.
    std::vector<std::uint8_t> buffer(Image_Size + 1);
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::size_t room = std::min<std::size_t>(buffer.size() - total, 4096);
        // The count is cut to the room offered, so total can't pass the end of the buffer whatever
        // the reader reports.
        const std::uint64_t count = std::min<std::uint64_t>(
            reader.Read(std::span<std::uint8_t>(buffer).subspan(total, room)), room);
        if (count == 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    // Released before the checks, since they return early on a failure.
    reader.Release_And_Close();
    if (total != Image_Size)
        return Fail("the image has" + Output::Image(static_cast<std::int64_t>(total)) + " bytes");
    for (std::size_t i = 1; i <= Image_Size; ++i)
        if (buffer[i - 1] != Image_Byte(i))
            return Fail("the image is wrong at" + Output::Image(static_cast<std::int64_t>(i)));
    return true;
}

bool Settings_Check(Config::Settings& settings, Writable_Directory& defaults,
                    Writable_Directory& overrides) {
    if (Config::Layer_Count(settings) != 0)
        return Fail("new settings have layers");
    // The layer added first wins, so the overrides go before the defaults. The null tree between
    // them must add no layer, which leaves a count of 2.
    Config::Add(settings, overrides.Tree_Cap());
    Config::Add(settings, 0);
    Config::Add(settings, defaults.Tree_Cap());
    if (Config::Layer_Count(settings) != 2)
        return Fail("a null tree was added as a layer");

    if (Config::Get_Colour(settings, "background/colour", 0) != 0xABCDEF)
        return Fail("the override's colour didn't win");
    // The words count from 1 and case is ignored: "Tile" matches the second word and gives 2. The
    // default is 1, so a leaf that was not found would show.
    if (Config::Get_Enumeration(settings, "background/placement", "centre tile fill", 1) != 2)
        return Fail("the default's placement didn't show through");
    if (Config::Get_Integer(settings, "count", 0) != 42)
        return Fail("a branch hid the default's leaf");
    if (!Config::Get_Boolean(settings, "flags/enabled", false))
        return Fail("wrong Boolean");
    if (Config::Get(settings, "name") != "vorn")
        return Fail("wrong string, from a leaf with no line feed");
    // The file holds "x" and a line feed; the value comes without the line feed.
    if (Config::Get(settings, "extra") != "x")
        return Fail("wrong string from the overrides");

    // Keys under a leaf or under a missing branch count as missing.
    if (Config::Get_Or_Default(settings, "missing", "default") != "default" ||
        Config::Get_Integer(settings, "missing/x", 7) != 7 ||
        Config::Get_Colour(settings, "flags/colour", 5) != 5 ||
        !Config::Get_Boolean(settings, "name/enabled", true))
        return Fail("a missing leaf didn't give its default");

    // A key counts as contained when it names a leaf: "background" is a branch in both layers and
    // must give false.
    if (!Config::Contains(settings, "name") || !Config::Contains(settings, "background/colour") ||
        Config::Contains(settings, "missing") || Config::Contains(settings, "background"))
        return Fail("wrong Has");

    // Get has no default to fall back on, so a missing leaf must raise Not_Found.
    try {
        const std::string text = Config::Get(settings, "missing");
        return Fail("a missing leaf gave " + text);
    } catch (const Config::Not_Found&) {
    }

    // All three leaves exist, but none holds a colour: a word, two lines, and the bytes of the
    // image.
    for (const std::string_view key : {"bad/colour", "lines", "background/image"})
        if (!Expect_Format_Error(settings, key))
            return false;

    {
        const std::string top = Children(settings, "");
        // Seven names of 37 letters and a blank after each make 44. "background" and "count" stand
        // in both layers but must be listed once.
        if (top.size() != 44 || !Holds_Each_Once(top, {"background", "count", "extra", "flags",
                                                       "bad", "name", "lines"}))
            return Fail("wrong children at the top: " + top);
        const std::string background = Children(settings, "background");
        if (background.size() != 23 ||
            !Holds_Each_Once(background, {"colour", "placement", "image"}))
            return Fail("wrong children of background: " + background);
    }
    {
        // A missing branch and a leaf both give an empty list, not an exception.
        const std::string missing = Children(settings, "missing");
        if (!missing.empty() || !Children(settings, "name").empty())
            return Fail("a missing branch has children");
    }

    if (!Image_Reads_Whole(settings))
        return false;

    // The settings stay usable after Clear: they have no layers, so "name" now gives the default.
    Config::Clear(settings);
    if (Config::Layer_Count(settings) != 0)
        return Fail("closed settings have layers");
    if (Config::Get_Or_Default(settings, "name", "none") != "none")
        return Fail("closed settings have values");
    return true;
}

bool Configuration_Body(Cap bank) {
    Closing<Writable_Directory> defaults(Registry::Start_Directory_Server(bank, 0));
    Closing<Writable_Directory> overrides(Registry::Start_Directory_Server(bank, 0));
    // A null cap means that the server did not start; this is checked before anything is written
    // through the clients.
    if (defaults.Get_Interface() == 0 || overrides.Get_Interface() == 0)
        return Fail("no directory server");
    Write_Defaults(defaults);
    Write_Overrides(overrides);

    Config::Settings settings;
    const bool passed = Settings_Check(settings, defaults, overrides);
    // Settings_Check returns at its first failure with the layers still added, so they are cleared
    // here while both directory clients exist. After a pass this clears settings that are already
    // empty.
    Config::Clear(settings);
    if (!passed)
        return false;
    Output::Put(": the image is 10000 bytes");
    return true;
}

} // namespace

bool Configuration_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Configuration test");
    // The result is kept so that the sub-bank, and both servers with it, is destroyed after a
    // failed check as well as after a pass.
    const bool result = Configuration_Body(sub_bank.Get_Interface());
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Configuration
