// The monsters of a level: rats, put in two rooms away from the start.
#pragma once

#include "programs/skerrin/grotten_dice.hpp"
#include "programs/skerrin/grotten_levels.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Grotten::Monsters {

enum class Monster_Kind : std::uint8_t { RAT };

struct Monster {
    Monster_Kind KIND = Monster_Kind::RAT;
    Levels::Square PLACE;
    int HIT_POINTS = 0;
    int ENERGY = 0;
    bool AWAKE = false;
    friend bool operator==(const Monster&, const Monster&) = default;
};

namespace Monster_Vectors {
// Monsters in the order they were placed; a monster's number is its 1-based position.
using Vector = std::vector<Monster>;
} // namespace Monster_Vectors

std::string_view Name(Monster_Kind kind);
char Glyph(Monster_Kind kind);
std::string_view Verb(Monster_Kind kind);

// The record's fields by name, as "(KIND => RAT, PLACE => (X =>  3, Y =>  4), ...)".
std::string Image(const Monster& monster);

// Clears the list and fills it with 3 to 5 rats in each of two rooms other than the start's,
// each on a FLOOR square of its own. The level must be one the generator made.
void Place_Monsters(const Levels::Level& level, Monster_Vectors::Vector& monsters,
                    Dice::Generator& dice);

// The number of the first monster on the square, or 0.
int Monster_At(const Monster_Vectors::Vector& monsters, int x, int y);

} // namespace Vorn::Grotten::Monsters
