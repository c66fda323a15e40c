// The dungeon map program's body, free of any stream: the main writes what it returns.
#include "programs/skerrin/skerrin.hpp"

#include "programs/skerrin/grotten_dice.hpp"
#include "programs/skerrin/grotten_levels_generation.hpp"

namespace Vorn::Core::Games::Skerrin {

namespace Levels = Vorn::Grotten::Levels;
namespace Monsters = Vorn::Grotten::Monsters;
namespace Vision = Vorn::Grotten::Vision;
using Levels::Square_Kind;

// A kind outside the listed cases leaves the switch and is drawn as a blank, the same as rock.
char Glyph(Square_Kind kind) {
    switch (kind) {
    case Square_Kind::ROCK:
        return ' ';
    case Square_Kind::WALL:
        return '#';
    case Square_Kind::FLOOR:
    case Square_Kind::CORRIDOR:
        return '.';
    case Square_Kind::DOOR:
        return '+';
    case Square_Kind::OPEN_DOOR:
        return '/';
    case Square_Kind::DOORWAY:
        return '\'';
    // Hidden doors get a sign of their own, so the map gives them away instead of passing them off
    // as wall.
    case Square_Kind::HIDDEN_DOOR:
        return '=';
    case Square_Kind::STAIRS:
        return '>';
    }
    return ' ';
}

// Works row by row, and the first match decides a square: unseen blank, then the start, then a
// monster, then the square's kind.
std::string Draw(const Levels::Level& level, const Monsters::Monster_Vectors::Vector& monsters,
                 const Vision::Seen_Map& seen, const Options& options) {
    std::string text;
    for (int y = 0; y < Levels::Height; ++y) {
        std::string line;
        for (int x = 0; x < Levels::Width; ++x) {
            if (options.Seen && !Vision::Is_Seen(seen, x, y)) {
                line += ' ';
            } else if (level.Start == Levels::Square{x, y}) {
                line += '@';
            } else if (const int number = Monsters::Monster_At(monsters, x, y);
                       options.Monsters && number != 0) {
                // Monster numbers count from 1, with 0 for no monster, so number 1 is element 0.
                line += Monsters::Glyph(monsters[number - 1].KIND);
            } else {
                line += Glyph(level.Squares[Levels::Index(x, y)]);
            }
        }
        // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole row
        // is erased and only its line feed remains.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    // The list covers every room, even with Seen set.
    if (options.Rooms) {
        for (int number = 1; number <= level.Room_Count; ++number) {
            const Levels::Room& room = Levels::Room_Number(level, number);
            text += std::to_string(room.X) + ' ' + std::to_string(room.Y) + ' ' +
                    std::to_string(room.Width) + ' ' + std::to_string(room.Height) + '\n';
        }
    }
    return text;
}

std::string Map_Text(const Options& options) {
    Grotten::Dice::Generator dice;
    Grotten::Dice::Reset(dice, options.Seed);
    Levels::Level level;
    Levels::Generation::Generate(level, dice);
    Monsters::Monster_Vectors::Vector monsters;
    // The monsters draw from the same dice after the level, so swapping these steps would change
    // the map a seed gives.
    Monsters::Place_Monsters(level, monsters, dice);
    Vision::Seen_Map seen{};
    Vision::Compute_Seen(level, level.Start.X, level.Start.Y, Vision_Radius, seen);
    return Draw(level, monsters, seen, options);
}

} // namespace Vorn::Core::Games::Skerrin
