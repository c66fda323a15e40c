// Level generation: rooms placed at random, joined by a spanning tree of corridors and one or two
// more, with doors where corridors meet walls, a start and the stairs in the room farthest from
// it. Every draw is made in a fixed order, so one seed always gives one level.
#pragma once

#include "programs/skerrin/grotten_dice.hpp"
#include "programs/skerrin/grotten_levels.hpp"

#include <string_view>

namespace Vorn::Grotten::Levels::Generation {

constexpr int Tries = 100;
constexpr std::string_view No_Level_Message = "grotten: no level that meets the rules";

// Up to Tries calls of Try_Level on the same dice; the first level that succeeds is stored in
// level. When every try fails, raises Vorn::Program_Error with No_Level_Message and leaves level
// as it was.
void Generate(Level& level, Dice::Generator& dice);

// One attempt from an empty level; False when the result breaks the rules.
bool Try_Level(Level& level, Dice::Generator& dice);

// Carves every room of the level: the squares of its floor become FLOOR and those of its wall
// ring WALL.
void Carve_Rooms(Level& level);

// Carves a corridor from room a to room b: an L shape, the other L shape, or a searched way.
// False when none of them is valid.
bool Connect_Rooms(Level& level, Dice::Generator& dice, int a, int b);

// Chooses the start, checks that every walkable square is reachable from it, and puts the stairs
// in the room whose centre is farthest away. False when the level is not connected.
bool Place_Start_And_Stairs(Level& level, Dice::Generator& dice);

// Whether a square of the room's wall ring may hold a door: it already is one, or it is a wall
// with no door beside it along the wall.
bool Can_Be_Door(const Level& level, const Room& room, int x, int y);

} // namespace Vorn::Grotten::Levels::Generation
