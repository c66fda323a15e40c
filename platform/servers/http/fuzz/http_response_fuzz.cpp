// Fuzz target: any bytes as a response, fed whole and in pieces; the body handed on never exceeds
// what came, and both feedings agree.
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/servers/http/http_messages.hpp"

namespace Messages = Vorn::Platform::Http::Messages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    Messages::Response_Reader whole;
    std::vector<std::uint8_t> body_whole;
    whole.Feed(bytes, body_whole);
    whole.Finish();
    Messages::Response_Reader pieces;
    std::vector<std::uint8_t> body_pieces;
    const std::size_t step = size % 7 + 1;
    for (std::size_t at = 0;
         at < size && pieces.Current() != Messages::Response_Reader::State::Failed; at += step)
        pieces.Feed(bytes.subspan(at, std::min(step, size - at)), body_pieces);
    pieces.Finish();
    if (body_whole.size() > size || body_pieces.size() > size)
        std::abort();
    if (whole.Current() != pieces.Current())
        std::abort();
    if (whole.Current() == Messages::Response_Reader::State::Done && body_whole != body_pieces)
        std::abort();
    Messages::Request_Reader request;
    request.Feed(bytes);
    return 0;
}
