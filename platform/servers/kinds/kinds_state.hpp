// The kinds server's own part of its saved state: the registry's identifier and the kinds it
// holds, in the order they were added. Their launchers cross to a new version as named caps
// ("Kind." and the kind in 16 hexadecimal digits). The state is outside input when it is read:
// Decode refuses what is not such a state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/servers/file/file_server_state.hpp"

namespace Vorn::Platform::Kinds::State {

using File_Server::State::Byte_View;
using File_Server::State::Bytes;
using File_Server::State::State_Error;

struct Kinds_State {
    std::uint32_t Registry_Id = 0;
    std::vector<std::uint64_t> Kinds;
};

constexpr std::uint32_t Format = 0x4B4E4431; // "KND1"
// The most kinds the server holds.
constexpr std::size_t Max_Kinds = 1024;

Bytes Encode(const Kinds_State& state);
// State_Error for another format, a count past Max_Kinds or the bytes, the kind 0, a kind given
// twice, an identifier 0.
Kinds_State Decode(Byte_View bytes);

// The name a kind's launcher crosses under.
std::string Cap_Name(std::uint64_t kind);

} // namespace Vorn::Platform::Kinds::State
