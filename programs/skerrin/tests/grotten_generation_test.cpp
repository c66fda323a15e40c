// The level generator: the rules every level keeps, the exact draws it makes, how corridors find
// their way, and its one failure.
#include "programs/skerrin/grotten_levels_generation.hpp"
#include "programs/skerrin/tests/carved_level.hpp"
#include "programs/skerrin/tests/scripted_dice.hpp"

#include "library/kernel/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using namespace Vorn::Grotten::Levels;
using namespace Vorn::Grotten::Levels::Generation;
using Vorn::Grotten::Dice::Generator;
using Vorn::Grotten::Tests::Carved;
using Vorn::Grotten::Tests::Counting_Dice;
using Vorn::Grotten::Tests::Scripted_Dice;

bool Is_Door(Square_Kind kind) {
    return kind == Square_Kind::DOOR || kind == Square_Kind::DOORWAY ||
           kind == Square_Kind::HIDDEN_DOOR;
}

// Steps from the square to every square it reaches over walkable squares; -1 where it does not.
std::vector<int> Distances(const Level& level, Square from) {
    std::vector<int> distance(Square_Count, -1);
    std::vector<Square> queue{from};
    distance[Index(from.X, from.Y)] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Square at = queue[head];
        const Square next[] = {
            {at.X + 1, at.Y}, {at.X - 1, at.Y}, {at.X, at.Y + 1}, {at.X, at.Y - 1}};
        for (const Square n : next) {
            if (On_Grid(n.X, n.Y) && distance[Index(n.X, n.Y)] < 0 &&
                Walkable(Kind_At(level, n.X, n.Y))) {
                distance[Index(n.X, n.Y)] = distance[Index(at.X, at.Y)] + 1;
                queue.push_back(n);
            }
        }
    }
    return distance;
}

struct Door_Counts {
    int closed = 0, doorway = 0, hidden = 0;
};

// Every rule a finished level keeps.
void Check_Level(const Level& level, Door_Counts& doors) {
    ASSERT_GE(level.Room_Count, 6);
    ASSERT_LE(level.Room_Count, 9);
    for (int i = 1; i <= level.Room_Count; ++i) {
        const Room& r = Room_Number(level, i);
        EXPECT_TRUE(r.Width >= 4 && r.Width <= 12 && r.Height >= 3 && r.Height <= 7);
        EXPECT_TRUE(r.X >= 2 && r.X + r.Width - 1 <= 77 && r.Y >= 2 && r.Y + r.Height - 1 <= 18);
        for (int j = i + 1; j <= level.Room_Count; ++j) {
            const Room& q = Room_Number(level, j);
            // Rings apart by at least one square of rock, across or down.
            const bool apart_across = r.X + r.Width + 1 < q.X - 1 || q.X + q.Width + 1 < r.X - 1;
            const bool apart_down = r.Y + r.Height + 1 < q.Y - 1 || q.Y + q.Height + 1 < r.Y - 1;
            EXPECT_TRUE(apart_across || apart_down) << "rooms " << i << " and " << j;
        }
    }

    int stairs = 0;
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            const Square_Kind kind = Kind_At(level, x, y);
            stairs += kind == Square_Kind::STAIRS;
            const int number = Room_At(level, x, y);
            if (number == 0) {
                EXPECT_TRUE(kind == Square_Kind::ROCK || kind == Square_Kind::CORRIDOR);
                if (kind == Square_Kind::CORRIDOR) {
                    EXPECT_TRUE(x >= 1 && x <= 78 && y >= 1 && y <= 19) << x << "," << y;
                }
                continue;
            }
            const Room& room = Room_Number(level, number);
            if (Contains(room, x, y)) {
                EXPECT_TRUE(kind == Square_Kind::FLOOR || kind == Square_Kind::STAIRS);
                continue;
            }
            if (!Is_Door(kind)) {
                EXPECT_EQ(kind, Square_Kind::WALL) << x << "," << y;
                continue;
            }
            doors.closed += kind == Square_Kind::DOOR;
            doors.doorway += kind == Square_Kind::DOORWAY;
            doors.hidden += kind == Square_Kind::HIDDEN_DOOR;
            // A door lies in a side of the ring, floor on one side and corridor on the other, and
            // has no door beside it along the wall.
            const bool upright = x == room.X - 1 || x == room.X + room.Width;
            const bool level_row = y == room.Y - 1 || y == room.Y + room.Height;
            ASSERT_NE(upright, level_row) << "door in a corner at " << x << "," << y;
            const int ax = upright ? 0 : 1;
            const int ay = upright ? 1 : 0;
            EXPECT_FALSE(Is_Door(Kind_At(level, x - ax, y - ay)) ||
                         Is_Door(Kind_At(level, x + ax, y + ay)))
                << "doors side by side at " << x << "," << y;
            const Square in = upright ? Square{x == room.X - 1 ? x + 1 : x - 1, y}
                                      : Square{x, y == room.Y - 1 ? y + 1 : y - 1};
            const Square out{2 * x - in.X, 2 * y - in.Y};
            EXPECT_TRUE(Contains(room, in.X, in.Y));
            EXPECT_EQ(Kind_At(level, out.X, out.Y), Square_Kind::CORRIDOR) << x << "," << y;
        }
    }
    EXPECT_EQ(stairs, 1);
    EXPECT_EQ(Kind_At(level, level.Stairs.X, level.Stairs.Y), Square_Kind::STAIRS);
    EXPECT_EQ(Kind_At(level, level.Start.X, level.Start.Y), Square_Kind::FLOOR);
    const int start_room = Room_At(level, level.Start.X, level.Start.Y);
    const int stairs_room = Room_At(level, level.Stairs.X, level.Stairs.Y);
    ASSERT_NE(start_room, 0);
    EXPECT_TRUE(Contains(Room_Number(level, start_room), level.Start.X, level.Start.Y));
    EXPECT_TRUE(Contains(Room_Number(level, stairs_room), level.Stairs.X, level.Stairs.Y));
    EXPECT_NE(stairs_room, start_room);

    const std::vector<int> distance = Distances(level, level.Start);
    for (int i = 0; i < Square_Count; ++i) {
        EXPECT_FALSE(Walkable(level.Squares[i]) && distance[i] < 0)
            << "unreachable " << i / Height << "," << i % Height;
    }
    // The stairs are in the first of the rooms whose centres are farthest from the start.
    int farthest = 0;
    for (int i = 1; i <= level.Room_Count; ++i) {
        const Square c = Centre(Room_Number(level, i));
        if (i != start_room &&
            (farthest == 0 ||
             distance[Index(c.X, c.Y)] > distance[Index(Centre(Room_Number(level, farthest)).X,
                                                        Centre(Room_Number(level, farthest)).Y)])) {
            farthest = i;
        }
    }
    EXPECT_EQ(stairs_room, farthest);
}

TEST(Grotten_Generation, EveryLevelKeepsTheRules) {
    Door_Counts doors;
    for (std::uint32_t seed = 0; seed < 1000; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Generator dice;
        Vorn::Grotten::Dice::Reset(dice, seed);
        Level level;
        Generate(level, dice);
        Check_Level(level, doors);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
    // The door draw is 70, 20 and 10 in a hundred.
    const double all = doors.closed + doors.doorway + doors.hidden;
    EXPECT_NEAR(doors.closed / all, 0.70, 0.03);
    EXPECT_NEAR(doors.doorway / all, 0.20, 0.03);
    EXPECT_NEAR(doors.hidden / all, 0.10, 0.03);
}

TEST(Grotten_Generation, SeedFortyTwoGivesItsLevel) {
    Generator dice;
    Vorn::Grotten::Dice::Reset(dice, 42);
    Level level;
    Generate(level, dice);
    const std::vector<Room> expected{{56, 12, 7, 6}, {43, 7, 4, 5}, {28, 5, 4, 6}, {5, 8, 12, 3},
                                     {10, 16, 9, 3}, {66, 8, 9, 6}, {18, 2, 5, 3}, {22, 15, 10, 3}};
    ASSERT_EQ(level.Room_Count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(level.Rooms[i], expected[i]) << "room " << i + 1;
    }
    EXPECT_EQ(level.Start, (Square{28, 7}));
    EXPECT_EQ(level.Stairs, (Square{70, 11}));

    Generator again;
    Vorn::Grotten::Dice::Reset(again, 42);
    Level second;
    Generate(second, again);
    EXPECT_EQ(second.Squares, level.Squares);
    EXPECT_EQ(dice.Next(), again.Next());
}

TEST(Grotten_Generation, ARefusedAttemptLeavesTheDiceWhereTheyAre) {
    // Seed 2747's first attempt places only 5 rooms in its 100 placement attempts: 1 + 400 draws.
    Counting_Dice dice;
    Vorn::Grotten::Dice::Reset(dice, 2747);
    Level level;
    EXPECT_FALSE(Try_Level(level, dice));
    EXPECT_EQ(level.Room_Count, 5);
    EXPECT_EQ(dice.Drawn(), 401u);
    ASSERT_TRUE(Try_Level(level, dice));

    Generator fresh;
    Vorn::Grotten::Dice::Reset(fresh, 2747);
    Level generated;
    Generate(generated, fresh);
    EXPECT_EQ(generated.Squares, level.Squares);
    EXPECT_EQ(generated.Rooms, level.Rooms);
    EXPECT_EQ(generated.Start, (Square{33, 13}));
    EXPECT_EQ(generated.Stairs, (Square{73, 6}));
}

TEST(Grotten_Generation, WhenEveryAttemptFailsNoLevelIsMade) {
    // Always the same output: every placement draws the same room, so each attempt has 1 room.
    Scripted_Dice dice({}, 0);
    Level level;
    level.Room_Count = 3;
    level.Squares[5] = Square_Kind::STAIRS;
    try {
        Generate(level, dice);
        FAIL() << "a level was made";
    } catch (const Vorn::Program_Error& error) {
        EXPECT_STREQ(error.what(), "grotten: no level that meets the rules");
    }
    EXPECT_EQ(dice.Drawn(), 100u * 401u);
    EXPECT_EQ(level.Room_Count, 3);
    EXPECT_EQ(level.Squares[5], Square_Kind::STAIRS);
}

// The squares an L-shaped corridor from (7, 6) in room a to (42, 13) in room b carves.
struct L_Expectation {
    Square door_a, door_b;
    std::vector<Square> corridor;
};

L_Expectation Across_Then_Down() {
    L_Expectation e{{9, 6}, {42, 11}, {}};
    for (int x = 10; x <= 42; ++x)
        e.corridor.push_back({x, 6});
    for (int y = 7; y <= 10; ++y)
        e.corridor.push_back({42, y});
    return e;
}

L_Expectation Down_Then_Across() {
    L_Expectation e{{7, 8}, {39, 13}, {}};
    for (int y = 9; y <= 13; ++y)
        e.corridor.push_back({7, y});
    for (int x = 8; x <= 38; ++x)
        e.corridor.push_back({x, 13});
    return e;
}

void Expect_Carved(const Level& before, const Level& after, const L_Expectation& e) {
    Level expected = before;
    for (const Square s : e.corridor)
        Set_Kind(expected, s.X, s.Y, Square_Kind::CORRIDOR);
    Set_Kind(expected, e.door_a.X, e.door_a.Y, Square_Kind::DOOR);    // door draw 1
    Set_Kind(expected, e.door_b.X, e.door_b.Y, Square_Kind::DOORWAY); // door draw 71
    EXPECT_EQ(after.Squares, expected.Squares);
}

const Room A{5, 5, 4, 3};
const Room B{40, 12, 4, 3};
const Room Over_First_Corner{40, 4, 5, 3};
const Room Over_Second_Corner{5, 12, 5, 3};

TEST(Grotten_Generation, CorridorsAreLShapedWhenTheyFit) {
    struct Case {
        std::uint32_t orientation;
        L_Expectation expected;
    };
    const Case cases[] = {{0, Across_Then_Down()}, {1, Down_Then_Across()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const Level before = Carved({A, B});
        Level level = before;
        Scripted_Dice dice({c.orientation, 0, 70});
        ASSERT_TRUE(Connect_Rooms(level, dice, 1, 2));
        EXPECT_TRUE(dice.Used_Up());
        Expect_Carved(before, level, c.expected);
    }
}

TEST(Grotten_Generation, ABlockedCornerTurnsTheOtherWay) {
    const Level before = Carved({A, B, Over_First_Corner});
    Level level = before;
    Scripted_Dice dice({0, 0, 70});
    ASSERT_TRUE(Connect_Rooms(level, dice, 1, 2));
    EXPECT_TRUE(dice.Used_Up());
    Expect_Carved(before, level, Down_Then_Across());
}

TEST(Grotten_Generation, WhenBothCornersAreBlockedTheCorridorIsSearched) {
    const Level before = Carved({A, B, Over_First_Corner, Over_Second_Corner});
    Level level = before;
    Scripted_Dice dice({0, 0, 0});
    ASSERT_TRUE(Connect_Rooms(level, dice, 1, 2));
    EXPECT_TRUE(dice.Used_Up()); // the orientation and two doors
    // The first shortest way found: out of a's right wall one row down, and into b from above.
    EXPECT_EQ(Kind_At(level, 9, 7), Square_Kind::DOOR);
    EXPECT_EQ(Kind_At(level, 40, 11), Square_Kind::DOOR);
    int corridor = 0;
    for (int i = 0; i < Square_Count; ++i) {
        if (level.Squares[i] != before.Squares[i]) {
            const int x = i / Height;
            const int y = i % Height;
            EXPECT_EQ(Room_At(level, x, y) == 0, level.Squares[i] == Square_Kind::CORRIDOR);
            EXPECT_NE(Room_At(level, x, y), 3);
            EXPECT_NE(Room_At(level, x, y), 4);
            corridor += level.Squares[i] == Square_Kind::CORRIDOR;
        }
    }
    EXPECT_EQ(corridor, 34);
    EXPECT_GE(Distances(level, Centre(A))[Index(Centre(B).X, Centre(B).Y)], 0);
}

TEST(Grotten_Generation, TheSearchTriesRightLeftDownUp) {
    // One-square rooms on either side of a wide room: both ways round are equally short, so the
    // order of the search's directions decides which one is dug.
    struct Case {
        Room a, b, between;
        Square door_a, door_b, passed;
        int corridor;
    };
    const Case cases[] = {
        {{31, 3, 1, 1}, {31, 16, 1, 1}, {26, 7, 11, 5}, {32, 3}, {31, 15}, {38, 9}, 24},
        {{5, 10, 1, 1}, {60, 10, 1, 1}, {20, 5, 30, 11}, {6, 10}, {60, 11}, {40, 17}, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.a.X << "," << c.a.Y);
        const Level before = Carved({c.a, c.b, c.between});
        Level level = before;
        Scripted_Dice dice({0, 0, 0});
        ASSERT_TRUE(Connect_Rooms(level, dice, 1, 2));
        EXPECT_TRUE(dice.Used_Up());
        EXPECT_EQ(Kind_At(level, c.door_a.X, c.door_a.Y), Square_Kind::DOOR);
        EXPECT_EQ(Kind_At(level, c.door_b.X, c.door_b.Y), Square_Kind::DOOR);
        EXPECT_EQ(Kind_At(level, c.passed.X, c.passed.Y), Square_Kind::CORRIDOR);
        EXPECT_EQ(std::count(level.Squares.begin(), level.Squares.end(), Square_Kind::CORRIDOR),
                  c.corridor);
    }
}

TEST(Grotten_Generation, TheDoorDrawGivesSeventyTwentyAndTen) {
    const std::pair<std::uint32_t, Square_Kind> cases[] = {
        {1, Square_Kind::DOOR},     {70, Square_Kind::DOOR},        {71, Square_Kind::DOORWAY},
        {90, Square_Kind::DOORWAY}, {91, Square_Kind::HIDDEN_DOOR}, {100, Square_Kind::HIDDEN_DOOR},
    };
    for (const auto& [draw, kind] : cases) {
        SCOPED_TRACE(draw);
        Level level = Carved({A, B});
        Scripted_Dice dice({0, draw - 1, draw - 1}); // an output of n gives 1 + n mod 100
        ASSERT_TRUE(Connect_Rooms(level, dice, 1, 2));
        EXPECT_EQ(Kind_At(level, 9, 6), kind);
        EXPECT_EQ(Kind_At(level, 42, 11), kind);
    }
}

TEST(Grotten_Generation, NoCorridorCrossesAThirdRoom) {
    // Room b lies inside room 1's box, so every way to it runs through room 1.
    const Level before = Carved({{36, 9, 12, 9}, A, B});
    Level level = before;
    Scripted_Dice dice({0});
    EXPECT_FALSE(Connect_Rooms(level, dice, 2, 3));
    EXPECT_TRUE(dice.Used_Up());
    EXPECT_EQ(level.Squares, before.Squares);
}

TEST(Grotten_Generation, DoorsAreNeverSideBySide) {
    Level level = Carved({{10, 5, 6, 4}});
    const Room& room = level.Rooms[0]; // ring 9 .. 16 by 4 .. 9
    Set_Kind(level, 12, 4, Square_Kind::DOOR);
    Set_Kind(level, 9, 7, Square_Kind::HIDDEN_DOOR);
    Set_Kind(level, 8, 5, Square_Kind::DOOR); // outside the ring, beside the left wall
    struct Case {
        int x, y;
        bool door;
    };
    // clang-format off
    const Case cases[] = {
        {12, 4, true},  // already a door
        {9, 7, true},   // already a hidden door
        {11, 4, false}, // beside a door along the top wall
        {13, 4, false},
        {14, 4, true},
        {9, 6, false},  // beside the hidden door along the left wall
        {9, 8, false},
        {9, 5, true},   // the door at (8, 5) is not along the wall
        {16, 6, true},  // the right wall: only up and down count
        {12, 9, true},
        {12, 6, false}, // floor
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Can_Be_Door(level, room, c.x, c.y), c.door);
    }
    Set_Kind(level, 15, 9, Square_Kind::DOORWAY);
    EXPECT_FALSE(Can_Be_Door(level, room, 14, 9));
}

TEST(Grotten_Generation, StairsGoInTheFarthestRoom) {
    // Three rooms in a row joined by straight corridors; centres (7, 6), (32, 6) and (57, 6).
    const auto joined = [] {
        Level level = Carved({{5, 5, 4, 3}, {30, 5, 5, 3}, {55, 5, 4, 3}});
        Scripted_Dice dice({0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(Connect_Rooms(level, dice, 1, 2));
        EXPECT_TRUE(Connect_Rooms(level, dice, 2, 3));
        EXPECT_TRUE(dice.Used_Up());
        return level;
    }();
    struct Case {
        std::vector<std::uint32_t> draws; // start room, start x, start y, stairs x, stairs y
        Square start, stairs;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 2}, {5, 5}, {56, 7}}, // from room 1: room 3
        {{2, 3, 1, 0, 0}, {58, 6}, {5, 5}}, // from room 3: room 1
        {{1, 2, 1, 0, 0}, {32, 6}, {5, 5}}, // from the middle: a tie, room 1 wins
        {{1, 4, 0, 0, 0}, {34, 5}, {5, 5}}, // nearer room 3: room 1 is farther
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start.X << "," << c.start.Y);
        Level level = joined;
        Scripted_Dice dice(c.draws);
        ASSERT_TRUE(Place_Start_And_Stairs(level, dice));
        EXPECT_TRUE(dice.Used_Up());
        EXPECT_EQ(level.Start, c.start);
        EXPECT_EQ(level.Stairs, c.stairs);
        EXPECT_EQ(Kind_At(level, c.stairs.X, c.stairs.Y), Square_Kind::STAIRS);
        EXPECT_EQ(Kind_At(level, c.start.X, c.start.Y), Square_Kind::FLOOR);
    }
}

TEST(Grotten_Generation, ALevelThatIsNotConnectedHasNoStairs) {
    Level level = Carved({A, B});
    Scripted_Dice dice({0, 0, 0});
    EXPECT_FALSE(Place_Start_And_Stairs(level, dice));
    EXPECT_TRUE(dice.Used_Up()); // the start room and square only
    for (const Square_Kind kind : level.Squares) {
        EXPECT_NE(kind, Square_Kind::STAIRS);
    }
}

} // namespace
