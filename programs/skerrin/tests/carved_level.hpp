// Test helper for the level tests: a level with chosen rooms carved into it and nothing else.
#pragma once

#include "programs/skerrin/grotten_levels.hpp"
#include "programs/skerrin/grotten_levels_generation.hpp"

#include <initializer_list>

namespace Vorn::Grotten::Tests {

// Each room's floor inside its wall ring; every other square as a fresh level has it.
inline Levels::Level Carved(std::initializer_list<Levels::Room> rooms) {
    Levels::Level level;
    for (const Levels::Room& room : rooms)
        level.Rooms[level.Room_Count++] = room;
    Levels::Generation::Carve_Rooms(level);
    return level;
}

} // namespace Vorn::Grotten::Tests
