// Test helper for the level tests: a level with chosen rooms carved into it and nothing else.
#pragma once

#include "programs/skerrin/grotten_levels.hpp"

#include <initializer_list>

namespace Grotten::Tests {

// Each room's floor inside its wall ring; every other square as a fresh level has it.
inline Levels::Level Carved(std::initializer_list<Levels::Room> rooms) {
    using namespace Levels;
    Level level;
    for (const Room& room : rooms) {
        level.Rooms[level.Room_Count++] = room;
        for (int x = room.X - 1; x <= room.X + room.Width; ++x) {
            for (int y = room.Y - 1; y <= room.Y + room.Height; ++y) {
                Set_Kind(level, x, y,
                         Contains(room, x, y) ? Square_Kind::FLOOR : Square_Kind::WALL);
            }
        }
    }
    return level;
}

} // namespace Grotten::Tests
