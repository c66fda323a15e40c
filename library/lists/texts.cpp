// Bounded texts and copies into fixed-length strings.
#include "library/lists/texts.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Texts {

std::string To_String(const Text& text) {
    return std::string(text.Data.data(), std::min(text.Length, Capacity));
}

std::size_t Length(const Text& text) {
    return text.Length;
}

Text To_Text(std::string_view source) {
    Text text;
    text.Length = std::min(source.size(), Capacity);
    std::memcpy(text.Data.data(), source.data(), text.Length);
    return text;
}

std::size_t Copy(std::string_view source, std::span<char> target) {
    const std::size_t count = std::min(source.size(), target.size());
    if (count > 0) {
        // memmove: the source may be a part of the target.
        std::memmove(target.data(), source.data(), count);
    }
    return count;
}

std::size_t Copy(const Text& source, std::span<char> target) {
    return Copy(std::string_view(source.Data.data(), std::min(source.Length, Capacity)), target);
}

} // namespace Vorn::Texts
