// The host's rule for turning a needle's result into a direction through
// its scale table, on small tables whose points lie at known directions
// from a pivot at (0, 0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scale.h"

namespace {

// Runs needleDirection over a list of small tables and compares each result with a direction
// worked out by hand, then checks directionTo and the influence of the pivot. The points are
// spaced 45 degrees apart around the pivot; y grows downwards, so a negative y lies above it, and
// degrees run clockwise from straight up. A new rule or edge case needs only another row in
// kTables.
constexpr Point kPivot = {0, 0};
constexpr Point kUp = {0, -100};           // 0 degrees
constexpr Point kUpRight = {100, -100};    // 45
constexpr Point kRight = {100, 0};         // 90
constexpr Point kDownRight = {100, 100};   // 135
constexpr Point kDown = {0, 100};          // 180
constexpr Point kDownLeft = {-100, 100};   // 225
constexpr Point kLeft = {-100, 0};         // 270
constexpr Point kUpLeft = {-100, -100};    // 315

// Tables with a NaN case expect the direction of their lowest value, wherever that point is
// stored.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ScalePoint at(Point p, double value) { return {.x = p.x, .y = p.y, .value = value}; }

struct Case {
    double value;
    double degrees;
};

struct TableCase {
    const char* name;
    std::vector<ScalePoint> table;
    std::vector<Case> cases;
};

// Angular distance, so that 359.999 and 0 count as equal.
double apart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    // For 350 and 10 the difference is 340, and the way across zero is 20.
    return std::min(d, 360.0 - d);
}

// Values between two points are interpolated by value, not by storage order: in the unsorted table
// -1500 lies midway between -2000 at 135 and -1000 at 180, giving 157.5. Values beyond the ends
// stay at the end point. With just two points the arc runs clockwise from the first stored: from
// 225 to 135 is 270 degrees, so a third of the way is 315.
const std::vector<TableCase> kTables = {
    {"sorted, clockwise round a full turn",
     {at(kUp, 0), at(kRight, 90), at(kDown, 180), at(kLeft, 270), at(kUp, 360)},
     {{0, 0}, {45, 45}, {90, 90}, {200, 200}, {315, 315}, {359, 359}, {360, 0},
      {400, 0}, {-5, 0}, {kNaN, 0}}},
    {"unsorted: positives stored first, then negatives",
     {at(kLeft, 0), at(kUp, 1000), at(kRight, 2000), at(kDown, -1000), at(kDownRight, -2000)},
     {{-2000, 135}, {-1500, 157.5}, {-500, 225}, {0, 270}, {500, 315}, {1500, 45},
      {2000, 90}, {3000, 90}, {-3000, 135}, {kNaN, 135}}},
    {"shorter way is counter-clockwise",
     {at(kUp, 0), at(kUpLeft, 10), at(kLeft, 20)},
     {{5, 337.5}, {15, 292.5}, {25, 270}}},
    {"exactly half a turn apart goes clockwise",
     {at(kUp, 0), at(kDown, 10), at(kLeft, 20)},
     {{5, 90}, {15, 225}}},
    {"two points, clockwise over the top, more than half a turn",
     {at(kDownLeft, 0), at(kDownRight, 100)},
     {{0, 225}, {100.0 / 3, 315}, {50, 0}, {100, 135}, {150, 135}, {-10, 225}, {kNaN, 225}}},
    {"two points stored high value first, still clockwise from the first",
     {at(kDownLeft, 100), at(kDownRight, 0)},
     {{100, 225}, {50, 0}, {0, 135}, {-1, 135}, {200, 225}, {kNaN, 135}}},
    {"two points, short clockwise arc stored full first",
     {at(kUp, 152), at(kRight, 0)},
     {{0, 90}, {76, 45}, {152, 0}}},
    {"equal values: the first stored of them, then on from the last",
     {at(kUp, 0), at(kRight, 10), at(kDown, 10), at(kLeft, 20)},
     {{5, 45}, {10, 90}, {15, 225}, {20, 270}}},
    {"one point", {at(kDownRight, 7)}, {{-1, 135}, {7, 135}, {100, 135}, {kNaN, 135}}},
};

TEST(ScaleRule, DirectionsForEachTable) {
    for (const TableCase& t : kTables) {
        for (const Case& c : t.cases) {
            double got = needleDirection(t.table.data(), t.table.size(), kPivot, c.value);
            EXPECT_LT(apart(got, c.degrees), 1e-9)
                << t.name << ": value " << c.value << " gave " << got << ", expected " << c.degrees;
            // The range needs its own check because apart treats 360 and 0 as equal, so a result
            // of 360 would pass the comparison above.
            EXPECT_GE(got, 0.0);
            EXPECT_LT(got, 360.0);
        }
    }
}

TEST(ScaleRule, DirectionIsSeenFromThePivotAndAnEmptyTableLeavesTheNeedleUnturned) {
    EXPECT_DOUBLE_EQ(directionTo({144, 151}, {144, 51}), 0.0);
    EXPECT_DOUBLE_EQ(directionTo({144, 151}, {244, 151}), 90.0);
    EXPECT_DOUBLE_EQ(directionTo({144, 151}, {44, 151}), 270.0);
    ScalePoint table[] = {at({10, 0}, 0), at({0, 10}, 10)};
    // The same points seen from another pivot give other directions.
    EXPECT_DOUBLE_EQ(needleDirection(table, 2, {0, 0}, 0), 90.0);
    // From (10, 10) the first point, (10, 0), is straight above; from the origin it was to the
    // right.
    EXPECT_DOUBLE_EQ(needleDirection(table, 2, {10, 10}, 0), 0.0);
    EXPECT_DOUBLE_EQ(needleDirection(nullptr, 0, kPivot, 5), kUnturnedNeedleDegrees);
}

}  // namespace
