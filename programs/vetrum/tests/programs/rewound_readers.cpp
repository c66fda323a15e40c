// A defect for Vetrum's replace file test, linked into a test-only copy of the file server
// (build/tests/defects, never installed) through a --wrap of the state's decoder: a version that
// takes a file over starts every reader again from the file's first byte.
#include "platform/servers/file/file_server_state.hpp"

namespace State = Vorn::File_Server::State;

// The names are the ones the linker's --wrap gives the wrapped function and the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" State::File_State
__real__ZN4Vorn11File_Server5State6DecodeESt4spanIKhLj4294967295EE(State::Byte_View bytes);

extern "C" State::File_State
__wrap__ZN4Vorn11File_Server5State6DecodeESt4spanIKhLj4294967295EE(State::Byte_View bytes) {
    State::File_State state =
        __real__ZN4Vorn11File_Server5State6DecodeESt4spanIKhLj4294967295EE(bytes);
    for (State::Reader& reader : state.Readers)
        reader.Position = 0;
    return state;
}
// NOLINTEND(bugprone-reserved-identifier)
