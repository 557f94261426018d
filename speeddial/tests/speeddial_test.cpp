// The airspeed indicator through its shipped module: a marker needle and,
// drawn over it, a pointer held to 0 .. 750 knots on a scale of about one and
// a half turns, and a knob whose two halves send one event each.
#include <cmath>
#include <span>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

// Checks that the gauge's two needles carry the geometry's scales, that their callbacks treat the
// same input differently, and that the face shows marks where those scales point. Callback tests
// write an element's own source and call it directly, with another value in the other needle to
// catch a mix-up. The face test takes its tick directions from the loaded needles, so the shipped
// records and the artwork are held to each other. No update is needed before a callback, since
// this gauge keeps no gauge-level records.
constexpr uint32_t kAirspeedToken = 61;
constexpr uint32_t kSpeedMarkerToken = 116;

const std::vector<ScalePoint> kPointerScale(geometry::pointer::kScale.begin(), geometry::pointer::kScale.end());
const std::vector<ScalePoint> kMarkerScale(geometry::marker::kScale.begin(), geometry::marker::kScale.end());

// The chain positions are fixed here: 1 is the marker and 2 the pointer, which has to come later
// to be drawn on top. Swapping them would hand each test the other needle, as both are of the same
// kind and the kind check would still pass.
class Speeddial : public GaugeTest {
protected:
    void SetUp() override { load("speeddial"); }
    NeedleElement* marker() { return element<NeedleElement>(1, kNeedle); }
    NeedleElement* pointer() { return element<NeedleElement>(2, kNeedle); }
};

TEST_F(Speeddial, ChainIsFaceMarkerThenPointer) {
    auto all = chain();
    ASSERT_EQ(all.size(), 3u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 4864, .image_flags = kImageFlagsDefault});
    expectNeedle(marker(), {
        .resource_id = 5120,
        .position = geometry::marker::kPivot,
        .offset = geometry::marker::kOffset,
        .image_flags = kImageFlagsDefault,
        .token = kSpeedMarkerToken,
        .scale = kMarkerScale,
    });
    expectNeedle(pointer(), {
        .resource_id = 4608,
        .position = geometry::pointer::kPivot,
        .offset = geometry::pointer::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = kAirspeedToken,
        .scale = kPointerScale,
    });
    service(kServiceUpdate);
    // Both needles have tokens of their own, yet the update must refresh neither: the service
    // callback deals with gauge-level records, and this gauge declares none.
    EXPECT_TRUE(tokensRefreshed().empty()) << "speeddial refreshed a record at update";
}

TEST_F(Speeddial, AirspeedIsHeldBetweenZeroAnd750) {
    const struct {
        double in, out;
    } cases[] = {
        {750.0, 750.0}, {760.0, 750.0}, {750.25, 750.0}, {infinity(), 750.0},
        {0.0, 0.0},     {-5.0, 0.0},    {-0.25, 0.0},    {-infinity(), 0.0},
        {425.0, 425.0}, {749.5, 749.5},
    };
    for (const auto& c : cases) {
        pointer()->source.value = c.in;
        marker()->source.value = 999.0;  // the pointer must not read it
        EXPECT_EQ(callValue(pointer()), c.out) << "speeddial airspeedValue(" << c.in << ")";
    }
    pointer()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(pointer()))) << "speeddial airspeedValue(NaN)";
}

// Not clamped, though its table ends at 500.
TEST_F(Speeddial, MarkerPassesItsSpeedThroughUnclamped) {
    // 760 and -20 are the kind of input that the pointer's callback would pull back to 750 and 0,
    // so they tell the two callbacks apart. The fixed 100 in the pointer would show up if the
    // marker read the wrong source.
    for (double v : {620.0, -20.0, 500.0, 0.0, 760.0, 1e9, -infinity()}) {
        marker()->source.value = v;
        pointer()->source.value = 100.0;
        EXPECT_EQ(callValue(marker()), v) << "speeddial speedMarkerValue(" << v << ")";
    }
    marker()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(marker()))) << "speeddial speedMarkerValue(NaN)";
}

TEST_F(Speeddial, KnobHalvesEachSendTheirOneEventAndTheTooltipNamesTheGauge) {
    auto areas = mouseAreas(module.gauge);
    ASSERT_EQ(areas.size(), 6u) << "speeddial mouse list";
    ASSERT_EQ(areas[1]->kind, kMouseTooltip) << "speeddial mouse area 1";
    EXPECT_STREQ(areas[1]->callback.tooltip, "Airspeed");
    const struct {
        size_t index;
        Box box;
        int32_t cursor;
        uint32_t event;
    } knobs[] = {
        {2, geometry::knob::kRightArea, 1, 0x10168},
        {3, geometry::knob::kLeftArea, 2, 0x10169},
    };
    for (const auto& k : knobs) {
        ASSERT_EQ(areas[k.index]->kind, kMouseChild) << "speeddial mouse area " << k.index;
        expectClickArea(k.index, {.box = k.box, .cursor = k.cursor, .mouse_flags = 0x20200000});
        // Three clicks in a row show that a click's effect does not depend on earlier ones. The
        // call count is checked besides the event list, so a click may make no other host call
        // either, and the parameter is read after the check that there is a call to read.
        for (int n = 1; n <= 3; ++n) {
            fakeHost().calls.clear();
            EXPECT_EQ(click(k.index), 0) << "speeddial mouse area " << k.index << " result";
            EXPECT_EQ(eventsSent(), std::vector<uint32_t>{k.event})
                << "speeddial mouse area " << k.index << ", click " << n;
            ASSERT_EQ(fakeHost().calls.size(), 1u) << "speeddial mouse area " << k.index;
            EXPECT_EQ(fakeHost().calls[0].parameter, 0u) << "speeddial mouse area " << k.index;
        }
    }
}

TEST_F(Speeddial, FaceHasMarksUnderBothScalesAndTheNeedlesPointAlongX) {
    Bitmap8 face = readBitmap(module.handle, 4864);
    ASSERT_EQ(face.width, geometry::face::kSize.x);
    ASSERT_EQ(face.rows(), geometry::face::kSize.y);
    const struct {
        const char* what;
        std::span<const ScalePoint> points;
    } tables[] = {{"pointer", kPointerScale}, {"marker", kMarkerScale}};
    for (const auto& table : tables) {
        for (const ScalePoint& p : table.points) {
            // The search reaches 3 pixels to each side, because scale points are whole pixels and
            // a tick's bright core may lie slightly beside them.
            EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
                << "speeddial face has no mark at the " << table.what << "'s point for " << p.value
                << " knots (" << p.x << ", " << p.y << ")";
        }
    }
    Bitmap8 bar = readBitmap(module.handle, 4608);
    ASSERT_EQ(bar.width, geometry::pointer::kSize.x);
    ASSERT_EQ(bar.rows(), geometry::pointer::kSize.y);
    EXPECT_GT(brightestNear(bar, 76, 6, 2), 150) << "speeddial pointer tip is not light along +x";
    Bitmap8 tip = readBitmap(module.handle, 5120);
    ASSERT_EQ(tip.width, geometry::marker::kSize.x);
    ASSERT_EQ(tip.rows(), geometry::marker::kSize.y);
    bool magenta = false;
    for (int y = 0; y <= 7; ++y) {
        // One exact magenta pixel in the 4 by 8 block is enough. The bitmap's size is asserted
        // first, so that these fixed coordinates are looked up in a picture of the expected
        // dimensions.
        for (int x = 66; x <= 69; ++x) magenta |= tip.colour(x, y) == Rgb{255, 0, 255};
    }
    EXPECT_TRUE(magenta) << "speeddial marker has no magenta mark in columns 66 to 69";
}

// What the face must show, from the geometry: the outer ring's ticks (a
// stop at zero, every 10 knots from 100 to 350, and 400), the inner ring's
// from 360 to 750, long every 50, the numerals in tens, and no mark under
// the knob; every scale point of both needles on its tick.
FaceTable airspeedFace(const NeedleElement& pointer, const NeedleElement& marker) {
    namespace face = geometry::face;
    const Spot pivot = pixelCentre(pointer.header.position);
    const Box right = geometry::knob::kRightArea, left = geometry::knob::kLeftArea;
    // The two halves are joined into one box, and its middle becomes the disc's centre. Halves
    // starting at x 10 and x 30, both 20 wide, span 10 to 50 and give 30. Taking the minimum and
    // maximum makes the result independent of which half lies further left.
    const Disc knob = {
        {(std::min(right.x, left.x) + std::max(right.x + right.width, left.x + left.width)) / 2.0,
         (std::min(right.y, left.y) + std::max(right.y + right.height, left.y + left.height)) / 2.0},
        face::kKnobRadius};
    // The numerals reach the long ticks' inner ends, so the rings start there;
    // the KNOTS legend below the pivot crosses them where the scale has no mark.
    constexpr DirectionGap kLegend = {150.0, 210.0};
    Dial outer{.what = "outer ring",
               .centre = pivot,
               .marks = {},
               .lowest = face::kOuterMajorInner,
               .highest = face::kOuterMarkOuter + 1.0,
               .gaps = {kLegend},
               .covers = {knob}};
    Dial inner{.what = "inner ring",
               .centre = pivot,
               .marks = {},
               .lowest = face::kInnerMajorInner,
               .highest = face::kInnerMarkOuter + 1.0,
               .covers = {knob}};
    // Zero is added by hand because the loop starts at 100; the scale has no ticks in between, and
    // this mark has an inner end of its own.
    outer.marks.push_back({"0", scaleDirection(pointer, 0), face::kZeroMarkInner, face::kOuterMarkOuter});
    for (int knots = 100; knots <= 750; knots += 10) {
        bool major = knots % 50 == 0;
        // The two conditions are separate, not an either-or, because 400 belongs to both rings: it
        // closes the outer one and lies within the inner one's range. 350 goes to the outer ring
        // alone, 360 to the inner ring alone.
        if (knots <= 350 || knots == face::kOuterLast) {
            outer.marks.push_back({std::to_string(knots), scaleDirection(pointer, knots),
                                   major ? face::kOuterMajorInner : face::kOuterMinorInner,
                                   face::kOuterMarkOuter});
        }
        if (knots >= face::kInnerFirst) {
            inner.marks.push_back({std::to_string(knots), scaleDirection(pointer, knots),
                                   major ? face::kInnerMajorInner : face::kInnerMinorInner,
                                   face::kInnerMarkOuter});
        }
    }
    // Both dials are copied, so their marks must be complete by now. The needles are kept as
    // pointers to the arguments, which therefore have to outlive the table.
    FaceTable t{.what = "speeddial face",
                .dials = {outer, inner},
                .needles = {{"pointer", &pointer}, {"marker", &marker}}};
    // The label is the speed in tens, so 450 is looked for as 45. Its place is found by going out
    // along the pointer's direction for that speed, which ties the numerals to the needle's scale
    // and not to fixed pixels.
    auto numeral = [&](int knots, double radius, Spot reach) {
        t.labels.push_back(
            {std::to_string(knots / 10), pointOnRay(pivot, radius, scaleDirection(pointer, knots)), reach});
    };
    for (int knots : {100, 150, 200, 300, 400}) numeral(knots, face::kOuterNumeralRadius, {6.5, 5.0});
    for (int knots : {450, 550, 650, 750}) numeral(knots, face::kInnerNumeralRadius, {5.5, 4.5});
    return t;
}

TEST_F(Speeddial, FaceShowsEveryTickAndNumeralWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 4864), airspeedFace(*pointer(), *marker()));
}

}  // namespace
