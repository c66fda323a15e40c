// Vorn.Configuration_Text: keys, leaf lines and the typed forms of settings.
#include "library/configuration/configuration_text.hpp"

#include "library/lists/lists_values.hpp"
#include "library/runtime/contracts.hpp"

namespace Vorn::Configuration_Text {

// Checks and splits keys, reduces a leaf's bytes to one line and converts that line to typed
// values. The functions share no state and take what they need as arguments. Key functions treat a
// malformed key as a broken precondition, while text that does not fit its form raises
// Format_Error with a message that quotes the text or names the fault.
Format_Error::Format_Error(const std::string& message) : std::runtime_error(message) {}
Format_Error::~Format_Error() = default;

namespace {

constexpr std::string_view Unit = "Vorn.Configuration_Text";

// Only A to Z change, independent of the locale; other bytes, including those of multi-byte
// characters, pass through.
std::string Lowered(std::string_view text) {
    std::string result(text);
    for (char& character : result)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return result;
}

int Hex_Digit(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

} // namespace

bool Is_Valid_Key(std::string_view key) {
    if (key.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find('/', start);
        const std::string_view name =
            key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty name covers a "/" at either end as well as a doubled one. For "a/" the second
        // pass starts at 2, the key's size, where substr is still allowed and gives an empty name.
        if (name.empty() || name == "." || name == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

int Name_Count(std::string_view key) {
    VORN_REQUIRE(Is_Valid_Key(key), Unit);
    int count = 1;
    for (char character : key)
        if (character == '/')
            ++count;
    return count;
}

// The result is a view into the key. For "a/bc/d" and index 2, one "/" is skipped, start becomes
// 2, the next "/" is at 4 and the name is "bc". The precondition ensures that each find in the
// loop succeeds.
std::string_view Name(std::string_view key, int index) {
    VORN_REQUIRE(Is_Valid_Key(key) && index >= 1 && index <= Name_Count(key), Unit);
    std::size_t start = 0;
    for (int skipped = 1; skipped < index; ++skipped)
        start = key.find('/', start) + 1;
    const std::size_t end = key.find('/', start);
    return key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string Leaf_Line(std::span<const std::uint8_t> bytes) {
    std::size_t length = bytes.size();
    // One line end at most is dropped, and a CR only in front of an LF. "one\r" keeps its CR and
    // "one\n\n" one LF, and both are then refused as more than one line.
    if (length > 0 && bytes[length - 1] == '\n') {
        --length;
        if (length > 0 && bytes[length - 1] == '\r')
            --length;
    }
    // Measured without the line end, so 1024 characters followed by CR LF still pass.
    if (length > Max_Leaf_Line)
        throw Format_Error("a leaf longer than one line can hold");
    std::string line(reinterpret_cast<const char*>(bytes.data()), length);
    if (line.find_first_of("\r\n") != std::string::npos)
        throw Format_Error("a leaf of more than one line");
    return line;
}

bool To_Boolean(std::string_view text) {
    const std::string lowered = Lowered(text);
    if (lowered == "true")
        return true;
    if (lowered == "false")
        return false;
    throw Format_Error("not true or false: " + std::string(text));
}

// Only the text is lowered, so a name with a capital could not match. Whole names are compared:
// "Tile" in "centre tile fill" fails on "centre", then matches at 7 to 11 and gives 2, while
// "tiles" matches nothing.
int To_Position(std::string_view text, std::string_view names) {
    const std::string lowered = Lowered(text);
    int position = 1;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(' ', start);
        if (end == std::string_view::npos)
            end = names.size();
        if (names.substr(start, end - start) == lowered)
            return position;
        ++position;
        // After the last name end is names.size(), so start passes the size and the loop ends.
        start = end + 1;
    }
    throw Format_Error("not one of " + std::string(names) + ": " + std::string(text));
}

Colour To_Colour(std::string_view text) {
    if (text.size() == 7 && text[0] == '#') {
        Colour value = 0;
        bool digits = true;
        for (std::size_t index = 1; index < 7; ++index) {
            const int digit = Hex_Digit(text[index]);
            if (digit < 0) {
                digits = false;
                break;
            }
            // Each digit shifts the value by four bits, so six digits fill 24: "#00ff10" ends as
            // 0x00FF10, with red in the highest byte.
            value = value * 16 + static_cast<Colour>(digit);
        }
        if (digits)
            return value;
    }
    throw Format_Error("not a colour #rrggbb: " + std::string(text));
}

std::int64_t To_Integer(std::string_view text) {
    // This filter refuses blanks, "+", points and exponents with this module's error. Text such as
    // "4-2" passes it and is refused by Integer_Value with the error type of Lists.
    if (text.empty() || text.find_first_not_of("0123456789-") != std::string_view::npos)
        throw Format_Error("not a decimal number: " + std::string(text));
    return Lists::Values::Integer_Value(text);
}

} // namespace Vorn::Configuration_Text
