// The fuel quantity gauge through its shipped module: one face and two
// independent needles, each held to 0 .. 152 gallons on its own record.
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

constexpr uint32_t kLeftTankToken = 293;
constexpr uint32_t kRightTankToken = 299;

class Tankpair : public GaugeTest {
protected:
    void SetUp() override { load("tankpair"); }
    NeedleElement* left() { return element<NeedleElement>(1, kNeedle); }
    NeedleElement* right() { return element<NeedleElement>(2, kNeedle); }
};

TEST_F(Tankpair, ChainIsTheFaceThenTheLeftAndRightNeedles) {
    auto all = chain();
    ASSERT_EQ(all.size(), 3u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 4864, .image_flags = kImageFlagsDefault});
    // Both tables run clockwise round their pivots: the left one starts full.
    expectNeedle(left(), {
        .resource_id = 4352,
        .position = geometry::left_tank::kPivot,
        .offset = geometry::needle::kOffset,
        .image_flags = kImageFlagsDefault,
        .token = kLeftTankToken,
        .scale = {geometry::left_tank::kScale.begin(), geometry::left_tank::kScale.end()},
    });
    expectNeedle(right(), {
        .resource_id = 4608,
        .position = geometry::right_tank::kPivot,
        .offset = geometry::needle::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = kRightTankToken,
        .scale = {geometry::right_tank::kScale.begin(), geometry::right_tank::kScale.end()},
    });
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << "tankpair refreshed a record at update";
}

// Each needle reads its own record only: the other needle's record holds a
// value that a mix-up would return.
TEST_F(Tankpair, EachTankIsHeldBetweenEmptyAndFullOnItsOwnRecord) {
    const struct {
        double in, out;
    } cases[] = {
        {152.0, 152.0}, {151.0, 151.0}, {152.5, 152.0}, {200.0, 152.0}, {infinity(), 152.0},
        {0.0, 0.0},     {-1.0, 0.0},    {-0.25, 0.0},   {-infinity(), 0.0}, {40.0, 40.0}, {120.0, 120.0},
    };
    const struct {
        const char* what;
        NeedleElement* needle;
        NeedleElement* other;
    } needles[] = {{"leftTankValue", left(), right()}, {"rightTankValue", right(), left()}};
    for (const auto& n : needles) {
        for (const auto& c : cases) {
            n.needle->source.value = c.in;
            n.other->source.value = 77.0;
            EXPECT_EQ(callValue(n.needle), c.out) << "tankpair " << n.what << "(" << c.in << ")";
        }
        n.needle->source.value = quietNaN();
        EXPECT_TRUE(std::isnan(callValue(n.needle))) << "tankpair " << n.what << "(NaN)";
    }
    left()->source.value = 40.0;
    right()->source.value = 120.0;
    EXPECT_EQ(callValue(left()), 40.0) << "tankpair leftTankValue with the right tank at 120";
    EXPECT_EQ(callValue(right()), 120.0) << "tankpair rightTankValue with the left tank at 40";
}

TEST_F(Tankpair, FaceHasMarksUnderBothScalesAndTheNeedlesPointAlongX) {
    Bitmap8 face = readBitmap(module.handle, 4864);
    ASSERT_EQ(face.width, geometry::face::kSize.x) << "tankpair face";
    ASSERT_EQ(face.rows(), geometry::face::kSize.y) << "tankpair face";
    for (NeedleElement* n : {left(), right()}) {
        for (uint32_t i = 0; i < n->scale_count; ++i) {
            const ScalePoint& p = n->scale_table[i];
            EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
                << where(&n->header) << " face has no mark at scale point " << i << " (" << p.x << ", " << p.y << ")";
        }
    }
    for (uint32_t id : {4352u, 4608u}) {
        Bitmap8 bar = readBitmap(module.handle, id);
        ASSERT_EQ(bar.width, geometry::needle::kSize.x) << "tankpair needle " << id;
        ASSERT_EQ(bar.rows(), geometry::needle::kSize.y) << "tankpair needle " << id;
        EXPECT_GT(brightestNear(bar, 70, 3, 2), 150) << "tankpair needle " << id << " head is not light along +x";
    }
}

// What one tank's arc must show, from the geometry: a tick every 20 gallons
// and at full, long at the lettered 0, 40, 80, 120 and full (lettered 151),
// each from its inner radius to just beyond the scale's radius there; the
// letters; the needle's scale points on their ticks.
// The two arcs meet between the pivots: where one arc's rings pass over the
// other's ticks, nothing is looked for.
void addTankArc(FaceTable& t, const char* tank, const NeedleElement& needle, const NeedleElement& other) {
    namespace face = geometry::face;
    // The arcs are drawn round the pivots' corners, not their pixel centres.
    const Spot centre = {needle.header.position.x * 1.0, needle.header.position.y * 1.0};
    const ScalePoint &p0 = needle.scale_table[0], &p1 = needle.scale_table[1];
    auto reach = [&](const ScalePoint& p) { return std::hypot(p.x - centre.x, p.y - centre.y); };
    auto radiusAt = [&](double g) {
        return reach(p0) + (reach(p1) - reach(p0)) * (g - p0.value) / (p1.value - p0.value);
    };
    const double full = std::max(p0.value, p1.value);
    // Beyond its two ends the arc's rings meet the rim and the legends; the
    // letters reach to a pixel short of the long ticks, so no ring inside those.
    constexpr double kPastTheEnds = 5.0;
    const double first = scaleDirection(needle, p0.value), last = scaleDirection(needle, p1.value);
    Dial ticks{.what = std::string(tank) + " arc",
               .centre = centre,
               .marks = {},
               .lowest = face::kTickInnerMajor - 0.5,
               .highest = 200.0,
               .gaps = {{last + kPastTheEnds, first - kPastTheEnds}},
               .covers = {}};
    double otherReach = 0;
    for (uint32_t i = 0; i < other.scale_count; ++i) {
        const ScalePoint& p = other.scale_table[i];
        otherReach =
            std::max(otherReach, std::hypot(p.x - other.header.position.x, p.y - other.header.position.y));
    }
    ticks.covers.push_back({{other.header.position.x * 1.0, other.header.position.y * 1.0},
                            otherReach + face::kTickBeyondPoint});
    std::vector<double> gallons;
    for (int g = 0; g < full; g += face::kMinorStep) gallons.push_back(g);
    gallons.push_back(full);
    for (double g : gallons) {
        bool lettered = g == full || int(g) % 40 == 0;
        ticks.marks.push_back({std::to_string(int(g)), scaleDirection(needle, g),
                               lettered ? face::kTickInnerMajor : face::kTickInnerMinor,
                               radiusAt(g) + face::kTickBeyondPoint});
        if (lettered) {
            t.labels.push_back({std::string(tank) + " " + std::to_string(int(g)),
                                pointOnRay(centre, face::kLabelRadius, scaleDirection(needle, g)), {11.0, 7.0}});
        }
    }
    t.dials.push_back(ticks);
    t.needles.push_back({std::string(tank) + " needle", &needle});
}

TEST_F(Tankpair, FaceShowsEveryTickAndLetterWhereTheGeometryPutsThem) {
    FaceTable t{.what = "tankpair face"};
    addTankArc(t, "left", *left(), *right());
    addTankArc(t, "right", *right(), *left());
    expectFace(readBitmap(module.handle, 4864), t);
}

}  // namespace
