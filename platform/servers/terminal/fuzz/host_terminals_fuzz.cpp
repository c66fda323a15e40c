// Fuzzing the host terminal's pure units: typed bytes through the key decoder in pieces of any
// size, and the same bytes read as a program's screen operations on both outputs. Every key must
// lie inside the key type; the outputs must never index outside their grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/servers/terminal/host_terminals_keys.hpp"
#include "platform/servers/terminal/host_terminals_output.hpp"

namespace {

namespace K = Vorn::Host_Terminals::Keys;
namespace O = Vorn::Host_Terminals::Output;

void Decode(std::span<const std::uint8_t> data) {
    K::Decoder decoder;
    std::vector<K::Key> keys;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t piece = std::min<std::size_t>(1 + data[at] % 7, data.size() - at);
        decoder.Put(data.subspan(at, piece), keys);
        at += piece;
        if (data[at - 1] == 0xFF)
            decoder.Flush(keys);
    }
    decoder.Flush(keys);
    for (const K::Key& key : keys)
        if (key.Code > 0x1100FF || key.Modifiers > 7)
            std::abort();
}

std::uint32_t Word_At(std::span<const std::uint8_t> data, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && at + i < data.size(); ++i)
        word = word << 8 | data[at + i];
    return word;
}

void Draw(O::Screen_Output& output, std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::uint8_t operation = data[at++];
        switch (operation % 8) {
        case 0: {
            const std::size_t length = std::min<std::size_t>(operation / 8, data.size() - at);
            output.Write(data.subspan(at, length));
            at += length;
            break;
        }
        case 1:
            // Small positions mostly, so that the grid's edges are met.
            output.Move_Cursor(Word_At(data, at) % 97, Word_At(data, at + 4) % 31);
            at += 8;
            break;
        case 2:
            output.Move_Cursor(Word_At(data, at), Word_At(data, at + 4));
            at += 8;
            break;
        case 3:
            output.Clear_To_End_Of_Line();
            break;
        case 4:
            output.Scroll(static_cast<std::int32_t>(Word_At(data, at)));
            at += 4;
            break;
        case 5:
            output.Before_Input();
            break;
        case 6:
            output.Set_Attributes((operation & 16) != 0, (operation & 32) != 0);
            break;
        case 7:
            if ((operation & 0xF8) == 0)
                output.Clear();
            else
                output.Scroll(static_cast<std::int8_t>(operation));
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> data(bytes, size);
    Decode(data);
    const std::uint32_t columns = size > 0 ? 1 + data[0] % 90 : 80;
    const std::uint32_t rows = size > 1 ? 1 + data[1] % 30 : 24;
    O::Plain_Output plain({columns, rows});
    Draw(plain, data);
    O::Ansi_Output ansi({columns, rows});
    Draw(ansi, data);
    return 0;
}
