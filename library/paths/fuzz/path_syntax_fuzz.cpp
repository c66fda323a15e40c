// Fuzz target: path texts. The first byte splits the input into a current directory's relative
// path and the path itself; whatever is accepted must come back unchanged when parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/paths/paths_syntax.hpp"
#include "library/runtime/file_errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t split = data[0] % size;
    const std::string first(reinterpret_cast<const char*>(data + 1), split == 0 ? 0 : split - 1);
    const std::string path(reinterpret_cast<const char*>(data + split + (split == 0 ? 1 : 0)),
                           size - split - (split == 0 ? 1 : 0));
    std::string current = "//.";
    try {
        current = Vorn::Paths::Syntax::Canonical_Text(first, "//.");
    } catch (const Vorn::File_Errors::Name_Error&) {
    }
    try {
        const std::string canonical = Vorn::Paths::Syntax::Canonical_Text(path, current);
        if (Vorn::Paths::Syntax::Canonical_Text(canonical, "//.") != canonical)
            std::abort();
    } catch (const Vorn::File_Errors::Name_Error&) {
    }
    return 0;
}
