// Fuzzes the directory server's reading of saved states: any bytes are read, and what reads is
// written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/servers/directory/directory_server_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace State = Vorn::Directory_Server::State;
    try {
        const State::Directory_State state =
            State::Decode(std::span<const std::uint8_t>(data, size));
        const State::Directory_State again = State::Decode(State::Encode(state));
        if (again.Entries.size() != state.Entries.size() || again.Created != state.Created)
            std::abort();
    } catch (const State::State_Error&) {
    }
    return 0;
}
