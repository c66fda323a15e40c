// Fuzzes the kinds server's reading of saved states: any bytes are read, and what reads is
// written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/servers/kinds/kinds_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace State = Vorn::Platform::Kinds::State;
    try {
        const State::Kinds_State state = State::Decode(std::span<const std::uint8_t>(data, size));
        if (State::Decode(State::Encode(state)).Kinds != state.Kinds)
            std::abort();
    } catch (const State::State_Error&) {
    }
    return 0;
}
