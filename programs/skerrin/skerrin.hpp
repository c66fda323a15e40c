// Skerrin, the dungeon map: makes the level a seed gives and draws it as text, 21 lines of at
// most 80 squares, optionally with its monsters, only what the start can see, and a room list.
#pragma once

#include "programs/skerrin/grotten_levels.hpp"
#include "programs/skerrin/grotten_monsters.hpp"
#include "programs/skerrin/grotten_vision.hpp"

#include <cstdint>
#include <string>

namespace Vorn::Core::Games::Skerrin {

constexpr int Vision_Radius = 6;

// The program's arguments: Seed from word 0 (a natural number), Rooms, Seen and Monsters from
// words 1 to 3.
struct Options {
    std::uint32_t Seed = 0;
    bool Rooms = false;
    bool Seen = false;
    bool Monsters = false;
};

// The character a square of this kind is drawn with.
char Glyph(Grotten::Levels::Square_Kind kind);

// The map's lines, each without trailing blanks and ended by a line feed, then with Rooms set one
// line per room: "X Y Width Height".
std::string Draw(const Grotten::Levels::Level& level,
                 const Grotten::Monsters::Monster_Vectors::Vector& monsters,
                 const Grotten::Vision::Seen_Map& seen, const Options& options);

// The program's body: everything it writes to standard output. Monsters are placed and vision is
// computed whatever the options say. When no level can be made, raises Vorn::Program_Error with
// "grotten: no level that meets the rules" before anything is written.
std::string Map_Text(const Options& options);

} // namespace Vorn::Core::Games::Skerrin
