// An oil pressure gauge through its shipped module (built once per engine,
// GAUGE_UNDER_TEST names which): a face and one needle whose value is held
// between 0 and 600 on a scale that runs to 1000.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testhost.h"

namespace {

struct Engine {
    const char* name;
    uint32_t pressureToken;
};
constexpr Engine kEngines[] = {{"lubedial1", 562}, {"lubedial2", 572}};

const Engine& engineUnderTest() {
    for (const Engine& e : kEngines) {
        if (std::strcmp(e.name, GAUGE_UNDER_TEST) == 0) return e;
    }
    std::abort();
}

class Lubedial : public GaugeTest {
protected:
    void SetUp() override { load(GAUGE_UNDER_TEST); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Lubedial, RecordsHoldTheFaceAndTheEnginesNeedle) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u) << GAUGE_UNDER_TEST;
    EXPECT_EQ(all[0]->resource_id, 5120u) << GAUGE_UNDER_TEST << " face";
    EXPECT_EQ(all[0]->image_flags, kImageFlagsWithBit14) << GAUGE_UNDER_TEST << " face";
    NeedleElement* n = needle();
    EXPECT_EQ(n->header.resource_id, 4352u) << GAUGE_UNDER_TEST << " needle";
    EXPECT_EQ(n->header.position.x, 40) << GAUGE_UNDER_TEST << " needle position";
    EXPECT_EQ(n->header.position.y, 40) << GAUGE_UNDER_TEST << " needle position";
    EXPECT_EQ(n->header.offset.x, -3) << GAUGE_UNDER_TEST << " needle offset";
    EXPECT_EQ(n->header.offset.y, 4) << GAUGE_UNDER_TEST << " needle offset";
    EXPECT_EQ(n->header.image_flags, kImageFlagsWithBit14) << GAUGE_UNDER_TEST << " needle";
    EXPECT_EQ(n->header.next_list, nullptr) << GAUGE_UNDER_TEST << " needle";
    EXPECT_EQ(n->source.token, engineUnderTest().pressureToken) << GAUGE_UNDER_TEST << " needle source";
    ASSERT_EQ(n->scale_count, 2u) << GAUGE_UNDER_TEST;
    const ScalePoint expected[] = {{16, 58, 0.0}, {63, 59, 1000.0}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(n->scale_table[i].x, expected[i].x) << GAUGE_UNDER_TEST << " scale point " << i;
        EXPECT_EQ(n->scale_table[i].y, expected[i].y) << GAUGE_UNDER_TEST << " scale point " << i;
        EXPECT_EQ(n->scale_table[i].value, expected[i].value) << GAUGE_UNDER_TEST << " scale point " << i;
    }
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << GAUGE_UNDER_TEST << " refreshed a record at update";
}

// The same for both engines: the upper limit stops short of the scale's end.
TEST_F(Lubedial, PressureIsHeldBetweenZeroAndSixHundred) {
    const struct {
        double in, out;
    } cases[] = {
        {600.0, 600.0}, {600.5, 600.0}, {1000.0, 600.0}, {infinity(), 600.0},
        {0.0, 0.0},     {-0.5, 0.0},    {-50.0, 0.0},    {-infinity(), 0.0},
        {250.0, 250.0}, {599.75, 599.75}, {0.25, 0.25},
    };
    for (const auto& c : cases) {
        needle()->source.value = c.in;
        EXPECT_EQ(callValue(needle()), c.out) << GAUGE_UNDER_TEST << " oilPressureValue(" << c.in << ")";
    }
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle()))) << GAUGE_UNDER_TEST << " oilPressureValue(NaN)";
}

TEST_F(Lubedial, FaceHasMarksUnderTheScaleAndTheNeedlePointsAlongX) {
    Bitmap8 face = readBitmap(module.handle, 5120);
    ASSERT_EQ(face.width, 77) << GAUGE_UNDER_TEST << " face";
    ASSERT_EQ(face.rows(), 77) << GAUGE_UNDER_TEST << " face";
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
            << GAUGE_UNDER_TEST << " face has no mark at scale point " << i << " (" << p.x << ", " << p.y << ")";
    }
    Bitmap8 bar = readBitmap(module.handle, 4352);
    ASSERT_EQ(bar.width, 28) << GAUGE_UNDER_TEST << " needle";
    ASSERT_EQ(bar.rows(), 5) << GAUGE_UNDER_TEST << " needle";
    EXPECT_GT(brightestNear(bar, 23, 2, 2), 150) << GAUGE_UNDER_TEST << " needle tip is not white along +x";
}

}  // namespace
