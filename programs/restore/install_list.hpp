// The install list "/vorn/install/list": one line per file of the install media, saying what
// to do with it (copy it into the library, launch it, or launch it as a server that is kept).
// This unit reads and checks the text; every bad line is reported and the others are handed
// on in file order. Finding the files on the media is the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Restore::Install_List {

constexpr std::string_view List_Path = "/vorn/install/list";
constexpr std::string_view Install_Directory = "/vorn/install";
constexpr std::size_t Max_List_Size = 16384;
constexpr std::size_t Max_Line_Length = 200;
constexpr std::size_t Max_Fields = 25;
constexpr std::size_t Max_Name_Length = 100;
constexpr std::size_t Max_Library_Path_Length = 64;

enum class Category : std::uint8_t { LIBRARY, BIN, DRIVERS };
// The number is the request code of a launch sent to init.
enum class Action : std::uint8_t { LAUNCH = 0, SAVE = 1, COPY = 2 };

// Flag positions; the mask sent to init has bit i set for position i.
enum Flag : int {
    PROVIDES_KEYBOARD_INTERFACE = 0,
    REQUIRES_KEYBOARD_INTERFACE = 1,
    PROVIDES_INPUT_STREAM = 2,
    REQUIRES_INPUT_STREAM = 3,
    PROVIDES_CONSOLE = 4,
    DRIVER = 5, // no word: set for the "drivers" category
    PROVIDES_CLOCK = 6,
    REQUIRES_FRAMEBUFFER = 7,
    PROVIDES_SCREEN = 8,
    REQUIRES_NO_FRAMEBUFFER = 9,
    REQUIRES_SCREEN = 10,
    PROVIDES_CAP_SETS = 11,
    REQUIRES_CONSOLE = 12,
    TEST_ONLY = 13,
    REQUIRES_INPUT_CONTROLLER = 14,
    PROVIDES_PELMAR = 15,
    PROVIDES_DISPLAY_SERVER = 16,
    PROVIDES_NETWORK_DEVICE = 17,
    REQUIRES_NETWORK_DEVICE = 18,
    PROVIDES_NETWORK = 19,
    REQUIRES_NETWORK = 20,
    PROVIDES_RESOLVER = 21,
};
constexpr int Flag_Count = 22;

// The word of each position in the list; position 5 has none.
extern const std::array<std::string_view, Flag_Count> Flag_Words;

struct Entry {
    int Line = 0;
    std::string_view Name{};
    std::string_view Category_Name{};
    Category Place = Category::BIN;
    Action Task = Action::LAUNCH;
    std::uint32_t Flags = 0;

    bool Has(Flag flag) const { return (Flags >> flag & 1) != 0; }
};

// What the reader found, line by line.
class Receiver {
  public:
    // Field is empty when the message names no field.
    virtual void Bad_Line(int line, std::string_view message, std::string_view field) = 0;
    virtual void Good_Line(const Entry& entry) = 0;

  protected:
    ~Receiver() = default;
};

// Checks the text (at most Max_List_Size bytes are looked at) and tells the receiver of each
// line that has fields, in file order. The views point into the text.
void Check_Lines(std::span<const char> text, Receiver& receiver);

} // namespace Restore::Install_List
