// Reading and checking the install list's lines.
#include "programs/restore/install_list.hpp"

#include <algorithm>

namespace Restore::Install_List {

// Turns the list's text into checked entries. Check_Lines cuts the text into numbered lines, and
// Check_Line splits each into fields, checks them in order and makes at most one call to the
// receiver, stopping at the first error. A word's index in this table is its bit in Entry::Flags,
// so the order must match the Flag enum; moving a word would change the mask without any error.
const std::array<std::string_view, Flag_Count> Flag_Words{
    "provides_keyboard_interface",
    "requires_keyboard_interface",
    "provides_input_stream",
    "requires_input_stream",
    "provides_console",
    "",
    "provides_clock",
    "requires_framebuffer",
    "provides_screen",
    "requires_no_framebuffer",
    "requires_screen",
    "provides_cap_sets",
    "requires_console",
    "test_only",
    "requires_input_controller",
    "provides_pelmar",
    "provides_display_server",
    "provides_network_device",
    "requires_network_device",
    "provides_network",
    "requires_network",
    "provides_resolver",
};

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The position of the flag word, or -1.
int Flag_Position(std::string_view word) {
    for (int i = 0; i < Flag_Count; ++i) {
        // DRIVER has no word of its own and comes from the category, so its position can never be
        // matched by a field.
        if (i != DRIVER && Flag_Words[i] == word)
            return i;
    }
    return -1;
}

// A library path's parts between slashes: none empty, none starting with '.'.
bool Good_Library_Path(std::string_view name) {
    // "fonts/a" passes. "fonts//a", "/a" and "a/" fail on an empty part, and "../a" fails on the
    // leading dot.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part.front() == '.')
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

void Check_Line(int number, std::string_view line, Receiver& receiver) {
    // A '#' starts a comment even in the middle of a word, so "name#x bin save" leaves only "name"
    // and is reported as too short.
    const std::size_t comment = line.find('#');
    if (comment != std::string_view::npos)
        line = line.substr(0, comment);

    std::array<std::string_view, Max_Fields> fields{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && Blank(line[at]))
            ++at;
        // Trailing blanks end here; without this check they would add an empty field.
        if (at == line.size())
            break;
        const std::size_t start = at;
        while (at < line.size() && !Blank(line[at]))
            ++at;
        // The limit of 25 is the three required fields plus 22 flags. The test comes before the
        // store, so a 26th field is reported and not written past the array.
        if (count == Max_Fields) {
            receiver.Bad_Line(number, "too many fields", {});
            return;
        }
        fields[count++] = line.substr(start, at - start);
    }
    // Blank lines and lines with only a comment are skipped without a call to the receiver.
    if (count == 0)
        return;
    if (count < 3) {
        receiver.Bad_Line(number, "a line needs a name, a category and an action", {});
        return;
    }

    Entry entry;
    entry.Line = number;
    entry.Name = fields[0];
    entry.Category_Name = fields[1];
    const std::string_view action = fields[2];

    if (entry.Name.size() > Max_Name_Length) {
        receiver.Bad_Line(number, "the name is too long", {});
        return;
    }
    // Reading front() is valid because a stored field has at least one character.
    if (entry.Name.front() == '.') {
        receiver.Bad_Line(number, "a name can't start with .", {});
        return;
    }
    if (entry.Category_Name == "library") {
        entry.Place = Category::LIBRARY;
        if (entry.Name.size() > Max_Library_Path_Length) {
            receiver.Bad_Line(number, "the path is too long", {});
            return;
        }
        if (!Good_Library_Path(entry.Name)) {
            receiver.Bad_Line(number, "a path's parts can't be empty or start with .", {});
            return;
        }
    } else {
        if (entry.Name.find('/') != std::string_view::npos) {
            receiver.Bad_Line(number, "a name can't have / in it", {});
            return;
        }
        if (entry.Category_Name == "bin") {
            entry.Place = Category::BIN;
        } else if (entry.Category_Name == "drivers") {
            entry.Place = Category::DRIVERS;
        } else {
            receiver.Bad_Line(number, "unknown category", entry.Category_Name);
            return;
        }
    }

    if (action == "launch") {
        entry.Task = Action::LAUNCH;
    } else if (action == "save") {
        entry.Task = Action::SAVE;
    } else if (action == "copy") {
        entry.Task = Action::COPY;
    } else {
        receiver.Bad_Line(number, "unknown action", action);
        return;
    }
    // Both sides must agree: copy with "bin" fails, and so does launch with "library".
    if ((entry.Task == Action::COPY) != (entry.Place == Category::LIBRARY)) {
        receiver.Bad_Line(number, "a library file's action is copy, and nothing else is copied",
                          {});
        return;
    }

    if (entry.Place == Category::LIBRARY) {
        if (count > 4 || (count == 4 && fields[3] != Flag_Words[TEST_ONLY])) {
            receiver.Bad_Line(number, "a library file's only flag is test_only", {});
            return;
        }
        if (count == 4)
            entry.Flags |= 1u << TEST_ONLY;
    } else {
        for (std::size_t i = 3; i < count; ++i) {
            const int position = Flag_Position(fields[i]);
            if (position < 0) {
                receiver.Bad_Line(number, "unknown flag", fields[i]);
                return;
            }
            // Repeating a flag changes nothing. The words provides_console and requires_console
            // set bits 4 and 12, giving 0x1010.
            entry.Flags |= 1u << position;
        }
        if (entry.Place == Category::DRIVERS)
            entry.Flags |= 1u << DRIVER;
    }
    receiver.Good_Line(entry);
}

} // namespace

void Check_Lines(std::span<const char> text, Receiver& receiver) {
    const std::string_view all(text.data(), std::min(text.size(), Max_List_Size));
    int number = 0;
    std::size_t start = 0;
    while (start < all.size()) {
        // Counted before any check, so blank and rejected lines keep their numbers and reports
        // match the text.
        ++number;
        const std::size_t feed = all.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? all.size() : feed;
        const std::string_view line = all.substr(start, end - start);
        // Without a final newline, end is the text's size and start moves beyond it, which ends
        // the loop.
        start = end + 1;
        // Measured before the comment is cut, so a long comment alone can make a line fail. The
        // lines after it are still checked.
        if (line.size() > Max_Line_Length) {
            receiver.Bad_Line(number, "the line is too long", {});
            continue;
        }
        Check_Line(number, line, receiver);
    }
}

} // namespace Restore::Install_List
