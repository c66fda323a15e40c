// Square kinds and the room geometry of a level.
#include "programs/skerrin/grotten_levels.hpp"

#include "library/kernel/errors.hpp"

#include <cstdlib>

namespace Vorn::Grotten::Levels {

namespace {

// Index is trusted to get coordinates on the grid, so this check has to come before each use of
// it.
void Check_On_Grid(int x, int y) {
    if (!On_Grid(x, y)) {
        throw Vorn::Range_Error("grotten: square off the level");
    }
}

// The room with one square added on each side: X 5 and Width 3 give floor at 5 to 7 and a box from
// 4 to 8.
bool In_Ring_Box(const Room& room, int x, int y) {
    return x >= room.X - 1 && x <= room.X + room.Width && y >= room.Y - 1 &&
           y <= room.Y + room.Height;
}

} // namespace

Square_Kind Kind_At(const Level& level, int x, int y) {
    Check_On_Grid(x, y);
    return level.Squares[Index(x, y)];
}

void Set_Kind(Level& level, int x, int y, Square_Kind kind) {
    Check_On_Grid(x, y);
    level.Squares[Index(x, y)] = kind;
}

const Room& Room_Number(const Level& level, int number) {
    // Rooms are numbered from 1. The test against Max_Rooms keeps the index inside the array even
    // if Room_Count is too large.
    if (number < 1 || number > level.Room_Count || number > Max_Rooms) {
        throw Vorn::Range_Error("grotten: no such room");
    }
    return level.Rooms[number - 1];
}

bool Walkable(Square_Kind kind) {
    return kind != Square_Kind::ROCK && kind != Square_Kind::WALL;
}

// Stricter than Walkable: a kind not listed here blocks a step, even if it is neither rock nor
// wall.
bool Clear(Square_Kind kind) {
    switch (kind) {
    case Square_Kind::FLOOR:
    case Square_Kind::CORRIDOR:
    case Square_Kind::OPEN_DOOR:
    case Square_Kind::DOORWAY:
    case Square_Kind::STAIRS:
        return true;
    default:
        return false;
    }
}

bool Is_Open_Door(Square_Kind kind) {
    return kind == Square_Kind::OPEN_DOOR || kind == Square_Kind::DOORWAY;
}

bool Can_Step(const Level& level, Square from, Square to) {
    // Tested first because Kind_At throws off the grid, while a step there is simply refused.
    if (!On_Grid(from.X, from.Y) || !On_Grid(to.X, to.Y) || from == to) {
        return false;
    }
    if (std::abs(from.X - to.X) > 1 || std::abs(from.Y - to.Y) > 1) {
        return false;
    }
    const Square_Kind target = Kind_At(level, to.X, to.Y);
    if (!Clear(target)) {
        return false;
    }
    // Doors are passed straight through, never slipped past at a corner.
    const bool diagonal = from.X != to.X && from.Y != to.Y;
    return !diagonal || (!Is_Open_Door(Kind_At(level, from.X, from.Y)) && !Is_Open_Door(target));
}

Square Centre(const Room& room) {
    // Halves round down, so a Width of 4 at X 10 gives 12.
    return {room.X + room.Width / 2, room.Y + room.Height / 2};
}

bool Contains(const Room& room, int x, int y) {
    return x >= room.X && x < room.X + room.Width && y >= room.Y && y < room.Y + room.Height;
}

bool On_Wall(const Room& room, int x, int y) {
    // The four corners count as wall too.
    return In_Ring_Box(room, x, y) && !Contains(room, x, y);
}

// Walls belong to their room, the lowest number wins where boxes overlap, and 0 means no room.
int Room_At(const Level& level, int x, int y) {
    const int count = level.Room_Count < Max_Rooms ? level.Room_Count : Max_Rooms;
    for (int number = 1; number <= count; ++number) {
        if (In_Ring_Box(level.Rooms[number - 1], x, y)) {
            return number;
        }
    }
    return 0;
}

} // namespace Vorn::Grotten::Levels
