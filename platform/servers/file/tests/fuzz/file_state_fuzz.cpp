// Fuzzes the file server's reading of saved states: any bytes are read, and what reads is
// written again and must be the bytes read, but for zero bytes that padded them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/servers/file/file_server_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace State = Vorn::File_Server::State;
    try {
        const State::File_State state = State::Decode(std::span<const std::uint8_t>(data, size));
        const State::Bytes again = State::Encode(state);
        if (again.size() > size || !std::equal(again.begin(), again.end(), data) ||
            !std::all_of(data + again.size(), data + size, [](std::uint8_t b) { return b == 0; }))
            std::abort();
    } catch (const State::State_Error&) {
    }
    return 0;
}
