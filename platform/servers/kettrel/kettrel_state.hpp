// Vorn.Kettrel.State: what a running display server hands a new version of itself: its root's
// kind, the identifiers of its objects, the background's settings, the desk, each surface
// (size, cursor, events not read yet) and the pointer. The caps (the root, the settings, each
// surface's buffer and notify cap) travel beside it by name. Pure; the bytes are outside input
// when they are read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/servers/kettrel/kettrel_layout.hpp"

namespace Vorn::Kettrel::State {

constexpr std::uint32_t Magic = 0x4B455454; // "KETT"
constexpr std::uint32_t Version = 1;

constexpr std::size_t Max_Surfaces = 24;
constexpr std::size_t Max_Events = 256;
constexpr std::uint32_t Max_Side = 16384;
constexpr std::size_t Max_Leaf = 64 * 1024 * 1024;

struct State_Error : std::runtime_error {
    explicit State_Error(const std::string& message) : std::runtime_error(message) {}
};

using Event = std::array<std::uint32_t, 4>;

struct Surface_State {
    std::uint32_t Id = 0;        // the surface object's identifier
    std::uint32_t Reader_Id = 0; // its event reader's
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t Cursor = 0; // a Cursor_Kind position
    bool Has_Notify = false;
    std::vector<Event> Events{}; // oldest first
    friend bool operator==(const Surface_State&, const Surface_State&) = default;
};

struct Kettrel_State {
    std::uint32_t Root_Selector = 0;
    std::uint32_t Display_Id = 0;
    std::uint32_t Display_Lock_Id = 0;
    bool Has_Requests = false; // a cap to tell of window requests
    std::optional<std::vector<std::uint8_t>> Colour{};
    std::optional<std::vector<std::uint8_t>> Image{};
    std::optional<std::vector<std::uint8_t>> Placement{};
    Layout::Desk_State Desk{};
    std::vector<Surface_State> Surfaces{};
    std::int32_t Pointer_X = 0;
    std::int32_t Pointer_Y = 0;
    std::uint32_t Buttons = 0;
    bool Pointer_Moved = false;
    std::uint32_t Grab = 0; // the surface holding the pointer, or 0
    bool Root_Focused = true;
    friend bool operator==(const Kettrel_State&, const Kettrel_State&) = default;
};

std::vector<std::uint8_t> Encode(const Kettrel_State& state);
// State_Error when the bytes are not such a state, end early, or do not hold together (a desk
// whose surfaces are not those of the list, sizes out of range, too many of anything).
Kettrel_State Decode(std::span<const std::uint8_t> bytes);

} // namespace Vorn::Kettrel::State
