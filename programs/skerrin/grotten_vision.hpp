// What can be seen from a square of a level: recursive shadowcasting over eight octants, plus the
// whole of the room the viewer stands in.
#pragma once

#include "programs/skerrin/grotten_levels.hpp"

#include <array>

namespace Vorn::Grotten::Vision {

// Stored like the level's squares: (x, y) is element Levels::Index (x, y).
using Seen_Map = std::array<bool, Levels::Square_Count>;

// Rock, walls and closed doors stop sight; they are seen themselves.
bool Opaque(Levels::Square_Kind kind);

bool Is_Seen(const Seen_Map& seen, int x, int y);

// Clears the map and marks what can be seen from (x, y) within the radius. A square off the
// level is a range error; a radius of 0 or less sees only the origin and its room.
void Compute_Seen(const Levels::Level& level, int x, int y, int radius, Seen_Map& seen);

} // namespace Vorn::Grotten::Vision
