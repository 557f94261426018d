// Holds a gauge's bitmaps against its geometry to the pixel.
//
// A gauge's tests describe what its face must show, in a table built from
// the gauge's geometry (marks round a pivot, labels, marks along a strip,
// features in stated pixel boxes), and expectFace() walks the table: every
// mark must stand within 1 px of where it is named, none may stand where
// the table names none, and every scale point of a needle must lie on a mark
// under the needle's ray. Failures name the picture, the mark and the pixel.
//
// Picture coordinates are continuous: pixel (x, y) covers [x, x + 1) x
// [y, y + 1), so its centre is (x + 0.5, y + 0.5). Directions are degrees
// clockwise from 12 o'clock.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "bitmap.h"
#include "records.h"

struct Spot {
    double x, y;
};
inline Spot pixelCentre(Point p) { return {p.x + 0.5, p.y + 0.5}; }
// The point `radius` out from `centre` at `direction`.
Spot pointOnRay(Spot centre, double radius, double direction);

// The direction a needle shows for `value` by the host's rule: points sorted
// by value, held at the ends, linear in angle between value neighbours the
// shorter way round; a two-point table runs clockwise from its first stored
// point to its second.
double scaleDirection(const ScalePoint* points, uint32_t count, Point pivot, double value);
double scaleDirection(const NeedleElement& needle, double value);

// A radial mark (tick) from radius `inner` to `outer` at `direction`.
struct DialMark {
    std::string name;
    double direction;
    double inner, outer;
};

// Directions from `from` clockwise to `to` where something other than the
// marks (a knob, a legend) crosses the rings: nothing is looked for there.
struct DirectionGap {
    double from, to;
};

// A round part drawn over the dial (a knob): nothing is looked for where it
// covers a ring.
struct Disc {
    Spot centre;
    double radius;
};

// The marks round one centre. They are looked for on rings just inside and
// just outside each mark's ends, between radii `lowest` and `highest`: on
// each ring, the marks that span it must show and no other may.
struct Dial {
    std::string what;
    Spot centre;
    std::vector<DialMark> marks;
    double lowest, highest;
    std::vector<DirectionGap> gaps = {};
    std::vector<Disc> covers = {};
};

// A label whose ink must be centred within 1 px of `centre`, its ink lying
// inside the box of half-size `reach` round it.
struct LabelSpot {
    std::string name;
    Spot centre;
    Spot reach;
};

// A label on a dial whose distance from the centre varies with its size: its
// ink centre must lie within 1 px of the ray at `direction`, between radii
// `nearest` and `farthest`.
struct RayLabel {
    std::string name;
    double direction;
    double nearest, farthest;
    Spot reach;
};

// Marks across a strip (ticks of a printed card): columns of ink between
// rows `top` and `bottom`, inclusive, centred on `column`.
struct StripMark {
    std::string name;
    double column;
    int top, bottom;
};

// A feature that fills a stated pixel box (x0, y0, x1, y1 inclusive): the
// pixels of `colour` within `margin` of the box must span exactly the box,
// give or take `slack` px on each side.
struct BoxFeature {
    std::string name;
    int x0, y0, x1, y1;
    Rgb colour;
    int margin = 6;
    int slack = 0;
};

// Every scale point of `needle` lies on a mark under the needle's ray: ink
// within `tolerancePx` either side of the ray, at the point's distance from
// the pivot give or take half a pixel. `between` lists the points that stand
// between marks on purpose (a 359 that closes a circle of 5-degree marks).
struct NeedleOnFace {
    std::string what;
    const NeedleElement* needle;
    double tolerancePx = 1.0;
    std::vector<uint32_t> between = {};
};

struct FaceTable {
    std::string what;
    std::vector<Dial> dials = {};
    std::vector<NeedleOnFace> needles = {};
    std::vector<LabelSpot> labels = {};
    std::vector<RayLabel> rayLabels = {};
    std::vector<StripMark> strip = {};
    std::vector<BoxFeature> boxes = {};
    Spot labelCentre = {};  // the dial centre for rayLabels
};

// What counts as ink: brightness (mean of r, g, b) at least this.
inline constexpr int kInkBrightness = 110;
// How far a mark may stand from where it is named.
inline constexpr double kMarkTolerancePx = 1.0;

// Adds a GoogleTest failure, at the caller's line, for every way `picture`
// differs from `table`.
void expectFace(const Bitmap8& picture, const FaceTable& table,
                std::source_location line = std::source_location::current());
