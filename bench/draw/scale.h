// How the host turns a needle's callback result into a direction through the
// needle's scale table.
//
// Each scale point is seen from the needle's `position` (its pivot on the
// gauge): the direction from the pivot to the point is the direction the
// needle shows for the point's value. Directions are measured in degrees
// clockwise on screen from straight up (12 o'clock), in [0, 360).
//
// The rule:
// 1. Sort the points by value, keeping the stored order of points with equal
//    values.
// 2. A result at or below the lowest value stands at the lowest point; at or
//    above the highest value, at the highest point. The needle never goes
//    beyond either end.
// 3. A result between two value-neighbours is interpolated linearly in value
//    between their two directions, going the shorter way round between them
//    (exactly half a turn goes clockwise).
// 4. Except in a table of exactly two points: there the needle travels
//    clockwise from the first stored point to the second, however far that
//    is, so a two-point dial may sweep more than half a turn. Whichever point
//    holds the lower value, the path between them is that clockwise arc.
// 5. A NaN result stands at the lowest value's point.
// Two points with the same value give no span; a result equal to their
// value stands at the first of them in stored order. An empty table leaves
// the needle unturned (pointing along its bitmap's +x axis, 90 degrees).
#pragma once

#include <cstddef>

#include "records.h"

inline constexpr double kUnturnedNeedleDegrees = 90.0;

// Direction of `point` seen from `pivot`, clockwise from straight up.
double directionTo(Point pivot, Point point);

// The needle's direction for `value` by the rule above.
double needleDirection(const ScalePoint* points, size_t count, Point pivot, double value);
