// Fuzzes the whole map by seed and options: any seed must give a level that keeps the map's
// shape, and no seed may crash or hang the generator, the monsters or vision.
#include "programs/skerrin/skerrin.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    Vorn::Core::Games::Skerrin::Options options;
    options.Seed = (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                    std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24) &
                   0x7FFFFFFF;
    options.Rooms = (data[4] & 1) != 0;
    options.Seen = (data[4] & 2) != 0;
    options.Monsters = (data[4] & 4) != 0;

    const std::string text = Vorn::Core::Games::Skerrin::Map_Text(options);
    int lines = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            std::abort(); // every line is ended
        }
        const std::size_t length = end - begin;
        if (lines < 21 && (length > 80 || (length > 0 && text[end - 1] == ' '))) {
            std::abort();
        }
        ++lines;
        begin = end + 1;
    }
    if (lines < 21 + (options.Rooms ? 6 : 0) || lines > 21 + (options.Rooms ? 9 : 0)) {
        std::abort();
    }
    return 0;
}
