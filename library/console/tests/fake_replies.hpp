// Test helper for the console units that invoke caps: replies of the scripted kernel entry.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/entry/fake_entry.hpp"

namespace Vorn::Console_Test {

// Replies built field by field (designated initialisers would leave fields unnamed).
inline Vorn::Fake_Entry::Reply Answer(std::vector<std::uint32_t> words,
                                      std::optional<std::vector<std::uint8_t>> buffer = {},
                                      std::optional<std::uint32_t> error = {}) {
    Vorn::Fake_Entry::Reply reply;
    reply.Words = std::move(words);
    reply.Buffer = std::move(buffer);
    reply.Error = error;
    return reply;
}

} // namespace Vorn::Console_Test
