// The airspeed indicator through its shipped module: a marker needle and,
// drawn over it, a pointer held to 0 .. 750 knots on a scale of about one and
// a half turns, and a knob whose two halves send one event each.
#include <cmath>
#include <iterator>
#include <span>

#include "testhost.h"

namespace {

constexpr uint32_t kAirspeedToken = 61;
constexpr uint32_t kSpeedMarkerToken = 116;

constexpr ScalePoint kPointerScale[] = {
    {36, 110, 0.0},   {26, 97, 100.0},  {17, 53, 150.0},  {45, 17, 200.0},  {90, 16, 250.0},
    {120, 46, 300.0}, {118, 85, 350.0}, {82, 92, 400.0},  {62, 94, 450.0},  {44, 84, 500.0},
    {38, 65, 550.0},  {46, 46, 600.0},  {62, 37, 650.0},  {82, 38, 700.0},  {98, 52, 750.0},
};
constexpr ScalePoint kMarkerScale[] = {
    {36, 110, 0.0},   {26, 97, 100.0},  {15, 53, 150.0},  {44, 18, 200.0},  {89, 16, 250.0},
    {120, 46, 300.0}, {118, 85, 350.0}, {93, 114, 400.0}, {61, 96, 450.0},  {44, 84, 500.0},
};

void expectNeedle(const NeedleElement* n, uint32_t bitmap, Point position, Point offset, uint32_t token,
                  const ScalePoint* scale, size_t count, const char* what) {
    EXPECT_EQ(n->header.resource_id, bitmap) << "speeddial " << what;
    EXPECT_EQ(n->header.position.x, position.x) << "speeddial " << what << " position";
    EXPECT_EQ(n->header.position.y, position.y) << "speeddial " << what << " position";
    EXPECT_EQ(n->header.offset.x, offset.x) << "speeddial " << what << " offset";
    EXPECT_EQ(n->header.offset.y, offset.y) << "speeddial " << what << " offset";
    EXPECT_EQ(n->header.image_flags, kImageFlagsDefault) << "speeddial " << what;
    EXPECT_EQ(n->source.token, token) << "speeddial " << what << " source";
    ASSERT_EQ(n->scale_count, count) << "speeddial " << what << " scale_count";
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(n->scale_table[i].x, scale[i].x) << "speeddial " << what << " scale point " << i;
        EXPECT_EQ(n->scale_table[i].y, scale[i].y) << "speeddial " << what << " scale point " << i;
        EXPECT_EQ(n->scale_table[i].value, scale[i].value) << "speeddial " << what << " scale point " << i;
    }
}

class Speeddial : public GaugeTest {
protected:
    void SetUp() override { load("speeddial"); }
    NeedleElement* marker() { return element<NeedleElement>(1, kNeedle); }
    NeedleElement* pointer() { return element<NeedleElement>(2, kNeedle); }
};

TEST_F(Speeddial, ChainIsFaceMarkerThenPointer) {
    auto all = chain();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->resource_id, 4864u) << "speeddial face";
    EXPECT_EQ(all[0]->image_flags, kImageFlagsDefault) << "speeddial face";
    expectNeedle(marker(), 5120, {68, 68}, {18, 6}, kSpeedMarkerToken, kMarkerScale,
                 std::size(kMarkerScale), "marker");
    expectNeedle(pointer(), 4608, {67, 67}, {26, 8}, kAirspeedToken, kPointerScale,
                 std::size(kPointerScale), "pointer");
    EXPECT_EQ(pointer()->header.next_list, nullptr) << "speeddial pointer is not last";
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
        {2, {116, 102, 15, 27}, 1, 0x10168},
        {3, {95, 100, 18, 30}, 2, 0x10169},
    };
    for (const auto& k : knobs) {
        const MouseArea& a = *areas[k.index];
        ASSERT_EQ(a.kind, kMouseChild) << "speeddial mouse area " << k.index;
        EXPECT_EQ(a.box.x, k.box.x) << "speeddial mouse area " << k.index << " box";
        EXPECT_EQ(a.box.y, k.box.y) << "speeddial mouse area " << k.index << " box";
        EXPECT_EQ(a.box.width, k.box.width) << "speeddial mouse area " << k.index << " box";
        EXPECT_EQ(a.box.height, k.box.height) << "speeddial mouse area " << k.index << " box";
        EXPECT_EQ(a.cursor, k.cursor) << "speeddial mouse area " << k.index << " cursor";
        EXPECT_EQ(a.mouse_flags, 0x20200000u) << "speeddial mouse area " << k.index << " mouse_flags";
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
    ASSERT_EQ(face.width, 133);
    ASSERT_EQ(face.rows(), 131);
    const struct {
        const char* what;
        const ScalePoint* points;
        size_t count;
    } tables[] = {{"pointer", kPointerScale, std::size(kPointerScale)},
                  {"marker", kMarkerScale, std::size(kMarkerScale)}};
    for (const auto& table : tables) {
        for (const ScalePoint& p : std::span(table.points, table.count)) {
            EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
                << "speeddial face has no mark at the " << table.what << "'s point for " << p.value
                << " knots (" << p.x << ", " << p.y << ")";
        }
    }
    Bitmap8 bar = readBitmap(module.handle, 4608);
    ASSERT_EQ(bar.width, 81);
    ASSERT_EQ(bar.rows(), 13);
    EXPECT_GT(brightestNear(bar, 76, 6, 2), 150) << "speeddial pointer tip is not light along +x";
    Bitmap8 tip = readBitmap(module.handle, 5120);
    ASSERT_EQ(tip.width, 70);
    ASSERT_EQ(tip.rows(), 9);
    bool magenta = false;
    for (int y = 0; y <= 7; ++y) {
        for (int x = 66; x <= 69; ++x) magenta |= tip.colour(x, y) == Rgb{255, 0, 255};
    }
    EXPECT_TRUE(magenta) << "speeddial marker has no magenta mark in columns 66 to 69";
}

}  // namespace
