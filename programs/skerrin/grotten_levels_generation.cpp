// The level generator. The draws, and the order they are made in, are part of what a seed means:
// changing either changes every level.
#include "programs/skerrin/grotten_levels_generation.hpp"

#include "library/kernel/errors.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace Vorn::Grotten::Levels::Generation {

namespace {

// Builds a level in stages that each rely on the one before: Try_Level draws the rooms, carves
// them, picks the pairs to join, carves one corridor per pair, then places the start and the
// stairs. A corridor is first a proposal in a Path: L_Path or Searched_Path fills it, Path_Valid
// judges it against the level as carved so far, and Carve writes it, so earlier corridors and
// doors shape later ones. The level and the dice are the shared state. A stage that fails ends the
// attempt, and Generate begins again with the same dice.
constexpr int Target_Low = 6;
constexpr int Target_High = 9;
constexpr int Placement_Attempts = 100;
constexpr int Extra_Attempts = 20;
// Enough for the largest case: 9 rooms take 8 tree edges, and Extra_Corridors adds at most 2.
constexpr int Max_Edges = 10;
constexpr int Max_Path = Square_Count;

struct Step {
    int X;
    int Y;
};
// Search directions: right, left, down, up.
constexpr std::array<Step, 4> Directions{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// The squares a corridor may use lie in columns 1 .. 78 and rows 1 .. 19.
bool Inside(int x, int y) {
    return x >= 1 && x <= Width - 2 && y >= 1 && y <= Height - 2;
}

// The three kinds that Carve can make out of a wall. OPEN_DOOR is not among them, so Can_Be_Door
// does not count it as a door.
bool Is_Door(Square_Kind kind) {
    return kind == Square_Kind::DOOR || kind == Square_Kind::DOORWAY ||
           kind == Square_Kind::HIDDEN_DOOR;
}

// The grid test has to come before Index, which would turn a square below the grid into one of the
// next column: (3, 21) gives 84, the element of (4, 0).
bool Door_At(const Level& level, int x, int y) {
    return On_Grid(x, y) && Is_Door(level.Squares[Index(x, y)]);
}

class Path {
  public:
    Path() { squares_.reserve(Max_Path); }
    // Appending the square that is already last does nothing.
    void Append(Square square) {
        // The corner ends one run of L_Path and starts the next; this keeps it in the path once.
        if (!squares_.empty() && squares_.back() == square) {
            return;
        }
        if (Size() == Max_Path) {
            throw Vorn::Index_Error("grotten: corridor path too long");
        }
        squares_.push_back(square);
    }
    void Clear() { squares_.clear(); }
    void Reverse() { std::reverse(squares_.begin(), squares_.end()); }
    int Size() const { return static_cast<int>(squares_.size()); }
    Square operator[](int i) const { return squares_[i]; }

  private:
    std::vector<Square> squares_;
};

struct Edge {
    int From;
    int To;
};

class Edge_List {
  public:
    void Add(int from, int to) {
        if (count_ == Max_Edges) {
            throw Vorn::Index_Error("grotten: too many corridors");
        }
        edges_[count_++] = {from, to};
    }
    // Direction is ignored: after Add(2, 5) both Joins(2, 5) and Joins(5, 2) are true.
    bool Joins(int p, int q) const {
        for (int i = 0; i < count_; ++i) {
            if ((edges_[i].From == p && edges_[i].To == q) ||
                (edges_[i].From == q && edges_[i].To == p)) {
                return true;
            }
        }
        return false;
    }
    int Size() const { return count_; }
    const Edge& operator[](int i) const { return edges_[i]; }

  private:
    std::array<Edge, Max_Edges> edges_{};
    int count_ = 0;
};

// Straight runs one square at a time, along x first.
void Run_To(Path& path, Square from, Square to) {
    Square at = from;
    path.Append(at);
    while (at.X != to.X) {
        at.X += to.X > at.X ? 1 : -1;
        path.Append(at);
    }
    while (at.Y != to.Y) {
        at.Y += to.Y > at.Y ? 1 : -1;
        path.Append(at);
    }
}

// Either corner shares a row or a column with each centre, so each call of Run_To moves along one
// axis only. When the centres lie in one row or column, both corners give the same straight line.
void L_Path(Path& path, Square ca, Square corner, Square cb) {
    path.Clear();
    Run_To(path, ca, corner);
    Run_To(path, corner, cb);
}

bool Path_Valid(const Level& level, const Path& path, int a, int b) {
    const Room& room_a = Room_Number(level, a);
    const Room& room_b = Room_Number(level, b);
    const int last = path.Size() - 1;
    // The size test comes first because an empty path, which is how Searched_Path reports failure,
    // has no element 0 to look at.
    if (path.Size() < 3 || !Contains(room_a, path[0].X, path[0].Y) ||
        !Contains(room_b, path[last].X, path[last].Y)) {
        return false;
    }
    for (int i = 1; i < last; ++i) {
        const Square at = path[i];
        if (!Inside(at.X, at.Y)) {
            return false;
        }
        const int number = Room_At(level, at.X, at.Y);
        // Corridors carved earlier pass here just as rock does, so a new path may cross or follow
        // them.
        if (number == 0) {
            continue;
        }
        if (number != a && number != b) {
            return false;
        }
        const Room& room = Room_Number(level, number);
        if (!On_Wall(room, at.X, at.Y)) {
            continue;
        }
        // A wall is crossed straight, from the room's floor to outside it or back.
        const Square before = path[i - 1];
        const Square after = path[i + 1];
        // The neighbours lie on opposite sides when their coordinates add up to twice those of the
        // wall. Going (14, 6), (15, 6), (16, 6) gives 30 and 12 and passes; turning to (15, 7)
        // instead gives an X sum of 29 and is refused.
        if (before.X + after.X != 2 * at.X || before.Y + after.Y != 2 * at.Y) {
            return false;
        }
        // Exactly one neighbour must be floor. This refuses a path that runs along the wall, and
        // one through a corner of the ring, which has no floor straight beside it.
        if (Contains(room, before.X, before.Y) == Contains(room, after.X, after.Y)) {
            return false;
        }
        if (On_Wall(room, before.X, before.Y) || On_Wall(room, after.X, after.Y)) {
            return false;
        }
        if (!Can_Be_Door(level, room, at.X, at.Y)) {
            return false;
        }
    }
    return true;
}

// Breadth-first search from every floor square of room a, through rock and corridors outside all
// rooms, leaving a only straight through a wall square that may be a door and entering b the same
// way. The path is empty when b cannot be reached.
void Searched_Path(const Level& level, Path& path, int a, int b) {
    path.Clear();
    const Room& room_a = Room_Number(level, a);
    const Room& room_b = Room_Number(level, b);

    std::vector<bool> visited(Square_Count, false);
    std::vector<int> parent(Square_Count, -1);  // the square the search came from; -1 at a seed
    std::vector<int> through(Square_Count, -1); // the wall of room a that a step out crossed
    // A square is marked visited when it is queued, so it enters at most once and Square_Count
    // places are enough.
    std::vector<int> queue(Square_Count);
    int head = 0;
    int tail = 0;

    // All of room a's floor is queued at the start, so the way may leave through any of its walls.
    // This order, together with that of Directions, decides which of several equally short ways is
    // found, so changing either changes levels.
    for (int x = room_a.X; x < room_a.X + room_a.Width; ++x) {
        for (int y = room_a.Y; y < room_a.Y + room_a.Height; ++y) {
            if (!On_Grid(x, y) || visited[Index(x, y)]) {
                continue;
            }
            visited[Index(x, y)] = true;
            queue[tail++] = Index(x, y);
        }
    }

    int end = -1;      // room b's floor square
    int end_wall = -1; // the wall square before it
    int end_from = -1; // the square outside the wall
    while (head < tail && end < 0) {
        // Undoes Index: 67 gives x = 67 / 21 = 3 and y = 67 % 21 = 4.
        const int here = queue[head++];
        const int x = here / Height;
        const int y = here % Height;
        const bool from_floor_a = Contains(room_a, x, y);
        const bool from_outside = Room_At(level, x, y) == 0;
        for (const Step& d : Directions) {
            const int nx = x + d.X;
            const int ny = y + d.Y;
            if (!Inside(nx, ny) || visited[Index(nx, ny)]) {
                continue;
            }
            // A square of a third room, walls included, matches none of the branches below, so the
            // search goes round it.
            const int number = Room_At(level, nx, ny);
            const int tx = nx + d.X;
            const int ty = ny + d.Y;
            if (number == 0) {
                visited[Index(nx, ny)] = true;
                parent[Index(nx, ny)] = here;
                queue[tail++] = Index(nx, ny);
            } else if (number == a && from_floor_a) {
                // The step out covers two squares at once, over the wall at (nx, ny) to (tx, ty)
                // straight behind it. The wall goes into through and is never queued, so no way
                // can turn on it. Each way out of a makes this double step exactly once, which
                // keeps the breadth-first order a true order of length.
                if (Inside(tx, ty) && !visited[Index(tx, ty)] && Room_At(level, tx, ty) == 0 &&
                    Can_Be_Door(level, room_a, nx, ny)) {
                    visited[Index(tx, ty)] = true;
                    parent[Index(tx, ty)] = here;
                    through[Index(tx, ty)] = Index(nx, ny);
                    queue[tail++] = Index(tx, ty);
                }
            } else if (number == b && from_outside) {
                if (Inside(tx, ty) && !visited[Index(tx, ty)] && Contains(room_b, tx, ty) &&
                    Can_Be_Door(level, room_b, nx, ny)) {
                    end = Index(tx, ty);
                    end_wall = Index(nx, ny);
                    end_from = here;
                    break;
                }
            }
        }
    }
    if (end < 0) {
        return;
    }

    auto square_of = [](int index) { return Square{index / Height, index % Height}; };
    path.Append(square_of(end));
    path.Append(square_of(end_wall));
    // Walks back from b to a. With a seed s, its wall w and outside squares p and q, the squares
    // are appended as end, end_wall, q, p, w, s; Reverse then makes the path begin in room a, as
    // Path_Valid requires.
    for (int at = end_from;; at = parent[at]) {
        path.Append(square_of(at));
        if (parent[at] < 0) {
            break;
        }
        if (through[at] >= 0) {
            path.Append(square_of(through[at]));
        }
    }
    path.Reverse();
}

// Changes only rock and wall. Floor, corridors and doors already there keep their kind, so a door
// shared by two corridors is rolled for once, and the number of draws depends on the route.
void Carve(Level& level, Dice::Generator& dice, const Path& path) {
    for (int i = 0; i < path.Size(); ++i) {
        Square_Kind& kind = level.Squares[Index(path[i].X, path[i].Y)];
        if (kind == Square_Kind::ROCK) {
            kind = Square_Kind::CORRIDOR;
        } else if (kind == Square_Kind::WALL) {
            // 1 to 70 gives a door, 71 to 90 a doorway and 91 to 100 a hidden door.
            const int d = Dice::Roll(dice, 1, 100);
            kind = d <= 70   ? Square_Kind::DOOR
                   : d <= 90 ? Square_Kind::DOORWAY
                             : Square_Kind::HIDDEN_DOOR;
        }
    }
}

// Compares the wall rings with one square to spare, so two accepted rooms have a free row or
// column between their rings. A room with X 10 and Width 5 has its right wall in column 15; a room
// to its right needs its left wall in column 17 or beyond, so X of at least 18.
bool Overlaps(const Room& placed, const Room& room) {
    return room.X - 1 <= placed.X + placed.Width + 1 && placed.X - 1 <= room.X + room.Width + 1 &&
           room.Y - 1 <= placed.Y + placed.Height + 1 && placed.Y - 1 <= room.Y + room.Height + 1;
}

void Place_Rooms(Level& level, Dice::Generator& dice, int target) {
    for (int attempt = 0; attempt < Placement_Attempts && level.Room_Count < target; ++attempt) {
        Room room;
        // The size is drawn first because the limits on the position depend on it: Width 12 allows
        // X up to 66, which puts the right wall in column 78, the last that Inside accepts. All
        // four draws are made even when the room is then refused.
        room.Width = Dice::Roll(dice, 4, 12);
        room.Height = Dice::Roll(dice, 3, 7);
        room.X = Dice::Roll(dice, 2, 78 - room.Width);
        room.Y = Dice::Roll(dice, 2, 19 - room.Height);
        const bool refused =
            std::any_of(level.Rooms.begin(), level.Rooms.begin() + level.Room_Count,
                        [&](const Room& placed) { return Overlaps(placed, room); });
        if (!refused) {
            level.Rooms[level.Room_Count++] = room;
        }
    }
}

int Distance(Square p, Square q) {
    return std::abs(p.X - q.X) + std::abs(p.Y - q.Y);
}

// Joins the rooms nearest first: each step takes the closest pair of a joined and an unjoined
// room, the first such pair on a tie.
void Spanning_Tree(const Level& level, Edge_List& edges) {
    // Indexed by room number, so element 0 is unused. The tree grows from room 1, and each pass
    // adds one room and one edge.
    std::array<bool, Max_Rooms + 1> joined{};
    joined[1] = true;
    for (int added = 1; added < level.Room_Count; ++added) {
        int best_i = 0;
        int best_j = 0;
        int best = 0;
        for (int i = 1; i <= level.Room_Count; ++i) {
            if (!joined[i]) {
                continue;
            }
            for (int j = 1; j <= level.Room_Count; ++j) {
                if (joined[j]) {
                    continue;
                }
                const int distance =
                    Distance(Centre(Room_Number(level, i)), Centre(Room_Number(level, j)));
                if (best_i == 0 || distance < best) {
                    best_i = i;
                    best_j = j;
                    best = distance;
                }
            }
        }
        edges.Add(best_i, best_j);
        joined[best_j] = true;
    }
}

// A pair that repeats a room or an existing edge uses up an attempt but not a wanted corridor, so
// the level may end up with fewer extras than were drawn.
void Extra_Corridors(const Level& level, Dice::Generator& dice, Edge_List& edges) {
    int wanted = Dice::Roll(dice, 1, 2);
    for (int attempt = 0; attempt < Extra_Attempts && wanted > 0; ++attempt) {
        const int p = Dice::Roll(dice, 1, level.Room_Count);
        const int q = Dice::Roll(dice, 1, level.Room_Count);
        if (p != q && !edges.Joins(p, q)) {
            edges.Add(p, q);
            --wanted;
        }
    }
}

// Separate statements keep X drawn before Y; as arguments of one call, the order would be left to
// the compiler.
Square Random_Square(const Room& room, Dice::Generator& dice) {
    Square square;
    square.X = Dice::Roll(dice, room.X, room.X + room.Width - 1);
    square.Y = Dice::Roll(dice, room.Y, room.Y + room.Height - 1);
    return square;
}

} // namespace

bool Can_Be_Door(const Level& level, const Room& room, int x, int y) {
    if (!On_Grid(x, y)) {
        return false;
    }
    const Square_Kind kind = level.Squares[Index(x, y)];
    // A later corridor may reuse a door that is already there, whatever stands beside it.
    if (Is_Door(kind)) {
        return true;
    }
    if (kind != Square_Kind::WALL) {
        return false;
    }
    // Side walls run along y, the top and bottom walls along x. For a side wall in column 15, a
    // door at (15, 6) rules out a new one at (15, 7) but not at (15, 8).
    if (x == room.X - 1 || x == room.X + room.Width) {
        return !Door_At(level, x, y - 1) && !Door_At(level, x, y + 1);
    }
    return !Door_At(level, x - 1, y) && !Door_At(level, x + 1, y);
}

void Carve_Rooms(Level& level) {
    for (int number = 1; number <= level.Room_Count; ++number) {
        const Room& room = Room_Number(level, number);
        for (int x = room.X - 1; x <= room.X + room.Width; ++x) {
            for (int y = room.Y - 1; y <= room.Y + room.Height; ++y) {
                Set_Kind(level, x, y,
                         Contains(room, x, y) ? Square_Kind::FLOOR : Square_Kind::WALL);
            }
        }
    }
}

bool Connect_Rooms(Level& level, Dice::Generator& dice, int a, int b) {
    const Square ca = Centre(Room_Number(level, a));
    const Square cb = Centre(Room_Number(level, b));
    const Square corner_x_first{cb.X, ca.Y};
    const Square corner_y_first{ca.X, cb.Y};
    // Drawn before either shape is tried, so it costs one roll whichever way is used in the end.
    const int o = Dice::Roll(dice, 0, 1);

    Path path;
    L_Path(path, ca, o == 0 ? corner_x_first : corner_y_first, cb);
    if (!Path_Valid(level, path, a, b)) {
        L_Path(path, ca, o == 0 ? corner_y_first : corner_x_first, cb);
        if (!Path_Valid(level, path, a, b)) {
            Searched_Path(level, path, a, b);
            // Also catches the empty path left when the search found no way.
            if (!Path_Valid(level, path, a, b)) {
                return false;
            }
        }
    }
    Carve(level, dice, path);
    return true;
}

bool Place_Start_And_Stairs(Level& level, Dice::Generator& dice) {
    const int s = Dice::Roll(dice, 1, level.Room_Count);
    level.Start = Random_Square(Room_Number(level, s), dice);

    // Steps from the start, with -1 for a square not reached; it serves as the visited mark too.
    std::vector<int> distance(Square_Count, -1);
    std::vector<int> queue(Square_Count);
    int head = 0;
    int tail = 0;
    distance[Index(level.Start.X, level.Start.Y)] = 0;
    queue[tail++] = Index(level.Start.X, level.Start.Y);
    while (head < tail) {
        const int here = queue[head++];
        const int x = here / Height;
        const int y = here % Height;
        for (const Step& d : Directions) {
            const int nx = x + d.X;
            const int ny = y + d.Y;
            if (!On_Grid(nx, ny) || distance[Index(nx, ny)] >= 0 ||
                !Walkable(level.Squares[Index(nx, ny)])) {
                continue;
            }
            distance[Index(nx, ny)] = distance[here] + 1;
            queue[tail++] = Index(nx, ny);
        }
    }
    // A single walkable square left unreached rejects the whole level.
    for (int i = 0; i < Square_Count; ++i) {
        if (Walkable(level.Squares[i]) && distance[i] < 0) {
            return false;
        }
    }

    int farthest = 0;
    int farthest_distance = -1;
    for (int number = 1; number <= level.Room_Count; ++number) {
        if (number == s) {
            continue;
        }
        const Square centre = Centre(Room_Number(level, number));
        const int d = distance[Index(centre.X, centre.Y)];
        // The strict comparison keeps the lowest room number on a tie.
        if (d > farthest_distance) {
            farthest = number;
            farthest_distance = d;
        }
    }
    if (farthest == 0) {
        return false;
    }
    level.Stairs = Random_Square(Room_Number(level, farthest), dice);
    // Done last, after the flood and the distances, and never on the start, whose room was skipped
    // above.
    Set_Kind(level, level.Stairs.X, level.Stairs.Y, Square_Kind::STAIRS);
    return true;
}

bool Try_Level(Level& level, Dice::Generator& dice) {
    level = Level{};
    const int target = Dice::Roll(dice, Target_Low, Target_High);
    Place_Rooms(level, dice, target);
    // Must precede the corridors, since Can_Be_Door looks for WALL squares in the rings.
    Carve_Rooms(level);
    if (level.Room_Count < Target_Low) {
        return false;
    }
    // Every pair is chosen before any corridor is carved, so the draws for the extra pairs come
    // before those for shapes and doors.
    Edge_List edges;
    Spanning_Tree(level, edges);
    Extra_Corridors(level, dice, edges);
    for (int i = 0; i < edges.Size(); ++i) {
        if (!Connect_Rooms(level, dice, edges[i].From, edges[i].To)) {
            return false;
        }
    }
    return Place_Start_And_Stairs(level, dice);
}

void Generate(Level& level, Dice::Generator& dice) {
    // Tries work on this copy, so a failed one never reaches the caller's level. The dice run on
    // from one try to the next; starting them afresh would only repeat the same failure.
    Level attempt;
    for (int i = 0; i < Tries; ++i) {
        if (Try_Level(attempt, dice)) {
            level = attempt;
            return;
        }
    }
    throw Vorn::Program_Error(std::string(No_Level_Message));
}

} // namespace Vorn::Grotten::Levels::Generation
