// Square kinds, the grid's layout and the room queries of a level.
#include "programs/skerrin/grotten_levels.hpp"

#include "library/kernel/errors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Vorn::Grotten::Levels;

// The three answers are independent: closed and hidden doors are walkable but not clear, and only
// open doors and doorways count as open. Walkable says less than Can_Step, which refuses a step
// into a closed door.
TEST(Grotten_Levels, KindsSortIntoWalkableClearAndOpen) {
    struct Case {
        Square_Kind kind;
        bool walkable, clear, open;
    };
    const Case cases[] = {
        {Square_Kind::ROCK, false, false, false}, {Square_Kind::WALL, false, false, false},
        {Square_Kind::FLOOR, true, true, false},  {Square_Kind::CORRIDOR, true, true, false},
        {Square_Kind::DOOR, true, false, false},  {Square_Kind::OPEN_DOOR, true, true, true},
        {Square_Kind::DOORWAY, true, true, true}, {Square_Kind::HIDDEN_DOOR, true, false, false},
        {Square_Kind::STAIRS, true, true, false},
    };
    for (const Case& c : cases) {
        // The trace shows the kind's number, which tells the failing row apart.
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(Walkable(c.kind), c.walkable);
        EXPECT_EQ(Clear(c.kind), c.clear);
        EXPECT_EQ(Is_Open_Door(c.kind), c.open);
    }
}

// The index is 21 * x + y, so neighbours down a column are adjacent in the array and neighbours
// along a row are 21 apart.
TEST(Grotten_Levels, SquaresAreStoredColumnByColumn) {
    Level level;
    // A fresh level is rock up to its last corner.
    EXPECT_EQ(Kind_At(level, 79, 20), Square_Kind::ROCK);
    Set_Kind(level, 3, 4, Square_Kind::STAIRS);
    EXPECT_EQ(level.Squares[21 * 3 + 4], Square_Kind::STAIRS);
    Set_Kind(level, 79, 20, Square_Kind::WALL);
    // 21 * 79 + 20 = 1679, the last of the 80 * 21 squares.
    EXPECT_EQ(level.Squares[1679], Square_Kind::WALL);
    EXPECT_THROW(Kind_At(level, 80, 0), Vorn::Range_Error);
    // Each coordinate needs its own check: unchecked, (0, 21) would give index 21, which is the
    // valid square (1, 0).
    EXPECT_THROW(Set_Kind(level, 0, 21, Square_Kind::FLOOR), Vorn::Range_Error);
    EXPECT_THROW(Kind_At(level, -1, 0), Vorn::Range_Error);
}

TEST(Grotten_Levels, RoomGeometry) {
    const Room room{10, 3, 5, 4}; // floor 10 .. 14 by 3 .. 6, ring 9 .. 15 by 2 .. 7
    // The centre is the corner plus half the size, rounded down: 10 + 5 / 2 = 12 and 3 + 4 / 2 =
    // 5. With an even size it is the later of the two middle squares.
    EXPECT_EQ(Centre(room), (Square{12, 5}));
    EXPECT_EQ(Centre(Room{10, 3, 4, 3}), (Square{12, 4}));
    // An empty room still has a centre, its own corner.
    EXPECT_EQ(Centre(Room{}), (Square{0, 0}));

    EXPECT_TRUE(Contains(room, 10, 3));
    EXPECT_TRUE(Contains(room, 14, 6));
    // The floor ends at X + Width - 1 = 14, so 15 already belongs to the ring.
    EXPECT_FALSE(Contains(room, 15, 6));
    EXPECT_FALSE(Contains(room, 9, 3));

    EXPECT_TRUE(On_Wall(room, 9, 2));  // corner
    EXPECT_TRUE(On_Wall(room, 15, 7)); // corner
    EXPECT_TRUE(On_Wall(room, 12, 7));
    EXPECT_FALSE(On_Wall(room, 12, 5)); // floor
    EXPECT_FALSE(On_Wall(room, 16, 5));
    EXPECT_FALSE(On_Wall(room, 12, 8));
}

// Rooms are searched in number order and both floor and ring count, so where rooms overlap the
// lowest number wins.
TEST(Grotten_Levels, RoomAtFindsTheFirstRoomByFloorOrRing) {
    Level level;
    level.Rooms[0] = {10, 3, 5, 4};
    level.Rooms[1] = {20, 3, 5, 4};
    level.Rooms[2] = {12, 4, 2, 2}; // inside room 1: room 1 comes first
    level.Room_Count = 3;
    EXPECT_EQ(Room_At(level, 9, 2), 1);
    EXPECT_EQ(Room_At(level, 12, 5), 1);
    EXPECT_EQ(Room_At(level, 19, 4), 2);
    // Room 1's ring ends at x = 15 and room 2's begins at 19, which leaves 17 to neither.
    EXPECT_EQ(Room_At(level, 17, 4), 0); // rock between the rooms
    EXPECT_EQ(Room_At(level, 30, 4), 0);
    // Lowering the count is enough to drop rooms 2 and 3; their entries stay in the array but are
    // no longer looked at.
    level.Room_Count = 1;
    EXPECT_EQ(Room_At(level, 22, 4), 0); // rooms past the count do not exist
    EXPECT_EQ(&Room_Number(level, 1), &level.Rooms[0]);
    // The limit is Room_Count, not the size of the array: entry 2 is still filled in here.
    EXPECT_THROW(Room_Number(level, 2), Vorn::Range_Error);
    EXPECT_THROW(Room_Number(level, 0), Vorn::Range_Error);
}

// A step goes to one of the eight neighbours, and a diagonal one is refused when either end is an
// open door or doorway.
TEST(Grotten_Levels, CanStepNeverSlipsPastADoorAtACorner) {
    Level level;
    // A doorway at (10, 10) with floor around it, a wall at (12, 10).
    for (int x = 8; x <= 12; ++x) {
        for (int y = 8; y <= 12; ++y) {
            Set_Kind(level, x, y, Square_Kind::FLOOR);
        }
    }
    // These squares replace floor laid by the loop, so they must be set after it.
    Set_Kind(level, 10, 10, Square_Kind::DOORWAY);
    Set_Kind(level, 12, 10, Square_Kind::WALL);
    Set_Kind(level, 8, 8, Square_Kind::OPEN_DOOR);
    Set_Kind(level, 12, 12, Square_Kind::DOOR);
    // With floor at (0, 0), the step from (-1, 0) has a good target and can only be refused for
    // its start.
    Set_Kind(level, 0, 0, Square_Kind::FLOOR);
    struct Case {
        Square from, to;
        bool allowed;
    };
    const Case cases[] = {
        {{10, 10}, {11, 10}, true},                               // straight out of the doorway
        {{10, 10}, {10, 9}, true},   {{10, 10}, {11, 11}, false}, // diagonally out of it
        {{9, 9}, {10, 10}, false},                                // diagonally into it
        {{9, 9}, {8, 8}, false},                                  // diagonally into an open door
        {{9, 10}, {10, 10}, true},                                // straight into it
        {{9, 9}, {10, 8}, true},                                  // diagonal between floors
        {{11, 10}, {12, 10}, false},                              // into a wall
        {{11, 12}, {12, 12}, false},                              // into a closed door
        {{9, 9}, {9, 9}, false},                                  // not a step
        {{9, 9}, {11, 9}, false},                                 // two squares
        {{0, 0}, {-1, 0}, false},                                 // off the grid
        {{-1, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y);
        EXPECT_EQ(Can_Step(level, c.from, c.to), c.allowed);
    }
}

} // namespace
