// Fuzzes the file server's reading of saved states: any bytes are read, and what reads is
// written again and must read back the same.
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
        if (again.size() != size || !std::equal(again.begin(), again.end(), data))
            std::abort();
    } catch (const State::State_Error&) {
    }
    return 0;
}
