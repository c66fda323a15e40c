// The hand-over state's reader on arbitrary bytes: a state is refused with State_Error or read
// whole, and a state read is written back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/servers/kettrel/kettrel_state.hpp"

namespace State = Vorn::Kettrel::State;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const State::Kettrel_State state = State::Decode(bytes);
        const std::vector<std::uint8_t> again = State::Encode(state);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
            std::abort();
    } catch (const State::State_Error&) {
    }
    return 0;
}
