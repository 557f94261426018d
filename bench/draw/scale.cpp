/*
 * Turns a value into a needle angle by way of the scale points' directions from the pivot.
 * needleDirection hands a table of two points to twoPointDirection, which keeps to the clockwise
 * arc; for other tables it sorts the points by value and interpolates the shorter way within one
 * span. Angles pass through normalised, so that results stay in [0, 360).
 */
#include "scale.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr double kFullTurn = 360.0;
constexpr double kHalfTurn = 180.0;
constexpr double kRadiansToDegrees = 57.29577951308232;

double normalised(double degrees) {
    // fmod keeps the sign, so -90 stays -90 and becomes 270 below.
    double d = std::fmod(degrees, kFullTurn);
    if (d < 0) d += kFullTurn;
    // A tiny negative angle plus 360 can round to exactly 360, which must count as 0.
    return d >= kFullTurn ? 0.0 : d;
}

// Signed turn from `from` to `to` the shorter way, in (-180, 180].
double shorterTurn(double from, double to) {
    // From 350 to 10 this gives 20; from 10 to 350 it gives 340, which becomes -20.
    double turn = normalised(to - from);
    return turn > kHalfTurn ? turn - kFullTurn : turn;
}

double twoPointDirection(const ScalePoint* points, Point pivot, double value) {
    const ScalePoint& first = points[0];
    const ScalePoint& second = points[1];
    double from = directionTo(pivot, {first.x, first.y});
    double clockwise = normalised(directionTo(pivot, {second.x, second.y}) - from);
    bool lowFirst = first.value <= second.value;
    // Equal values must leave here, or the division below would be by zero.
    if (std::isnan(value) || first.value == second.value) {
        return lowFirst ? from : normalised(from + clockwise);
    }
    // Also right when the first point holds the higher value: with values 100 and 0, a value of 25
    // gives -75 / -100 = 0.75 of the arc.
    double fraction = std::clamp((value - first.value) / (second.value - first.value), 0.0, 1.0);
    return normalised(from + clockwise * fraction);
}

}  // namespace

double directionTo(Point pivot, Point point) {
    double dx = point.x - pivot.x;
    double dy = point.y - pivot.y;
    // The swapped arguments measure from straight up instead of from the x axis, and dy is negated
    // because y grows downwards.
    return normalised(std::atan2(dx, -dy) * kRadiansToDegrees);
}

double needleDirection(const ScalePoint* points, size_t count, Point pivot, double value) {
    if (count == 0) return kUnturnedNeedleDegrees;
    if (count == 2) return twoPointDirection(points, pivot, value);

    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return points[a].value < points[b].value; });
    auto direction = [&](size_t sorted) {
        const ScalePoint& p = points[order[sorted]];
        return directionTo(pivot, {p.x, p.y});
    };
    auto valueAt = [&](size_t sorted) { return points[order[sorted]].value; };

    // NaN is tested by itself because its comparisons are false and it would otherwise run on to
    // the highest point.
    if (std::isnan(value) || value <= valueAt(0)) return direction(0);
    double highest = valueAt(count - 1);
    size_t i = 0;
    while (i + 1 < count) {
        double low = valueAt(i);
        double high = valueAt(i + 1);
        // Pairs of equal value are passed over, so the divisor is above zero. With values 0, 10,
        // 10 a value of 10 ends the first span at fraction 1, on the first point holding 10.
        if (high > low && value <= high) {
            double fraction = (value - low) / (high - low);
            double from = direction(i);
            return normalised(from + shorterTurn(from, direction(i + 1)) * fraction);
        }
        ++i;
    }
    // Above the highest value: the first point that holds it.
    size_t top = count - 1;
    while (top > 0 && valueAt(top - 1) == highest) --top;
    return direction(top);
}
