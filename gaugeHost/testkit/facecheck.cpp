/*
 * Compares a gauge face's bitmap with a table of what should be drawn on it and reports mismatches
 * as non-fatal test failures at the caller's line. expectFace hands each part of the table to its
 * own check. Dials are sampled along rings and strips along rows, where runs of ink are reduced to
 * their centres and matched against the table in both directions. Needles are checked by following
 * the ray for each scale point's value, labels and boxes by the bounding box of their pixels.
 * Directions are in degrees clockwise from straight up, and pixel centres lie at half coordinates.
 */
#include "facecheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
// A ring is sampled every this many pixels along its arc.
constexpr double kRingStepPx = 0.1;
// Rings and rows are looked at this far inside and outside each mark's ends.
constexpr double kEndProbePx = 1.0;
// How far a scale point may lie beyond its mark's end.
constexpr double kRadialSlackPx = 0.5;
// Failures reported per dial or strip before the rest are only counted.
constexpr int kReportedPerPart = 12;

// Picture y grows downwards, hence the negated y and the swapped atan2 arguments. A point straight
// to the right gives 90; one to the left gives -90, which becomes 270.
double directionOf(Spot from, Spot to) {
    double d = std::atan2(to.x - from.x, -(to.y - from.y)) * kDegrees;
    return d < 0.0 ? d + 360.0 : d;
}

// Signed shorter way round, from -180 to 180 and positive clockwise: from 350 to 10 is 20, not
// -340.
double turn(double from, double to) { return std::remainder(to - from, 360.0); }

Spot polar(Spot centre, double radius, double direction) {
    double a = direction / kDegrees;
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

int brightnessAt(const Bitmap8& picture, int x, int y) {
    // Outside the picture counts as black, so rings and samples may run over its edge.
    return picture.contains(x, y) ? picture.colour(x, y).brightness() : 0;
}

// Bilinear between pixel centres.
double sample(const Bitmap8& picture, Spot at) {
    // Shifts to a grid on which whole numbers are pixel centres: x = 10.5 becomes 10 and reads
    // pixel column 10 alone, while x = 11 mixes columns 10 and 11 equally.
    double fx = at.x - 0.5, fy = at.y - 0.5;
    int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    double tx = fx - x, ty = fy - y;
    return (1 - ty) * ((1 - tx) * brightnessAt(picture, x, y) + tx * brightnessAt(picture, x + 1, y)) +
           ty * ((1 - tx) * brightnessAt(picture, x, y + 1) + tx * brightnessAt(picture, x + 1, y + 1));
}

// Centres of the runs of ink met going round the ring of `radius`, as
// directions, each weighted by how far its samples rise above the ink level.
std::vector<double> inkRoundRing(const Bitmap8& picture, Spot centre, double radius) {
    // Radius 50 gives 3142 samples, so the spacing along the arc never exceeds the step.
    const int steps = static_cast<int>(std::ceil(2 * std::numbers::pi * radius / kRingStepPx));
    std::vector<double> level(steps);
    for (int k = 0; k < steps; ++k) level[k] = sample(picture, polar(centre, radius, 360.0 * k / steps));
    // Starting on a sample without ink keeps a run that crosses direction 0 in one piece. The walk
    // below ends on this same sample, which closes the last run.
    int start = 0;
    while (start < steps && level[start] >= kInkBrightness) ++start;
    std::vector<double> runs;
    if (start == steps) return runs;  // ink all the way round: no marks to tell apart
    double weight = 0, moment = 0;
    for (int i = 1; i <= steps; ++i) {
        int k = (start + i) % steps;
        if (level[k] >= kInkBrightness) {
            // The added 1 gives a sample exactly at the ink level some weight, so its run is not
            // lost.
            double w = level[k] - kInkBrightness + 1;
            weight += w;
            moment += w * (start + i);  // unwrapped index, so a run may cross 0
        } else if (weight > 0) {
            // With 3600 steps, an even run over indices 3598 to 3602 has its mean at 3600, which
            // is 360 degrees and wraps to 0.
            runs.push_back(std::fmod(360.0 * moment / weight / steps, 360.0));
            weight = moment = 0;
        }
    }
    return runs;
}

bool inGap(const std::vector<DirectionGap>& gaps, double direction) {
    for (const DirectionGap& g : gaps) {
        // Both angles are measured clockwise from the gap's start, so a gap may cross 0. From 350
        // to 10 spans 20; direction 5 lies 15 into it and is inside, while 340 lies 350 into it
        // and is outside.
        double span = std::fmod(g.to - g.from + 720.0, 360.0);
        if (std::fmod(direction - g.from + 720.0, 360.0) <= span) return true;
    }
    return false;
}

// Reports failures up to a cap, then how many more there were.
class Reporter {
public:
    Reporter(std::string what, std::source_location line) : what_(std::move(what)), line_(line) {}
    ~Reporter() {
        // The remainder is reported on destruction, so a Reporter has to live exactly as long as
        // the part it covers. With 15 failures, 12 are printed and this adds "3 more".
        if (count_ > kReportedPerPart) {
            ADD_FAILURE_AT(line_.file_name(), line_.line())
                << what_ << ": " << count_ - kReportedPerPart << " more";
        }
    }
    void fail(const std::string& message) {
        if (++count_ <= kReportedPerPart)
            ADD_FAILURE_AT(line_.file_name(), line_.line()) << what_ << ": " << message;
    }

private:
    std::string what_;
    std::source_location line_;
    int count_ = 0;
};

std::string fixed(double v, int decimals = 1) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(decimals);
    s << v;
    return s.str();
}

// Radii just inside and just outside every mark's ends, within the dial's band.
std::vector<double> probeRadii(const Dial& dial) {
    std::vector<double> radii;
    for (const DialMark& m : dial.marks) {
        for (double r :
             {m.inner + kEndProbePx, m.inner - kEndProbePx, m.outer - kEndProbePx, m.outer + kEndProbePx}) {
            // A mark from 40 to 50 asks for rings at 39, 41, 49 and 51. Those outside the band are
            // dropped, as are near-equal radii, which would report the same fault twice.
            if (r < dial.lowest || r > dial.highest) continue;
            if (std::none_of(radii.begin(), radii.end(), [r](double q) { return std::fabs(q - r) < 0.01; })) {
                radii.push_back(r);
            }
        }
    }
    std::sort(radii.begin(), radii.end());
    return radii;
}

// The directions in which the ring of `radius` passes under each disc.
std::vector<DirectionGap> coveredOnRing(const Dial& dial, double radius) {
    std::vector<DirectionGap> gaps = dial.gaps;
    for (const Disc& disc : dial.covers) {
        // The disc is widened by the mark tolerance, so a mark partly hidden at its rim is not
        // judged.
        double r = disc.radius + kMarkTolerancePx;
        double d = std::hypot(disc.centre.x - dial.centre.x, disc.centre.y - dial.centre.y);
        if (std::fabs(d - radius) >= r) continue;
        // Law of cosines for half the arc under the disc, seen from the dial's centre. With radius
        // 50, distance 50 and a widened disc of 10, the cosine is 4900 / 5000 = 0.98 and the half
        // angle about 11.5 degrees. The clamp keeps acos within its domain.
        double half =
            std::acos(std::clamp((radius * radius + d * d - r * r) / (2 * radius * d), -1.0, 1.0)) * kDegrees;
        double towards = directionOf(dial.centre, disc.centre);
        gaps.push_back({towards - half, towards + half});
    }
    return gaps;
}

void checkRing(const Bitmap8& picture, const Dial& dial, double radius, Reporter& report) {
    // The tolerance is a length along the arc, so its angle shrinks as the ring grows: 1 px is 1
    // degree at radius 57.3 but half that at twice the radius.
    const double tolerance = kMarkTolerancePx / radius * kDegrees;
    const std::vector<DirectionGap> gaps = coveredOnRing(dial, radius);
    std::vector<double> ink = inkRoundRing(picture, dial.centre, radius);
    auto nearest = [&](double direction) {
        double best = 360.0;
        for (double d : ink) best = std::min(best, std::fabs(turn(direction, d)));
        return best;
    };
    for (const DialMark& m : dial.marks) {
        // A mark is demanded only from half a pixel inside its ends and allowed up to half a pixel
        // beyond them. For a mark from 40 to 50, rings 41 and 49 must show it, while on rings 39
        // and 51 it no longer explains any ink. That is how marks drawn too short or too long are
        // noticed.
        bool spans = radius >= m.inner + 0.5 && radius <= m.outer - 0.5;
        if (!spans || inGap(gaps, m.direction)) continue;
        double off = nearest(m.direction);
        if (off > tolerance) {
            report.fail("no mark " + m.name + " at " + fixed(m.direction, 2) + " degrees on radius " +
                        fixed(radius) +
                        (off < 30 ? " (nearest ink " + fixed(off * radius / kDegrees) + " px away)" : ""));
        }
    }
    // The reverse pass: ink outside the gaps has to belong to some mark that may reach this ring.
    for (double d : ink) {
        if (inGap(gaps, d)) continue;
        bool named = std::any_of(dial.marks.begin(), dial.marks.end(), [&](const DialMark& m) {
            bool mayReach = radius > m.inner - 0.5 && radius < m.outer + 0.5;
            return mayReach && std::fabs(turn(m.direction, d)) <= tolerance;
        });
        if (!named) {
            report.fail("a mark at " + fixed(d, 2) + " degrees on radius " + fixed(radius) +
                        " where the table names none");
        }
    }
}

void checkDial(const Bitmap8& picture, const std::string& what, const Dial& dial, std::source_location line) {
    Reporter report(what + ", " + dial.what, line);
    for (double r : probeRadii(dial)) checkRing(picture, dial, r, report);
}

// Whether ink lies within `across` px either side of the ray at `direction`,
// at `radius` from `centre`.
bool inkAcrossRay(const Bitmap8& picture, Spot centre, double radius, double direction, double across) {
    // Steps sideways in pixels, turned into degrees for this radius. The tiny margin keeps
    // rounding from dropping the last sample at +across.
    for (double off = -across; off <= across + 1e-9; off += kRingStepPx) {
        if (sample(picture, polar(centre, radius, direction + off / radius * kDegrees)) >= kInkBrightness)
            return true;
    }
    return false;
}

void checkNeedle(const Bitmap8& picture, const std::string& what, const NeedleOnFace& n,
                 std::source_location line) {
    Reporter report(what + ", " + n.what, line);
    const Spot pivot = pixelCentre(n.needle->header.position);
    for (uint32_t i = 0; i < n.needle->scale_count; ++i) {
        // Points whose index is listed in `between` are not expected to lie on a mark.
        if (std::find(n.between.begin(), n.between.end(), i) != n.between.end()) continue;
        const ScalePoint& p = n.needle->scale_table[i];
        const Spot at = pixelCentre({p.x, p.y});
        const double radius = std::hypot(at.x - pivot.x, at.y - pivot.y);
        // The ray comes from the value and the radius from the stored point. When one point alone
        // holds the value, the ray passes through that point; when several share it, the ray goes
        // to just one of them.
        const double ray = scaleDirection(*n.needle, p.value);
        bool onMark = false;
        for (double r : {radius - kRadialSlackPx, radius, radius + kRadialSlackPx}) {
            onMark = onMark || inkAcrossRay(picture, pivot, r, ray, n.tolerancePx);
        }
        if (!onMark) {
            // Searched only to word the message; a mark 30 degrees or more away is not mentioned.
            double best = 360.0;
            for (double d : inkRoundRing(picture, pivot, radius))
                best = std::min(best, std::fabs(turn(ray, d)));
            report.fail(
                "scale point " + std::to_string(i) + " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                ", value " + fixed(p.value, 2) + ") lies on no mark under the needle's ray at " +
                fixed(ray, 2) + " degrees, " + fixed(radius) + " px from the pivot" +
                (best < 30 ? " (nearest mark's middle " + fixed(best * radius / kDegrees) + " px across)"
                           : ""));
        }
    }
}

// Bounds are inclusive pixel indices and mean something only when `any` is set. The centre
// therefore adds 1: columns 10 to 13 cover 10.0 to 14.0, with the middle at 12.0.
struct InkBox {
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Spot centre() const { return {(x0 + x1 + 1) / 2.0, (y0 + y1 + 1) / 2.0}; }
};

template <class IsInk>
InkBox inkBox(const Bitmap8& picture, int x0, int y0, int x1, int y1, IsInk isInk) {
    // The window is inclusive and clipped to the picture, so callers may pass bounds beyond its
    // edges.
    InkBox box;
    for (int y = std::max(0, y0); y <= std::min(picture.rows() - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(picture.width - 1, x1); ++x) {
            if (!isInk(picture.colour(x, y))) continue;
            if (!box.any) box = {true, x, y, x, y};
            box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
        }
    }
    return box;
}

bool isBright(Rgb c) { return c.brightness() >= kInkBrightness; }

InkBox labelInk(const Bitmap8& picture, Spot around, Spot reach) {
    // Takes every pixel the window touches: centre 20 with reach 5 gives columns 15 to 24.
    return inkBox(picture, static_cast<int>(std::floor(around.x - reach.x)),
                  static_cast<int>(std::floor(around.y - reach.y)),
                  static_cast<int>(std::ceil(around.x + reach.x)) - 1,
                  static_cast<int>(std::ceil(around.y + reach.y)) - 1, isBright);
}

void checkLabel(const Bitmap8& picture, Reporter& report, const LabelSpot& label) {
    // All ink within reach shapes the box, so the reach has to stay clear of neighbouring marks or
    // they shift the measured centre.
    InkBox ink = labelInk(picture, label.centre, label.reach);
    if (!ink.any) {
        report.fail("no label " + label.name + " round (" + fixed(label.centre.x) + ", " +
                    fixed(label.centre.y) + ")");
        return;
    }
    Spot c = ink.centre();
    if (std::fabs(c.x - label.centre.x) > kMarkTolerancePx ||
        std::fabs(c.y - label.centre.y) > kMarkTolerancePx) {
        report.fail("label " + label.name + " centred at (" + fixed(c.x) + ", " + fixed(c.y) + "), not (" +
                    fixed(label.centre.x) + ", " + fixed(label.centre.y) + ")");
    }
}

void checkRayLabel(const Bitmap8& picture, Reporter& report, Spot centre, const RayLabel& label) {
    InkBox ink =
        labelInk(picture, polar(centre, (label.nearest + label.farthest) / 2, label.direction), label.reach);
    if (!ink.any) {
        report.fail("no label " + label.name + " at " + fixed(label.direction) + " degrees");
        return;
    }
    Spot c = ink.centre();
    double radius = std::hypot(c.x - centre.x, c.y - centre.y);
    // Sideways distance from the ray: a centre 60 px out and 2 degrees off lies 60 * sin(2°),
    // about 2.1 px, to the side.
    double across = radius * std::sin(turn(label.direction, directionOf(centre, c)) / kDegrees);
    if (std::fabs(across) > kMarkTolerancePx || radius < label.nearest || radius > label.farthest) {
        report.fail("label " + label.name + " centred " + fixed(std::fabs(across)) + " px off the ray at " +
                    fixed(label.direction) + " degrees, " + fixed(radius) + " px out (named between " +
                    fixed(label.nearest) + " and " + fixed(label.farthest) + ")");
    }
}

// Centres of the runs of ink along row `y`.
std::vector<double> inkAlongRow(const Bitmap8& picture, int y) {
    std::vector<double> runs;
    double weight = 0, moment = 0;
    // Goes one column past the right edge, where the level is taken as 0, to close a run that
    // touches the edge.
    for (int x = 0; x <= picture.width; ++x) {
        int level = x < picture.width ? brightnessAt(picture, x, y) : 0;
        if (level >= kInkBrightness) {
            weight += level - kInkBrightness + 1;
            moment += (level - kInkBrightness + 1) * (x + 0.5);
        } else if (weight > 0) {
            runs.push_back(moment / weight);
            weight = moment = 0;
        }
    }
    return runs;
}

void checkStrip(const Bitmap8& picture, const std::string& what, const std::vector<StripMark>& marks,
                std::source_location line) {
    Reporter report(what + ", strip", line);
    std::vector<int> rows;
    for (const StripMark& m : marks) {
        // A mark in rows 10 to 20 asks for rows 9, 11, 19 and 21: the inner two must show it, and
        // on the outer two it does not account for ink.
        for (int y : {m.top + 1, m.top - 1, m.bottom - 1, m.bottom + 1}) {
            if (y >= 0 && y < picture.rows() && std::find(rows.begin(), rows.end(), y) == rows.end())
                rows.push_back(y);
        }
    }
    for (int y : rows) {
        std::vector<double> ink = inkAlongRow(picture, y);
        for (const StripMark& m : marks) {
            if (y < m.top || y > m.bottom) continue;
            bool shown = std::any_of(ink.begin(), ink.end(),
                                     [&](double x) { return std::fabs(x - m.column) <= kMarkTolerancePx; });
            if (!shown)
                report.fail("no mark " + m.name + " at column " + fixed(m.column) + " in row " +
                            std::to_string(y));
        }
        for (double x : ink) {
            bool named = std::any_of(marks.begin(), marks.end(), [&](const StripMark& m) {
                return y >= m.top && y <= m.bottom && std::fabs(x - m.column) <= kMarkTolerancePx;
            });
            if (!named)
                report.fail("a mark at column " + fixed(x) + " in row " + std::to_string(y) +
                            " where the table names none");
        }
    }
}

void checkBox(const Bitmap8& picture, Reporter& report, const BoxFeature& f) {
    constexpr int kColourSlack = 48;
    auto isColour = [&](Rgb c) {
        return std::abs(c.r - f.colour.r) <= kColourSlack && std::abs(c.g - f.colour.g) <= kColourSlack &&
               std::abs(c.b - f.colour.b) <= kColourSlack;
    };
    // The search extends by the margin so that a box drawn too large can show it. Growth is
    // noticed only where the margin exceeds the slack, since the found edges cannot lie outside
    // the window.
    InkBox got =
        inkBox(picture, f.x0 - f.margin, f.y0 - f.margin, f.x1 + f.margin, f.y1 + f.margin, isColour);
    auto box = [](int x0, int y0, int x1, int y1) {
        return "(" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" + std::to_string(x1) + ", " +
               std::to_string(y1) + ")";
    };
    if (!got.any) {
        report.fail(f.name + " missing from " + box(f.x0, f.y0, f.x1, f.y1));
        return;
    }
    if (std::abs(got.x0 - f.x0) > f.slack || std::abs(got.y0 - f.y0) > f.slack ||
        std::abs(got.x1 - f.x1) > f.slack || std::abs(got.y1 - f.y1) > f.slack) {
        report.fail(f.name + " spans " + box(got.x0, got.y0, got.x1, got.y1) + ", not " +
                    box(f.x0, f.y0, f.x1, f.y1));
    }
}

}  // namespace

Spot pointOnRay(Spot centre, double radius, double direction) { return polar(centre, radius, direction); }

double scaleDirection(const ScalePoint* points, uint32_t count, Point pivot, double value) {
    // Sorted by value, so the table may be stored in any order; equal values keep their stored
    // order. The table needs at least one point, as front() is read below.
    std::vector<const ScalePoint*> byValue;
    for (uint32_t i = 0; i < count; ++i) byValue.push_back(&points[i]);
    std::stable_sort(byValue.begin(), byValue.end(), [](auto* a, auto* b) { return a->value < b->value; });
    auto towards = [&](const ScalePoint* p) {
        return directionOf(pixelCentre(pivot), pixelCentre({p->x, p->y}));
    };
    // Values beyond the scale stop at its end points, and NaN goes to the lowest.
    if (std::isnan(value) || value <= byValue.front()->value) return towards(byValue.front());
    if (value >= byValue.back()->value) return towards(byValue.back());
    // The value now lies strictly between the first and last, so the search stops inside the
    // table. It also leaves a's value below b's, so the division further down is never by zero.
    size_t hi = 1;
    while (byValue[hi]->value < value) ++hi;
    const ScalePoint *a = byValue[hi - 1], *b = byValue[hi];
    // Between neighbours the needle takes the shorter way, so in tables of three or more points
    // neighbours must be under 180 degrees apart.
    double from = towards(a), span = turn(from, towards(b));
    if (count == 2) {  // clockwise from the first stored point to the second
        // Two points alone may span more than half a circle: from 225 to 135 the clockwise sweep
        // is 270, where the shorter way would be -90. If the first stored point has the higher
        // value, the sweep runs backwards from the second.
        double clockwise = std::fmod(towards(&points[1]) - towards(&points[0]) + 720.0, 360.0);
        span = a == &points[0] ? clockwise : -clockwise;
    }
    double share = (value - a->value) / (b->value - a->value);
    // From 300 with a span of 90 and a share of 0.75 the sum is 367.5, which wraps to 7.5.
    return std::fmod(from + share * span + 720.0, 360.0);
}

double scaleDirection(const NeedleElement& needle, double value) {
    return scaleDirection(needle.scale_table, needle.scale_count, needle.header.position, value);
}

void expectFace(const Bitmap8& picture, const FaceTable& table, std::source_location line) {
    if (!picture.found) {
        ADD_FAILURE_AT(line.file_name(), line.line()) << table.what << ": no such bitmap";
        return;
    }
    for (const Dial& dial : table.dials) checkDial(picture, table.what, dial, line);
    for (const NeedleOnFace& n : table.needles) checkNeedle(picture, table.what, n, line);
    // Labels, ray labels and boxes share this one reporter and so one cap, while each dial, each
    // needle and the strip have their own.
    Reporter report(table.what, line);
    for (const LabelSpot& label : table.labels) checkLabel(picture, report, label);
    for (const RayLabel& label : table.rayLabels) checkRayLabel(picture, report, table.labelCentre, label);
    if (!table.strip.empty()) checkStrip(picture, table.what, table.strip, line);
    for (const BoxFeature& f : table.boxes) checkBox(picture, report, f);
}
