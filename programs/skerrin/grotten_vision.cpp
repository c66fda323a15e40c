// Shadowcasting: each octant is scanned row by row outwards, and every opaque square narrows the
// slopes that the rows beyond it can still be seen through.
#include "programs/skerrin/grotten_vision.hpp"

#include "library/kernel/errors.hpp"

#include <cstdint>

namespace Vorn::Grotten::Vision {

namespace {

// Past this every square of the grid lies within the radius and no row can reach further, so a
// larger radius sees exactly what this one does.
constexpr int Widest_Radius = 100;

constexpr std::array<int, 8> Xx{1, 0, 0, -1, -1, 0, 0, 1};
constexpr std::array<int, 8> Xy{0, 1, -1, 0, 0, -1, 1, 0};
constexpr std::array<int, 8> Yx{0, 1, 1, 0, 0, -1, -1, 0};
constexpr std::array<int, 8> Yy{1, 0, 0, 1, -1, 0, 0, -1};

// A slope dx / dy of the scan, held exactly. The slopes compared are halves over halves with
// denominators of at most 2 * Widest_Radius + 1, so two that differ are far enough apart that
// 32-bit floats would order them the same way, and two that are equal would round to the same
// float: exact comparison gives what 32-bit float arithmetic gives, on every compiler and FPU
// (the x87 keeps floats at a wider precision and would not).
struct Slope {
    std::int64_t Numerator;
    std::int64_t Denominator; // never 0

    friend bool operator<(const Slope& p, const Slope& q) {
        // p.N / p.D < q.N / q.D, with both denominators made positive.
        const std::int64_t pn = p.Denominator < 0 ? -p.Numerator : p.Numerator;
        const std::int64_t pd = p.Denominator < 0 ? -p.Denominator : p.Denominator;
        const std::int64_t qn = q.Denominator < 0 ? -q.Numerator : q.Numerator;
        const std::int64_t qd = q.Denominator < 0 ? -q.Denominator : q.Denominator;
        return pn * qd < qn * pd;
    }
};

constexpr Slope One{1, 1};
constexpr Slope Zero{0, 1};

struct Scan_State {
    const Levels::Level& level;
    Seen_Map& seen;
    int ox;
    int oy;
    int radius;
};

void Scan(const Scan_State& s, int octant, int row, Slope start, Slope end) {
    if (start < end) {
        return;
    }
    const std::int64_t reach = std::int64_t{s.radius} * s.radius + s.radius;
    Slope new_start = Zero;
    for (int j = row; j <= s.radius; ++j) {
        bool blocked = false;
        const int dy = -j;
        for (int dx = -j; dx <= 0; ++dx) {
            const int x = s.ox + dx * Xx[octant] + dy * Xy[octant];
            const int y = s.oy + dx * Yx[octant] + dy * Yy[octant];
            // (dx - 0.5) / (dy + 0.5) and (dx + 0.5) / (dy - 0.5), doubled above and below.
            const Slope left_slope{2 * dx - 1, 2 * dy + 1};
            const Slope right_slope{2 * dx + 1, 2 * dy - 1};
            if (start < right_slope) {
                continue;
            }
            if (left_slope < end) {
                break;
            }
            if (!Levels::On_Grid(x, y)) {
                continue;
            }
            if (std::int64_t{dx} * dx + std::int64_t{dy} * dy <= reach) {
                s.seen[Levels::Index(x, y)] = true;
            }
            const bool opaque = Opaque(s.level.Squares[Levels::Index(x, y)]);
            if (blocked) {
                if (opaque) {
                    new_start = right_slope;
                } else {
                    blocked = false;
                    start = new_start;
                }
            } else if (opaque && j < s.radius) {
                Scan(s, octant, j + 1, start, left_slope);
                blocked = true;
                new_start = right_slope;
            }
        }
        if (blocked) {
            break;
        }
    }
}

} // namespace

bool Opaque(Levels::Square_Kind kind) {
    return kind == Levels::Square_Kind::ROCK || kind == Levels::Square_Kind::WALL ||
           kind == Levels::Square_Kind::DOOR || kind == Levels::Square_Kind::HIDDEN_DOOR;
}

bool Is_Seen(const Seen_Map& seen, int x, int y) {
    return Levels::On_Grid(x, y) && seen[Levels::Index(x, y)];
}

void Compute_Seen(const Levels::Level& level, int x, int y, int radius, Seen_Map& seen) {
    if (!Levels::On_Grid(x, y)) {
        throw Vorn::Range_Error("grotten: viewpoint off the level");
    }
    seen.fill(false);
    seen[Levels::Index(x, y)] = true;
    const int r = radius < Widest_Radius ? radius : Widest_Radius;
    if (r > 0) {
        const Scan_State state{level, seen, x, y, r};
        for (int octant = 0; octant < 8; ++octant) {
            Scan(state, octant, 1, One, Zero);
        }
    }
    const int number = Levels::Room_At(level, x, y);
    if (number == 0) {
        return;
    }
    const Levels::Room& room = Levels::Room_Number(level, number);
    for (int rx = room.X - 1; rx <= room.X + room.Width; ++rx) {
        for (int ry = room.Y - 1; ry <= room.Y + room.Height; ++ry) {
            if (Levels::On_Grid(rx, ry)) {
                seen[Levels::Index(rx, ry)] = true;
            }
        }
    }
}

} // namespace Vorn::Grotten::Vision
