// The dungeon map's text: the shape every map keeps, what each option changes, and the map that
// seed 42 gives, square for square.
#include "programs/skerrin/skerrin.hpp"

#include "programs/skerrin/grotten_dice.hpp"
#include "programs/skerrin/grotten_levels_generation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vorn::Core::Games::Skerrin;
namespace Levels = Vorn::Grotten::Levels;
namespace Monsters = Vorn::Grotten::Monsters;
namespace Vision = Vorn::Grotten::Vision;
using Levels::Square_Kind;

// Checks the text that Map_Text and Draw give: 21 map rows, then one line per room when the list
// is asked for. Lines cuts the text into rows and At reads one square of them, so that tests can
// go by coordinates. Seed 42 is compared with maps written out here, while a run over many seeds
// rebuilds the level, rats and seen map from the same seed and compares square by square. A small
// level built by hand settles what is drawn when several things share a square.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        EXPECT_NE(end, std::string::npos) << "a line without its end";
        // The expectation above records the failure but does not stop the loop. Without this exit
        // end + 1 would wrap round to 0 and the scan would start over for ever.
        if (end == std::string::npos) {
            break;
        }
        // Two line ends in a row give an empty string, which keeps row numbers right for blank
        // rows. The last line end adds no extra row: "a\n\nb\n" gives three lines.
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Rows are written without trailing blanks, so a column past the end of its row reads as a blank.
// The row itself must exist; callers check the number of lines first.
char At(const std::vector<std::string>& lines, int x, int y) {
    const std::string& line = lines[y];
    return x < static_cast<int>(line.size()) ? line[x] : ' ';
}

// The map with the room list, seen squares only and monsters. No r appears, since the ten rats
// stand in rooms the start can't see. Of the corridor past the doorway at column 32, just two
// squares show.
const char* const Seed_42_All = "\n"
                                "\n"
                                "\n"
                                "\n"
                                "                           ###+##\n"
                                "                           #....#\n"
                                "                           #....#\n"
                                "                           #@...#\n"
                                "                           #....'..\n"
                                "                           #....#\n"
                                "                           #....#\n"
                                "                           ###+##\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "\n"
                                "56 12 7 6\n"
                                "43 7 4 5\n"
                                "28 5 4 6\n"
                                "5 8 12 3\n"
                                "10 16 9 3\n"
                                "66 8 9 6\n"
                                "18 2 5 3\n"
                                "22 15 10 3\n";

// The same level with nothing hidden. Five rats stand in the first listed room and five in the
// fifth; the start is in the third, "28 5 4 6", which has none.
const char* const Seed_42_Rooms_And_Monsters =
    "\n"
    "                 #######\n"
    "                 #.....#\n"
    "                 #.....=.......\n"
    "                 #.....#   ###+##\n"
    "                 ###+###   #....#\n"
    "                    .      #....#         ######\n"
    "    ##############  .      #@...#         #....#                 ###########\n"
    "    #............#  .      #....'.........+....#                 #.........#\n"
    "    #............#  .      #....#         #....#                 #.........#\n"
    "    #............#  .      #....#         #....#                 #.........#\n"
    "    #######+######  .      ###+##         #....#       ######### #....>....#\n"
    "           .        .         .           ###+##       #..r..r.# #.........#\n"
    "           .        .         .              .         #..r....# #.........#\n"
    "           .        .#########+##            .         #...r.r.# #####+#####\n"
    "         ##+########.#..........#            ..........+.......'.......\n"
    "         #.......r.'.+..........#                      #.......#\n"
    "         #......r..# #..........#                      #.......#\n"
    "         #rr......r# ############                      #########\n"
    "         ###########\n"
    "\n"
    "56 12 7 6\n"
    "43 7 4 5\n"
    "28 5 4 6\n"
    "5 8 12 3\n"
    "10 16 9 3\n"
    "66 8 9 6\n"
    "18 2 5 3\n"
    "22 15 10 3\n";

TEST(Skerrin, SeedFortyTwoDrawsItsMap) {
    // The options are, in order, the seed, the room list, seen squares only, and monsters.
    EXPECT_EQ(Map_Text({42, true, true, true}), Seed_42_All);
    EXPECT_EQ(Map_Text({42, true, false, true}), Seed_42_Rooms_And_Monsters);
    // Without monsters or rooms: the same squares, no r, no list.
    std::string plain = Seed_42_Rooms_And_Monsters;
    // The list starts at its first room, so cutting from there to the end leaves the 21 map rows
    // with their line ends.
    plain.erase(plain.find("56 12 7 6\n"));
    std::vector<std::string> lines = Lines(plain);
    for (std::string& line : lines) {
        // A rat stands on plain floor, so putting '.' for r gives back the square beneath it.
        std::replace(line.begin(), line.end(), 'r', '.');
    }
    std::string expected;
    for (const std::string& line : lines) {
        expected += line + '\n';
    }
    EXPECT_EQ(Map_Text({42, false, false, false}), expected);
}

TEST(Skerrin, ShowsTheLevelForSeedFortyTwo) {
    // For people to look at: the map with every option, as the program prints it.
    std::fputs(Map_Text({42, true, true, true}).c_str(), stdout);
    std::fputs(Map_Text({42, true, false, true}).c_str(), stdout);
}

TEST(Skerrin, EveryMapKeepsItsShape) {
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Vorn::Grotten::Dice::Generator dice;
        Vorn::Grotten::Dice::Reset(dice, seed);
        Levels::Level level;
        Levels::Generation::Generate(level, dice);
        Monsters::Monster_Vectors::Vector monsters;
        // The rats' draws follow the level's from the same generator. With a fresh generator here,
        // the number of rats could differ from the number on the map.
        Monsters::Place_Monsters(level, monsters, dice);
        Vision::Seen_Map seen{};
        Vision::Compute_Seen(level, level.Start.X, level.Start.Y, Vision_Radius, seen);

        // One map shows everything, the other only seen squares without rats. Comparing them tests
        // both options at once.
        const std::vector<std::string> full = Lines(Map_Text({seed, true, false, true}));
        const std::vector<std::string> hidden = Lines(Map_Text({seed, false, true, false}));
        // These must stop the test on failure, because the loops below index the lines directly.
        ASSERT_EQ(full.size(), 21u + level.Room_Count);
        ASSERT_EQ(hidden.size(), 21u);
        int rats = 0;
        int stairs = 0;
        for (int y = 0; y < 21; ++y) {
            for (const std::vector<std::string>* map : {&full, &hidden}) {
                const std::string& line = (*map)[y];
                EXPECT_LE(line.size(), 80u);
                EXPECT_TRUE(line.empty() || line.back() != ' ') << "row " << y;
            }
            for (int x = 0; x < 80; ++x) {
                const char square = At(full, x, y);
                rats += square == 'r';
                stairs += square == '>';
                // Compares both ways on each square: '@' must be on the start and may be nowhere
                // else.
                EXPECT_EQ(square == '@', (level.Start == Levels::Square{x, y}));
                // Seen only blanks what the start cannot see; the monsters are left out.
                const char expected = !Vision::Is_Seen(seen, x, y) ? ' '
                                      : square == 'r'              ? '.'
                                                                   : square;
                EXPECT_EQ(At(hidden, x, y), expected) << x << "," << y;
            }
        }
        // The start is drawn over a rat, so a rat placed there would be missing from this count.
        EXPECT_EQ(rats, static_cast<int>(monsters.size())); // never on the start or the stairs
        // A rat is drawn over the stairs, so one standing on them would bring this count down to
        // 0.
        EXPECT_EQ(stairs, 1);

        // The start's room is drawn whole, walls included.
        const Levels::Room& start_room =
            Levels::Room_Number(level, Levels::Room_At(level, level.Start.X, level.Start.Y));
        // From one before the floor to one after it: for a room at X 28 with width 4 the columns
        // are 27 to 32, where 27 and 32 are the walls.
        for (int x = start_room.X - 1; x <= start_room.X + start_room.Width; ++x) {
            for (int y = start_room.Y - 1; y <= start_room.Y + start_room.Height; ++y) {
                EXPECT_NE(At(hidden, x, y), ' ') << x << "," << y;
            }
        }

        for (int i = 1; i <= level.Room_Count; ++i) {
            const Levels::Room& room = Levels::Room_Number(level, i);
            std::ostringstream line;
            line << room.X << ' ' << room.Y << ' ' << room.Width << ' ' << room.Height;
            // Rooms count from 1 and the list follows the 21 map rows, so room 1 is at index 21.
            EXPECT_EQ(full[20 + i], line.str());
        }
    }
}

TEST(Skerrin, SeedZeroMakesALevel) {
    const std::vector<std::string> lines = Lines(Map_Text({0, true, false, false}));
    // With 21 map rows, 27 to 30 lines mean six to nine rooms.
    EXPECT_GE(lines.size(), 27u);
    EXPECT_LE(lines.size(), 30u);
}

TEST(Skerrin, EachKindHasItsCharacter) {
    // Floor and corridor share '.', so a kind can't be told from its character alone.
    const std::pair<Square_Kind, char> cases[] = {
        {Square_Kind::ROCK, ' '},     {Square_Kind::WALL, '#'},
        {Square_Kind::FLOOR, '.'},    {Square_Kind::CORRIDOR, '.'},
        {Square_Kind::DOOR, '+'},     {Square_Kind::OPEN_DOOR, '/'},
        {Square_Kind::DOORWAY, '\''}, {Square_Kind::HIDDEN_DOOR, '='},
        {Square_Kind::STAIRS, '>'},
    };
    for (const auto& [kind, glyph] : cases) {
        EXPECT_EQ(Glyph(kind), glyph);
    }
}

TEST(Skerrin, WhatIsDrawnOnASquareGoesByOrder) {
    // Row 1: the start, a rat on the start, a rat on the stairs, an unseen rat, unseen floor.
    Levels::Level level;
    // This room lies away from row 1 and is here only to give the list a line to print.
    level.Rooms[0] = {12, 3, 8, 5};
    level.Room_Count = 1;
    for (int x = 1; x <= 6; ++x) {
        Levels::Set_Kind(level, x, 1, Square_Kind::FLOOR);
    }
    // Replaces the floor set by the loop above, so the second rat below stands on the stairs.
    Levels::Set_Kind(level, 3, 1, Square_Kind::STAIRS);
    // A seen square at the end keeps the row from being trimmed, so the unseen squares 5 and 6
    // show up as blanks inside it.
    Levels::Set_Kind(level, 7, 1, Square_Kind::OPEN_DOOR);
    level.Start = {1, 1};
    const Monsters::Monster_Vectors::Vector monsters{
        {Monsters::Monster_Kind::RAT, {1, 1}, 3, 0, false},
        {Monsters::Monster_Kind::RAT, {3, 1}, 3, 0, false},
        {Monsters::Monster_Kind::RAT, {5, 1}, 3, 0, false}};
    Vision::Seen_Map seen{};
    // Squares 5 and 6 are left unseen: the third rat and bare floor.
    for (int x = 0; x <= 4; ++x) {
        seen[Levels::Index(x, 1)] = true;
    }
    seen[Levels::Index(7, 1)] = true;
    struct Case {
        Options options;
        std::string row;
    };
    // A character's position is its column. In the second row the start hides its rat at 1, while
    // the rat at 3 hides the stairs. In the third the rat at 5 is blank, because being unseen goes
    // before monsters.
    const Case cases[] = {
        {{0, false, false, false}, " @.>.../"},
        {{0, false, false, true}, " @.r.r./"},
        {{0, false, true, true}, " @.r.  /"},
        {{0, true, true, false}, " @.>.  /"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Lines(Draw(level, monsters, seen, c.options));
        ASSERT_EQ(lines.size(), c.options.Rooms ? 22u : 21u);
        EXPECT_EQ(lines[1], c.row);
        // Row 0 is bare rock, so trimming its blanks leaves an empty line.
        EXPECT_EQ(lines[0], "");
        if (c.options.Rooms) {
            EXPECT_EQ(lines[21], "12 3 8 5");
        }
    }
}

} // namespace
