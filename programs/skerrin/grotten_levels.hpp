// A dungeon level: an 80 by 21 grid of squares, up to 9 rectangular rooms, the start and the
// stairs, with the geometric queries that the generator, the monsters, vision and the map use.
#pragma once

#include <array>
#include <cstdint>

namespace Vorn::Grotten::Levels {

constexpr int Width = 80;
constexpr int Height = 21;
constexpr int Square_Count = Width * Height;
constexpr int Max_Rooms = 9;

enum class Square_Kind : std::uint8_t {
    ROCK,
    WALL,
    FLOOR,
    CORRIDOR,
    DOOR,
    OPEN_DOOR,
    DOORWAY,
    HIDDEN_DOOR,
    STAIRS,
};

struct Square {
    int X = 0;
    int Y = 0;
    friend bool operator==(const Square&, const Square&) = default;
};

// The floor is X .. X + Width - 1 by Y .. Y + Height - 1; the wall ring is the squares one
// step outside it.
struct Room {
    int X = 0;
    int Y = 0;
    int Width = 1;
    int Height = 1;
    friend bool operator==(const Room&, const Room&) = default;
};

// Squares are stored column by column: square (x, y) is element Height * x + y. Rooms are
// numbered 1 .. Room_Count in the order they were placed.
struct Level {
    std::array<Square_Kind, Square_Count> Squares{};
    std::array<Room, Max_Rooms> Rooms{};
    int Room_Count = 0;
    Square Start;
    Square Stairs;
};

constexpr bool On_Grid(int x, int y) {
    return x >= 0 && x < Width && y >= 0 && y < Height;
}
constexpr int Index(int x, int y) {
    return Height * x + y;
}

// Squares off the grid are a range error.
Square_Kind Kind_At(const Level& level, int x, int y);
void Set_Kind(Level& level, int x, int y, Square_Kind kind);

// Room number 1 .. Room_Count; any other is a range error.
const Room& Room_Number(const Level& level, int number);

bool Walkable(Square_Kind kind);
bool Clear(Square_Kind kind);
bool Is_Open_Door(Square_Kind kind);
bool Can_Step(const Level& level, Square from, Square to);

Square Centre(const Room& room);
bool Contains(const Room& room, int x, int y);
bool On_Wall(const Room& room, int x, int y);
int Room_At(const Level& level, int x, int y);

} // namespace Vorn::Grotten::Levels
