// The three standard stream caps and the invoke buffer.
#include "library/runtime/standard_streams.hpp"

#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"

namespace Vorn::Standard_Streams {

namespace {

struct State {
    bool known = false;
    Cap input = 0;
    Cap output = 0;
    Cap error = 0;
};
constinit State state;
alignas(16) constinit std::array<std::uint8_t, Invoke_Buffer_Size> invoke_buffer{};

void Make_Known() {
    if (state.known)
        return;
    state.known = true;
    System_Calls::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
}

// What a step answers; a failed step (cap 0) gives 0 without asking further.
Cap Ask(Cap cap, Invocation::Word word) {
    return cap == 0 ? 0 : System_Calls::Client::Get_Capability(cap, {word});
}

// The start-up of a program that runs without a launch call: cap 2 answers with three caps,
// the second of which hands out the streams.
void Load() {
    Make_Known();
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, 2);
    System_Calls::Receive_Caps(record, 3);
    System_Calls::Invoke_Capability(record);
    Cap streams = Invocation::Sent_Cap(record, 1);
    state.input = Ask(Ask(streams, 1), 0);
    state.output = Ask(streams, 2);
    state.error = Ask(streams, 3);
}

void Load_Unless_Known() {
    if (!state.known)
        Load();
}

} // namespace

void Set(Cap input, Cap output, Cap error) {
    Make_Known();
    state.input = input;
    state.output = output;
    state.error = error;
}

void Set_Standard_Input(Cap cap) {
    Make_Known();
    state.input = cap;
}

void Set_Standard_Output(Cap cap) {
    Make_Known();
    state.output = cap;
}

void Set_Standard_Error(Cap cap) {
    Make_Known();
    state.error = cap;
}

Cap Standard_Input() {
    Load_Unless_Known();
    return state.input;
}

Cap Standard_Output() {
    Load_Unless_Known();
    return state.output;
}

Cap Standard_Error() {
    Load_Unless_Known();
    return state.error;
}

} // namespace Vorn::Standard_Streams
