// Whole words of the boot command line.
#include "programs/restore/command_line.hpp"

#include <algorithm>

namespace Restore::Command_Line {

namespace {

bool Separator(std::uint8_t byte) {
    return byte == ' ' || byte == 0;
}

} // namespace

// Splits the text into runs of non-separator bytes and compares each whole run with the word. An
// empty word is refused up front, so the empty run left by trailing separators cannot match.
bool Holds(std::span<const std::uint8_t> tag, std::uint32_t length, std::string_view word) {
    if (length <= Header_Size || word.empty())
        return false;
    const std::size_t end = std::min<std::size_t>({length, tag.size(), Tag_Buffer_Size});
    std::size_t at = Header_Size;
    while (at < end) {
        while (at < end && Separator(tag[at]))
            ++at;
        const std::size_t start = at;
        while (at < end && !Separator(tag[at]))
            ++at;
        // The size test comes first: it keeps std::equal inside the run and stops "erase-hd0x"
        // from matching "erase-hd0".
        if (at - start == word.size() &&
            std::equal(word.begin(), word.end(), tag.begin() + static_cast<std::ptrdiff_t>(start),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return true;
    }
    return false;
}

} // namespace Restore::Command_Line
