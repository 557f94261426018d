// The vertical speed indicator through its shipped module: a face drawn
// twice (static root and icon), a pointer fed by the gauge-level rate record
// and offset by 6000, and a marker on the face's own scale.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

constexpr uint32_t kClimbRateToken = 556;
constexpr uint32_t kRateMarkerToken = 120;
constexpr Point kDialCentre = geometry::face::kPivot;

const std::vector<ScalePoint> kPointerScale(geometry::pointer::kScale.begin(), geometry::pointer::kScale.end());
const std::vector<ScalePoint> kMarkerScale(geometry::marker::kScale.begin(), geometry::marker::kScale.end());

// Direction of (x, y) seen from the dial's centre, degrees clockwise from 12 o'clock.
double directionOf(int x, int y) {
    double degrees = std::atan2(x - kDialCentre.x, -(y - kDialCentre.y)) * 180.0 / std::numbers::pi;
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

// Signed difference b - a, in -180 .. 180.
double turnBetween(double a, double b) { return std::remainder(b - a, 360.0); }

// Where a needle points for `value`: at the point holding it, or turned in
// proportion between the two points around it (taken in value order, the
// shorter way round); nothing outside the table.
std::optional<double> pointedDirection(const NeedleElement* needle, double value) {
    const ScalePoint* table = needle->scale_table;
    std::vector<ScalePoint> points(table, table + needle->scale_count);
    std::sort(points.begin(), points.end(),
              [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const ScalePoint& lo = points[i];
        const ScalePoint& hi = points[i + 1];
        if (value < lo.value || value > hi.value) continue;
        double from = directionOf(lo.x, lo.y);
        double share = (value - lo.value) / (hi.value - lo.value);
        return std::fmod(from + share * turnBetween(from, directionOf(hi.x, hi.y)) + 360.0, 360.0);
    }
    return std::nullopt;
}

const ScalePoint* pointHolding(const NeedleElement* needle, double value) {
    for (uint32_t i = 0; i < needle->scale_count; ++i) {
        if (std::fabs(needle->scale_table[i].value - value) < 1e-6) return &needle->scale_table[i];
    }
    return nullptr;
}

class Climbdial : public GaugeTest {
protected:
    void SetUp() override { load("climbdial"); }
    IconElement* faceIcon() { return element<IconElement>(1, kIcon); }
    NeedleElement* pointer() { return element<NeedleElement>(2, kNeedle); }
    NeedleElement* marker() { return element<NeedleElement>(3, kNeedle); }
};

TEST_F(Climbdial, ChainIsFaceIconPointerAndMarker) {
    auto all = chain();
    ASSERT_EQ(all.size(), 4u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 5888, .image_flags = kImageFlagsDefault});
    expectIcon(faceIcon(), {
        .resource_id = 5632,
        .image_flags = kImageFlagsDefault,
        .token = 0,
        .icon_mode = 3,
        .icon_count = 2,
    });
    expectNeedle(pointer(), {
        .resource_id = 4352,
        .position = kDialCentre,
        .offset = geometry::pointer::kOffset,
        .image_flags = kImageFlagsDefault,
        .token = kClimbRateToken,
        .scale = kPointerScale,
    });
    expectNeedle(marker(), {
        .resource_id = 4864,
        .position = kDialCentre,
        .offset = geometry::marker::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = kRateMarkerToken,
        .scale = kMarkerScale,
    });
}

TEST_F(Climbdial, UpdateRefreshesTheSevenGaugeLevelRecordsInOrder) {
    service(kServiceUpdate);
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{556, 0, 626, 645, 664, 683, 364}));
    service(kServiceUpdate);
    EXPECT_EQ(tokensRefreshed().size(), 14u) << "climbdial second update";
}

// The pointer reads the rate refreshed at the update (per second), never its
// own source record, which the test fills with something else.
TEST_F(Climbdial, PointerTakesTheGaugeLevelRateInFeetPerMinutePlus6000Clamped) {
    const struct {
        double perSecond, tableValue;
    } cases[] = {
        {0.0, 6000.0},   {10.0, 6600.0},  {-10.0, 5400.0}, {100.0, 12000.0}, {100.5, 12000.0},
        {-100.0, 0.0},   {-150.0, 0.0},   {-99.5, 30.0},   {99.5, 11970.0},  {infinity(), 12000.0},
        {-infinity(), 0.0},
    };
    for (const auto& c : cases) {
        setHostValueAndUpdate(kClimbRateToken, c.perSecond);
        pointer()->source.value = 42.0;
        EXPECT_EQ(callValue(pointer()), c.tableValue)
            << "climbdial climbRateValue with gauge-level 556 = " << c.perSecond;
    }
    setHostValueAndUpdate(kClimbRateToken, quietNaN());
    EXPECT_TRUE(std::isnan(callValue(pointer()))) << "climbdial climbRateValue(NaN)";

    // A changed own record changes nothing; a changed gauge-level one does.
    setHostValueAndUpdate(kClimbRateToken, 20.0);
    pointer()->source.value = -80.0;
    EXPECT_EQ(callValue(pointer()), 7200.0) << "climbdial climbRateValue read its own source record";
    levelRecord(kClimbRateToken)->value = -20.0;
    EXPECT_EQ(callValue(pointer()), 4800.0) << "climbdial climbRateValue ignored the gauge-level record";
}

TEST_F(Climbdial, MarkerIsHeldWithinSixThousandEitherWay) {
    const struct {
        double in, out;
    } cases[] = {
        {6000.0, 6000.0},  {6000.5, 6000.0}, {7500.0, 6000.0},   {-6000.0, -6000.0},
        {-6000.5, -6000.0}, {-6500.0, -6000.0}, {2500.0, 2500.0}, {-5999.0, -5999.0},
        {0.0, 0.0},        {infinity(), 6000.0}, {-infinity(), -6000.0},
    };
    setHostValueAndUpdate(kClimbRateToken, 77.0);  // the marker must not read it
    for (const auto& c : cases) {
        marker()->source.value = c.in;
        EXPECT_EQ(callValue(marker()), c.out) << "climbdial rateMarkerValue(" << c.in << ")";
    }
    marker()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(marker()))) << "climbdial rateMarkerValue(NaN)";
}

TEST_F(Climbdial, FaceIconPassesItsOwnRecordThrough) {
    for (double v : {0.0, 1.0, -3.5}) {
        faceIcon()->source.value = v;
        EXPECT_EQ(callValue(faceIcon()), v) << "climbdial faceIconValue(" << v << ")";
    }
}

// The same rate on both needles must name the same mark: feed each marker
// point's rate to the pointer (per second, through 556) and to the marker
// (per minute) and compare where the two tables point. Where the pointer has
// a point of its own for the mark, it is that mark's pixel give or take a
// few; between its points the host turns it in proportion, which puts it
// within a few degrees of the mark.
TEST_F(Climbdial, PointerAndMarkerNameTheSameMarkForTheSameRate) {
    for (const ScalePoint& mark : kMarkerScale) {
        double feetPerMinute = mark.value;
        setHostValueAndUpdate(kClimbRateToken, feetPerMinute / 60.0);
        marker()->source.value = feetPerMinute;
        double pointerValue = callValue(pointer());
        double markerValue = callValue(marker());

        std::optional<double> pointerTurn = pointedDirection(pointer(), pointerValue);
        std::optional<double> markerTurn = pointedDirection(marker(), markerValue);
        ASSERT_TRUE(pointerTurn && markerTurn) << "climbdial: " << feetPerMinute << " fpm is off a table";
        const ScalePoint* own = pointHolding(pointer(), pointerValue);
        double allowed = own ? 1.5 : 5.0;
        EXPECT_LE(std::fabs(turnBetween(*markerTurn, *pointerTurn)), allowed)
            << "climbdial at " << feetPerMinute << " fpm: pointer (value " << pointerValue << ") at "
            << *pointerTurn << " degrees, marker at " << *markerTurn;
        if (own) {
            EXPECT_LE(std::hypot(own->x - mark.x, own->y - mark.y), 4.0)
                << "climbdial at " << feetPerMinute << " fpm: pointer point (" << own->x << ", " << own->y
                << ") is not the marker's (" << mark.x << ", " << mark.y << ")";
        }
    }
}

TEST_F(Climbdial, TooltipNamesTheInstrument) {
    auto areas = mouseAreas(module.gauge);
    ASSERT_EQ(areas.size(), 4u) << "climbdial mouse list";
    ASSERT_EQ(areas[1]->kind, kMouseTooltip) << "climbdial mouse area 1";
    EXPECT_STREQ(areas[1]->callback.tooltip, "Vertical Speed Indicator");
}

TEST_F(Climbdial, FaceCopiesAreIdenticalAndCarryTheMarksTheNeedlesPointAt) {
    Bitmap8 face = readBitmap(module.handle, 5888);
    ASSERT_EQ(face.width, geometry::face::kSize.x);
    ASSERT_EQ(face.rows(), geometry::face::kSize.y);
    for (uint32_t id : {5632u, 5633u}) {
        Bitmap8 copy = readBitmap(module.handle, id);
        ASSERT_EQ(copy.width, face.width) << "climbdial icon picture " << id;
        ASSERT_EQ(copy.rows(), face.rows()) << "climbdial icon picture " << id;
        bool same = true;
        for (int y = 0; y < face.rows() && same; ++y) {
            for (int x = 0; x < face.width && same; ++x) same = copy.colour(x, y) == face.colour(x, y);
        }
        EXPECT_TRUE(same) << "climbdial icon picture " << id << " differs from the face";
    }
    for (const ScalePoint& p : kMarkerScale) {
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
            << "climbdial face has no mark for " << p.value << " fpm at (" << p.x << ", " << p.y << ")";
    }
    Bitmap8 bar = readBitmap(module.handle, 4352);
    ASSERT_EQ(bar.width, geometry::pointer::kSize.x);
    ASSERT_EQ(bar.rows(), geometry::pointer::kSize.y);
    EXPECT_GT(brightestNear(bar, 70, 6, 2), 200) << "climbdial pointer tip is not white along +x";
    Bitmap8 tip = readBitmap(module.handle, 4864);
    ASSERT_EQ(tip.width, geometry::marker::kSize.x);
    ASSERT_EQ(tip.rows(), geometry::marker::kSize.y);
    bool magenta = false;
    for (int y = 3; y <= 9; ++y) {
        for (int x = 78; x <= 81; ++x) magenta |= tip.colour(x, y) == Rgb{215, 1, 117};
    }
    EXPECT_TRUE(magenta) << "climbdial marker has no magenta mark in columns 78 to 81";
}

// What the face must show, from the geometry: a mark at every 100 feet per
// minute below 1000 and every 500 beyond, either way, long at 0, 500 and the
// thousands; the numerals 0, .5 and 1 to 4 either way; both needles' scale
// points on their marks. The face's own scale is the marker's table closed
// at +6000 by the pointer's last point.
FaceTable climbFace(const NeedleElement& pointer, const NeedleElement& marker) {
    namespace face = geometry::face;
    std::vector<ScalePoint> scale(geometry::marker::kScale.begin(), geometry::marker::kScale.end());
    const ScalePoint climbEnd = geometry::pointer::kScale.back();
    scale.push_back({climbEnd.x, climbEnd.y, climbEnd.value - geometry::pointer::kValueOffset});
    auto towards = [&](double rate) {
        return scaleDirection(scale.data(), scale.size(), face::kPivot, rate);
    };
    const Spot pivot = pixelCentre(face::kPivot);
    Dial marks{.what = "marks",
               .centre = pivot,
               .marks = {},
               .lowest = face::kMajorInner - 1.0,
               .highest = face::kMarkOuter + 1.0};
    std::vector<int> rates = {0};
    for (int r = 100; r < 1000; r += 100) rates.insert(rates.end(), {r, -r});
    for (int r = 1000; r <= 6000; r += 500) rates.insert(rates.end(), {r, -r});
    for (int r : rates) {
        int a = std::abs(r);
        double inner = a == 0 || a == 500 || a % 1000 == 0 ? face::kMajorInner
                       : a % 500 == 0                      ? face::kMediumInner
                                                           : face::kMinorInner;
        marks.marks.push_back({std::to_string(r), towards(r), inner, face::kMarkOuter});
    }
    FaceTable t{
        .what = "climbdial face", .dials = {marks}, .needles = {{"pointer", &pointer}, {"marker", &marker}}};
    for (int r : {0, 500, 1000, 2000, 3000, 4000, -500, -1000, -2000, -3000, -4000}) {
        t.labels.push_back({std::to_string(r), pointOnRay(pivot, face::kNumeralRadius, towards(r)), {5.5, 5.5}});
    }
    return t;
}

TEST_F(Climbdial, FaceShowsEveryMarkAndNumeralWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 5888), climbFace(*pointer(), *marker()));
}

}  // namespace
