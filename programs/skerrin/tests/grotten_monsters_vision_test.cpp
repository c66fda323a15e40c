// Where the rats go, and what can be seen from a square.
#include "programs/skerrin/grotten_levels_generation.hpp"
#include "programs/skerrin/grotten_monsters.hpp"
#include "programs/skerrin/grotten_vision.hpp"
#include "programs/skerrin/tests/carved_level.hpp"
#include "programs/skerrin/tests/scripted_dice.hpp"

#include "library/kernel/errors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace Vorn::Grotten::Levels;
using namespace Vorn::Grotten::Monsters;
using namespace Vorn::Grotten::Vision;
using Vorn::Grotten::Tests::Carved;
using Vorn::Grotten::Tests::Scripted_Dice;

// Checks where Place_Monsters puts rats and which squares Compute_Seen marks as seen. The
// placement tests first script the dice to fix the exact squares, then run seeded generators over
// made levels to check the general rules. The vision tests build a level by hand or from a seed,
// compute a seen map from one origin and read it back through Is_Seen. Filled gives them a level
// of a single kind with no rooms added, so that walls and doors set afterwards are what blocks the
// view.
Level Filled(Square_Kind kind) {
    Level level;
    level.Squares.fill(kind);
    return level;
}

TEST(Grotten_Monsters, RatsAreNamedAndShown) {
    EXPECT_EQ(Name(Monster_Kind::RAT), "rat");
    EXPECT_EQ(Glyph(Monster_Kind::RAT), 'r');
    EXPECT_EQ(Verb(Monster_Kind::RAT), "bites");
    // Numbers are printed with a blank of their own, so two spaces follow the arrow before 3 and
    // 14, while RAT and FALSE have just one.
    EXPECT_EQ(Image(Monster{Monster_Kind::RAT, {3, 14}, 3, 0, false}),
              "(KIND => RAT, PLACE => (X =>  3, Y =>  14), HIT_POINTS =>  3, ENERGY =>  0, "
              "AWAKE => FALSE)");
}

TEST(Grotten_Monsters, MonsterAtGivesTheFirstOnTheSquare) {
    Monster_Vectors::Vector monsters{{Monster_Kind::RAT, {1, 1}, 3, 0, false},
                                     {Monster_Kind::RAT, {2, 1}, 3, 0, false},
                                     {Monster_Kind::RAT, {2, 1}, 1, 0, true}};
    // Results are positions counted from 1, which leaves 0 free to mean that no monster stands
    // there.
    EXPECT_EQ(Monster_At(monsters, 1, 1), 1);
    // The second and third rats share (2, 1); the earlier one wins, so the answer is 2 and not 3.
    EXPECT_EQ(Monster_At(monsters, 2, 1), 2);
    // (1, 2) is (2, 1) with its coordinates swapped, so a mix-up of X and Y would find a rat here.
    EXPECT_EQ(Monster_At(monsters, 1, 2), 0);
    EXPECT_EQ(Monster_At({}, 1, 1), 0);
}

TEST(Grotten_Monsters, PlacementDrawsInItsFixedOrder) {
    Level level = Carved({{5, 5, 4, 3}, {20, 5, 4, 3}, {40, 5, 4, 3}, {60, 5, 4, 3}});
    // The start stands in room 1, which takes that room out of the draw and leaves rooms 2, 3 and
    // 4 as candidates.
    level.Start = {5, 5};
    level.Stairs = {60, 5};
    // The stairs sit on the corner of room 4, the square that offsets 0, 0 give, so the script can
    // force a redraw there.
    Set_Kind(level, 60, 5, Square_Kind::STAIRS);
    // A square takes two outputs, an offset across and an offset down from the room's corner: 3, 2
    // in room 2 gives (20 + 3, 5 + 2) = (23, 7). A rat count is 3 plus its output, so 0 gives
    // three rats and 2 gives five. The order of the draws is part of what is tested: swapping two
    // of them would move the rats.
    Scripted_Dice dice({0, 0,       // candidate 1 of rooms 2, 3, 4: room 2; 3 rats
                        0, 0,       // (20, 5)
                        0, 0, 1, 0, // (20, 5) again is taken: drawn again, (21, 5)
                        3, 2,       // (23, 7)
                        0, 2,       // room 4 took room 2's place: candidate 1; 5 rats
                        0, 0, 1, 0, // the stairs: drawn again, (61, 5)
                        2, 0, 3, 0, 0, 1, 1, 1});
    // The vector starts with a rat that is missing from the expected list, so the test passes only
    // if placement empties the vector first.
    Monster_Vectors::Vector monsters{{Monster_Kind::RAT, {0, 0}, 9, 9, true}};
    Place_Monsters(level, monsters, dice);
    // These dice have no repeat value, so one draw too many throws, and this line catches one too
    // few. Together they fix the exact number of draws.
    EXPECT_TRUE(dice.Used_Up());
    const std::vector<Square> expected{{20, 5}, {21, 5}, {23, 7}, {61, 5},
                                       {62, 5}, {63, 5}, {60, 6}, {61, 6}};
    // The sizes must agree before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(monsters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(monsters[i], (Monster{Monster_Kind::RAT, expected[i], 3, 0, false})) << i;
    }
}

TEST(Grotten_Monsters, TwoRoomsAwayFromTheStartGetThreeToFiveRatsEach) {
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Vorn::Grotten::Dice::Generator dice;
        // The generator is seeded once and then serves both the level and the rats, so each seed
        // names one complete case that a failure can be traced back to.
        Vorn::Grotten::Dice::Reset(dice, seed);
        Level level;
        Vorn::Grotten::Levels::Generation::Generate(level, dice);
        Monster_Vectors::Vector monsters;
        Place_Monsters(level, monsters, dice);

        std::map<int, int> per_room;
        std::set<std::pair<int, int>> squares;
        for (const Monster& m : monsters) {
            // Stairs and doorways are kinds of their own, so asking for FLOOR also keeps rats off
            // them.
            EXPECT_EQ(Kind_At(level, m.PLACE.X, m.PLACE.Y), Square_Kind::FLOOR);
            // The second part of insert's result is false when the pair was already in the set,
            // which means two rats on one square.
            EXPECT_TRUE(squares.insert({m.PLACE.X, m.PLACE.Y}).second) << "two on one square";
            EXPECT_EQ(m.HIT_POINTS, 3);
            EXPECT_EQ(m.ENERGY, 0);
            EXPECT_FALSE(m.AWAKE);
            ++per_room[Room_At(level, m.PLACE.X, m.PLACE.Y)];
        }
        // A room enters the map only when a rat is counted in it, so the size is the number of
        // rooms that hold rats.
        EXPECT_EQ(per_room.size(), 2u);
        EXPECT_EQ(per_room.count(Room_At(level, level.Start.X, level.Start.Y)), 0u);
        // Rooms are numbered from 1, so an entry under 0 would be a rat standing outside the
        // rooms.
        EXPECT_EQ(per_room.count(0), 0u);
        for (const auto& [room, count] : per_room) {
            EXPECT_TRUE(count >= 3 && count <= 5) << "room " << room << ": " << count;
        }
    }
}

TEST(Grotten_Monsters, ARoomWithNoFloorLeftIsAnErrorNotAHang) {
    Level level = Carved({{5, 5, 4, 3}, {20, 5, 4, 3}});
    level.Start = {5, 5};
    // Turns the twelve floor squares of room 2, columns 20 to 23 by rows 5 to 7, into corridor.
    // The start is in room 1, so room 2 is the sole candidate and has nowhere to put a rat.
    for (int x = 20; x < 24; ++x) {
        for (int y = 5; y < 8; ++y) {
            Set_Kind(level, x, y, Square_Kind::CORRIDOR);
        }
    }
    // With an empty list and a repeat value the dice give 0 without end. They can't stop a redraw
    // loop by running out, so the exception has to come from Place_Monsters itself.
    Scripted_Dice dice({}, 0);
    Monster_Vectors::Vector monsters;
    EXPECT_THROW(Place_Monsters(level, monsters, dice), Vorn::Program_Error);
}

// Turns a seen map into a set of squares by asking about the whole grid. Comparing sets catches
// squares seen by mistake as well as squares missed, and a failure prints the coordinates.
std::set<std::pair<int, int>> Seen_Squares(const Seen_Map& seen) {
    std::set<std::pair<int, int>> squares;
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            if (Is_Seen(seen, x, y)) {
                squares.insert({x, y});
            }
        }
    }
    return squares;
}

TEST(Grotten_Vision, InTheOpenTheRadiusMarksADisc) {
    // Corridor doesn't block the view and no room is added, so the radius and the edges of the
    // grid are the only limits left.
    const Level level = Filled(Square_Kind::CORRIDOR);
    struct Case {
        int x, y;
    };
    // With radius 1 the limit is 2, so the diagonal neighbours (1 + 1) lie exactly on it and must
    // be seen. Such exact hits tell a limit that is included from one that is not.
    for (const int r : {1, 4, 6}) {
        // One origin lies well inside, two lie in opposite corners, and (3, 18) is near two edges:
        // with radius 4 its disc would reach column -1 and row 22, so it is clipped on both sides.
        for (const Case origin : {Case{40, 10}, Case{0, 0}, Case{79, 20}, Case{3, 18}}) {
            SCOPED_TRACE(testing::Message() << origin.x << "," << origin.y << " radius " << r);
            Seen_Map seen;
            Compute_Seen(level, origin.x, origin.y, r, seen);
            std::set<std::pair<int, int>> disc;
            for (int dx = -r; dx <= r; ++dx) {
                for (int dy = -r; dy <= r; ++dy) {
                    // r * r + r is the sum of two squares for radius 1 (2) and 4 (20), not for 6.
                    if (dx * dx + dy * dy <= r * r + r && On_Grid(origin.x + dx, origin.y + dy)) {
                        disc.insert({origin.x + dx, origin.y + dy});
                    }
                }
            }
            EXPECT_EQ(Seen_Squares(seen), disc);
        }
    }
    Seen_Map seen;
    Compute_Seen(level, 40, 10, 6, seen);
    EXPECT_TRUE(Is_Seen(seen, 46, 12));  // 36 + 4 <= 42
    EXPECT_FALSE(Is_Seen(seen, 46, 13)); // 36 + 9 > 42
    EXPECT_TRUE(Is_Seen(seen, 34, 8));
    // Straight down the distance is 7, and 49 > 42.
    EXPECT_FALSE(Is_Seen(seen, 40, 17));
}

TEST(Grotten_Vision, APillarCastsAShadow) {
    Level level = Filled(Square_Kind::CORRIDOR);
    Set_Kind(level, 42, 10, Square_Kind::WALL);
    Seen_Map seen;
    Compute_Seen(level, 40, 10, 6, seen);
    EXPECT_TRUE(Is_Seen(seen, 42, 10)); // an opaque square is seen itself
    // The shadow widens with distance: rows 9 and 11 are hidden at column 46 but still seen at
    // column 45. (46, 9) is within the radius, since 36 + 1 <= 42, so it is the pillar that hides
    // it.
    for (const auto& [x, y] : {std::pair{43, 10}, {44, 10}, {46, 10}, {46, 9}, {46, 11}}) {
        EXPECT_FALSE(Is_Seen(seen, x, y)) << x << "," << y;
    }
    // (38, 10) is on the far side of the viewer from the pillar, where no shadow may fall.
    for (const auto& [x, y] : {std::pair{45, 9}, {45, 11}, {43, 9}, {38, 10}}) {
        EXPECT_TRUE(Is_Seen(seen, x, y)) << x << "," << y;
    }
}

// Walls drawn in a 15 by 15 window around the viewer at (40, 10), on open corridor, and beside
// them what it sees: ' ' unseen, '@' the viewer, '#' a seen wall, '.' a seen corridor square.
using Window = std::array<const char*, 15>;

// clang-format off
const Window Windows[] = {
    // A pillar beside the line of sight, and a diagonal pair.
    {
        "...............|               ",
        "...............|     .....     ",
        "...............|   .........   ",
        "...............|  ...........  ",
        "...............|  ..........   ",
        "...............| ..........    ",
        ".........#.....| ........#.... ",
        ".......@.......| ......@...... ",
        "...............| ............. ",
        "...............| ............. ",
        "...#...........|  .#.........  ",
        "....#..........|  ..#........  ",
        "...............|   .........   ",
        "...............|     .....     ",
        "...............|               ",
    },
    // A wall above, a short wall beside, a pair below.
    {
        "...............|               ",
        "...............|        ..     ",
        "...............|        ...    ",
        "..........#....|        ..# .  ",
        "...#####..#....|  .#####..#..  ",
        "...............| ............. ",
        "...............| ............. ",
        ".......@...#...| ......@...#   ",
        "...........#...| ..........#   ",
        ".....#.........| ....#........ ",
        "...............|  .. ........  ",
        ".......##......|    ...##....  ",
        "...............|    ...  ...   ",
        "...............|     ..  .     ",
        "...............|               ",
    },
    // Scattered walls.
    {
        "......#....#...|               ",
        ".#......#.##...|         .     ",
        "..............#|   ..   ...    ",
        "#..#........#.#|  .#..  ...    ",
        "..#...##.......|   ...# ..     ",
        "...#...#.#.....|    ...#.#     ",
        "....##...#.....|     #...#     ",
        "...#.#.@.#....#|     #.@.#     ",
        ".#............#|  ...........  ",
        "......#........| .....#....... ",
        "...........#...|  .........#.  ",
        "...............|  ... .......  ",
        "...............|   .  ......   ",
        "..#......#..##.|      ...#     ",
        "..#......#...#.|               ",
    },
    // More scattered walls.
    {
        ".#.#.........#.|               ",
        "......##..#....|     .# ..     ",
        "...............|   .... ..     ",
        ".#.....#.......|  ..... ..     ",
        ".......#.......|  .....#.      ",
        "...#.....#.....| ..#.....  ... ",
        "........#......| .......#....  ",
        "#......@.#....#| ......@.#     ",
        "....#.....#..#.| ...#.....#    ",
        "...##.##...#...|    #.##...#   ",
        "...#...........|   #..  .....  ",
        ".#......#.##...|  ...   #.##.  ",
        "...#.#....#...#|   #     .#    ",
        ".......#.......|         .     ",
        "...##.#...#....|               ",
    },
};
// clang-format on

TEST(Grotten_Vision, WallsCastTheirShadows) {
    // The window reaches seven squares each way from the viewer, one more than the radius, so its
    // blank border also checks that nothing past the radius is seen.
    for (const Window& window : Windows) {
        Level level = Filled(Square_Kind::CORRIDOR);
        for (int j = 0; j < 15; ++j) {
            for (int i = 0; i < 15; ++i) {
                // Only '#' changes the level, so the '@' in the left half stays corridor. Column i
                // is x = 33 + i and row j is y = 3 + j, which puts the viewer at column 7 of row
                // 7.
                if (window[j][i] == '#') {
                    Set_Kind(level, 33 + i, 3 + j, Square_Kind::WALL);
                }
            }
        }
        Seen_Map seen;
        Compute_Seen(level, 40, 10, 6, seen);
        for (int j = 0; j < 15; ++j) {
            std::string row;
            for (int i = 0; i < 15; ++i) {
                const int x = 33 + i;
                const int y = 3 + j;
                // Being unseen is tested first, so that a wall in shadow comes out blank and not
                // as '#'.
                row += !Is_Seen(seen, x, y)                        ? ' '
                       : x == 40 && y == 10                        ? '@'
                       : Kind_At(level, x, y) == Square_Kind::WALL ? '#'
                                                                   : '.';
            }
            // Skips the 15 characters of the drawing and the '|' after them, which leaves the
            // expected view.
            EXPECT_EQ(row, std::string(window[j] + 16)) << "row " << 3 + j;
        }
    }
}

TEST(Grotten_Vision, ClosedDoorsHideWhatIsBehindThemOpenOnesDoNot) {
    struct Case {
        Square_Kind door;
        bool see_through;
    };
    const Case cases[] = {{Square_Kind::DOOR, false},
                          {Square_Kind::HIDDEN_DOOR, false},
                          {Square_Kind::OPEN_DOOR, true},
                          {Square_Kind::DOORWAY, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.door));
        Level level; // rock, with a corridor along row 10
        for (int x = 40; x <= 50; ++x) {
            Set_Kind(level, x, 10, Square_Kind::CORRIDOR);
        }
        // The door replaces a corridor square three steps from the viewer. It stands outside any
        // room, so the rule that shows a whole room plays no part here.
        Set_Kind(level, 43, 10, c.door);
        Seen_Map seen;
        Compute_Seen(level, 40, 10, 6, seen);
        // A closed door hides what lies behind it but is itself seen, as a wall is.
        EXPECT_TRUE(Is_Seen(seen, 43, 10));
        EXPECT_TRUE(Is_Seen(seen, 41, 11)); // rock beside the corridor is seen
        for (int x = 44; x <= 46; ++x) {
            // Column 46 is six steps away and 36 <= 42, so these three squares are within the
            // radius and the door alone decides.
            EXPECT_EQ(Is_Seen(seen, x, 10), c.see_through) << x;
        }
        // Seven steps give 49 > 42, so this square stays unseen even through an open door.
        EXPECT_FALSE(Is_Seen(seen, 47, 10)); // past the radius
    }
}

TEST(Grotten_Vision, FromInsideARoomTheWholeRoomIsSeen) {
    Level level = Carved({{10, 5, 12, 3}, {40, 5, 4, 3}}); // floor 10 .. 21 by 5 .. 7
    Set_Kind(level, 22, 6, Square_Kind::DOORWAY);
    Set_Kind(level, 23, 6, Square_Kind::CORRIDOR);
    // Even radius 0 must show the whole room: inside a room the radius does not limit what is seen
    // of that room.
    for (const int radius : {0, 1, 6}) {
        SCOPED_TRACE(radius);
        Seen_Map seen;
        Compute_Seen(level, 10, 5, radius, seen);
        // The ranges go one square past the floor on each side, so they take in the walls and the
        // doorway at (22, 6). The viewer is in the opposite corner, twelve columns from column 22,
        // far beyond the largest radius tried.
        for (int x = 9; x <= 22; ++x) {
            for (int y = 4; y <= 8; ++y) {
                EXPECT_TRUE(Is_Seen(seen, x, y)) << x << "," << y;
            }
        }
        EXPECT_FALSE(Is_Seen(seen, 23, 6)); // beyond the doorway, out of reach
        EXPECT_FALSE(Is_Seen(seen, 40, 5));
    }
    Seen_Map seen;
    Compute_Seen(level, 30, 15, 0, seen); // outside every room: only the origin
    EXPECT_EQ(Seen_Squares(seen), (std::set<std::pair<int, int>>{{30, 15}}));
    // Columns run from 0 to 79, so 80 is the first one off the grid. Such an origin is refused
    // with an exception.
    EXPECT_THROW(Compute_Seen(level, 80, 0, 6, seen), Vorn::Range_Error);
}

TEST(Grotten_Vision, AHugeRadiusSeesWhatAWideOneDoes) {
    Vorn::Grotten::Dice::Generator dice;
    Vorn::Grotten::Dice::Reset(dice, 7);
    Level level;
    Vorn::Grotten::Levels::Generation::Generate(level, dice);
    Seen_Map wide;
    Seen_Map huge;
    // The farthest two squares of the grid are 79 columns and 20 rows apart, and 6241 + 400 = 6641
    // is below 85 * 85 + 85 = 7310, so 85 already covers the whole grid.
    Compute_Seen(level, level.Start.X, level.Start.Y, 85, wide);
    // The square of this radius is 4 * 10^18, which fits in a signed 64-bit number but not in a
    // 32-bit one. A limit that overflowed would make the two maps differ.
    Compute_Seen(level, level.Start.X, level.Start.Y, 2'000'000'000, huge);
    EXPECT_EQ(wide, huge);
}

} // namespace
