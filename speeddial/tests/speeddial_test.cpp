// The airspeed indicator through its shipped module: a marker needle and,
// drawn over it, a pointer held to 0 .. 750 knots on a scale of about one and
// a half turns, and a knob whose two halves send one event each.
#include <cmath>
#include <span>

#include "geometry.h"
#include "testhost.h"

namespace {

constexpr uint32_t kAirspeedToken = 61;
constexpr uint32_t kSpeedMarkerToken = 116;

const std::vector<ScalePoint> kPointerScale(geometry::pointer::kScale.begin(), geometry::pointer::kScale.end());
const std::vector<ScalePoint> kMarkerScale(geometry::marker::kScale.begin(), geometry::marker::kScale.end());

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
        for (int x = 66; x <= 69; ++x) magenta |= tip.colour(x, y) == Rgb{255, 0, 255};
    }
    EXPECT_TRUE(magenta) << "speeddial marker has no magenta mark in columns 66 to 69";
}

}  // namespace
