// Rats: their names, and where they are put on a new level.
#include "programs/skerrin/grotten_monsters.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Grotten::Monsters {

namespace {

// Puts rats on a new level and finds which rat stands on a square. Place_Monsters draws a room,
// then a number of rats, then a square for each, and searches its growing list through Monster_At
// so that no two share a square. The level is only read. The other functions give the fixed words
// for a kind and write a record as text.
constexpr int Rooms_With_Rats = 2;
constexpr int Rat_Hit_Points = 3;

// Integers the way the rest of the system writes them: a leading blank when not negative.
std::string Number_Image(int value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string_view Bool_Image(bool value) {
    return value ? "TRUE" : "FALSE";
}

// The argument is ignored because RAT is the only kind; a second one would need a choice here and
// in Name, Glyph and Verb.
std::string_view Kind_Image(Monster_Kind) {
    return "RAT";
}

// Stairs are not FLOOR, so they do not count as free. On_Grid goes first because Kind_At raises an
// error off the grid.
bool Has_Free_Floor(const Levels::Level& level, const Levels::Room& room,
                    const Monster_Vectors::Vector& monsters) {
    for (int x = room.X; x < room.X + room.Width; ++x) {
        for (int y = room.Y; y < room.Y + room.Height; ++y) {
            if (Levels::On_Grid(x, y) &&
                Levels::Kind_At(level, x, y) == Levels::Square_Kind::FLOOR &&
                Monster_At(monsters, x, y) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string_view Name(Monster_Kind) {
    return "rat";
}
char Glyph(Monster_Kind) {
    return 'r';
}
std::string_view Verb(Monster_Kind) {
    return "bites";
}

std::string Image(const Monster& monster) {
    std::string text = "(KIND => ";
    text += Kind_Image(monster.KIND);
    text += ", PLACE => (X => " + Number_Image(monster.PLACE.X);
    text += ", Y => " + Number_Image(monster.PLACE.Y);
    text += "), HIT_POINTS => " + Number_Image(monster.HIT_POINTS);
    text += ", ENERGY => " + Number_Image(monster.ENERGY);
    text += ", AWAKE => ";
    text += Bool_Image(monster.AWAKE);
    text += ")";
    return text;
}

void Place_Monsters(const Levels::Level& level, Monster_Vectors::Vector& monsters,
                    Dice::Generator& dice) {
    monsters.clear();
    const int start_room = Levels::Room_At(level, level.Start.X, level.Start.Y);
    std::vector<int> candidates;
    for (int number = 1; number <= level.Room_Count; ++number) {
        if (number != start_room) {
            candidates.push_back(number);
        }
    }
    // Stops early when there are fewer than two rooms to choose from.
    for (int filled = 0; filled < Rooms_With_Rats && !candidates.empty(); ++filled) {
        const int k = Dice::Roll(dice, 1, static_cast<int>(candidates.size()));
        const Levels::Room& room = Levels::Room_Number(level, candidates[k - 1]);
        const int n = Dice::Roll(dice, 3, 5);
        // Removes the chosen room by moving the last one into its place: drawing k = 2 from 1, 2,
        // 4, 5 leaves 1, 5, 4. The new order decides what the next draw means.
        candidates[k - 1] = candidates.back();
        candidates.pop_back();
        for (int i = 0; i < n; ++i) {
            // Without a free floor square the redraws below would never end.
            if (!Has_Free_Floor(level, room, monsters)) {
                throw Vorn::Program_Error("grotten: no room for a rat");
            }
            Levels::Square place;
            // Redraws both coordinates until the square is free, so the number of draws varies.
            do {
                place.X = Dice::Roll(dice, room.X, room.X + room.Width - 1);
                place.Y = Dice::Roll(dice, room.Y, room.Y + room.Height - 1);
            } while (Levels::Kind_At(level, place.X, place.Y) != Levels::Square_Kind::FLOOR ||
                     Monster_At(monsters, place.X, place.Y) != 0);
            monsters.push_back({Monster_Kind::RAT, place, Rat_Hit_Points, 0, false});
        }
    }
}

// The position counts from 1 so that 0 can mean nobody; erasing a monster renumbers those after
// it.
int Monster_At(const Monster_Vectors::Vector& monsters, int x, int y) {
    for (std::size_t i = 0; i < monsters.size(); ++i) {
        if (monsters[i].PLACE.X == x && monsters[i].PLACE.Y == y) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

} // namespace Vorn::Grotten::Monsters
