// Building and writing launch manifests.
#include "library/launch/launch_manifests.hpp"

#include <algorithm>

#include "library/launch/command_line_items.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/kernel/errors.hpp"
#endif

namespace Vorn::Launch_Manifests {

// The old characters stay in Text; Length alone decides what counts.
void Clear(Manifest& manifest) {
    manifest.Length = 0;
    manifest.Overflow = false;
}

void Add(Manifest& manifest, Entry_Kind kind, std::string_view name) {
    const std::size_t room = Max_Length - manifest.Length;
    // The 3 covers letter, blank and line feed. With Length 4090 the room is 6: a name of 3
    // characters just fits, one of 4 sets the flag. Comparing the name's size first keeps the
    // subtraction from wrapping.
    if (name.size() > room || room - name.size() < 3) {
        // The flag stays set until Clear, even if a shorter name is added afterwards, so a dropped
        // line cannot go unnoticed.
        manifest.Overflow = true;
        return;
    }
    char* out = manifest.Text.data() + manifest.Length;
    *out++ = Letter(kind);
    *out++ = ' ';
    out = std::copy(name.begin(), name.end(), out);
    *out = '\n';
    manifest.Length += name.size() + 3;
}

std::size_t Put(const Manifest& manifest, std::span<std::uint8_t> buffer, std::size_t position) {
    Command_Line::Items::Append_Item(buffer, position, Text(manifest));
    return position;
}

std::size_t Length(const Manifest& manifest) {
    return manifest.Length;
}

bool Overflowed(const Manifest& manifest) {
    return manifest.Overflow;
}

char Element(const Manifest& manifest, std::size_t position) {
#ifndef VORN_BOOT_BUILD
    // The bound is the array's size, not the manifest's current Length.
    if (position < 1 || position > Max_Length)
        throw Range_Error("manifest position out of range");
#endif
    return manifest.Text[position - 1];
}

std::string_view Text(const Manifest& manifest) {
    return {manifest.Text.data(), manifest.Length};
}

} // namespace Vorn::Launch_Manifests
