// Lurret_Server: the page probe's two objects. The filler's Write fills its pages a chunk at a
// time with a checkpoint after each, reads them back and checks the caller's buffer; the caller's
// Name sends its buffer to the filler's Write once and answers "passed" or "failed".
#pragma once

#include <cstdint>
#include <span>

#include "library/kernel/invocation.hpp"

namespace Vorn::Lurret_Server {

constexpr std::uint32_t Max_Pages = 20480;
constexpr std::uint32_t Chunk_Pages = 1024;
constexpr std::size_t Buffer_Size = 16384;

void Start(std::uint32_t pages, Invocation::Cap checkpoint, Invocation::Cap target);
Invocation::Cap Writer_Cap();
Invocation::Cap Probe_Cap();
// The caller's buffer: exactly 16384 bytes, byte I being (10 + 7 * I) mod 251.
bool Check_Buffer(std::span<const std::uint8_t> data);
[[noreturn]] void Serve();

} // namespace Vorn::Lurret_Server
