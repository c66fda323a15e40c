#include "programs/vetrum/tests_streams.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Streams {

bool Stream_Test() {
    Output::Put("Stream test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Streams
