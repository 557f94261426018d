// An RPM gauge through its shipped module (built once per engine,
// GAUGE_UNDER_TEST names which): a face and one needle whose value is held
// between 0 and 100 percent, the ends of its scale.
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

struct Engine {
    const char* name;
    uint32_t rpmToken;
};
constexpr Engine kEngines[] = {{"spooldial1", 626}, {"spooldial2", 645}};

const Engine& engineUnderTest() { return rowNamed(kEngines, GAUGE_UNDER_TEST); }

class Spooldial : public GaugeTest {
protected:
    void SetUp() override { load(GAUGE_UNDER_TEST); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Spooldial, RecordsHoldTheFaceAndTheEnginesNeedle) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u) << GAUGE_UNDER_TEST;
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 5120, .image_flags = kImageFlagsWithBit14});
    expectNeedle(needle(), {
        .resource_id = 4352,
        .position = geometry::spooldial::kPivot,
        .offset = geometry::spooldial::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = engineUnderTest().rpmToken,
        .scale = {geometry::spooldial::kScale.begin(), geometry::spooldial::kScale.end()},
    });
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << GAUGE_UNDER_TEST << " refreshed a record at update";
}

TEST_F(Spooldial, RpmIsHeldBetweenZeroAndOneHundred) {
    const struct {
        double in, out;
    } cases[] = {
        {100.0, 100.0}, {100.01, 100.0}, {120.0, 100.0}, {infinity(), 100.0},
        {0.0, 0.0},     {-3.0, 0.0},     {-0.01, 0.0},   {-infinity(), 0.0},
        {57.3, 57.3},   {99.99, 99.99},
    };
    for (const auto& c : cases) {
        needle()->source.value = c.in;
        EXPECT_EQ(callValue(needle()), c.out) << GAUGE_UNDER_TEST << " rpmValue(" << c.in << ")";
    }
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle()))) << GAUGE_UNDER_TEST << " rpmValue(NaN)";
}

TEST_F(Spooldial, FaceHasMarksUnderTheScaleAndTheNeedlePointsAlongX) {
    Bitmap8 face = readBitmap(module.handle, 5120);
    ASSERT_EQ(face.width, geometry::spooldial::kFaceSize.x) << GAUGE_UNDER_TEST << " face";
    ASSERT_EQ(face.rows(), geometry::spooldial::kFaceSize.y) << GAUGE_UNDER_TEST << " face";
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
            << GAUGE_UNDER_TEST << " face has no mark at scale point " << i << " (" << p.x << ", " << p.y << ")";
    }
    Bitmap8 bar = readBitmap(module.handle, 4352);
    ASSERT_EQ(bar.width, geometry::spooldial::kNeedleSize.x) << GAUGE_UNDER_TEST << " needle";
    ASSERT_EQ(bar.rows(), geometry::spooldial::kNeedleSize.y) << GAUGE_UNDER_TEST << " needle";
    EXPECT_GT(brightestNear(bar, 20, 2, 2), 150) << GAUGE_UNDER_TEST << " needle tip is not white along +x";
}

// What the face must show, from the geometry: a tick every 5 percent, long
// every 10, where the needle points for it, and the needle's scale points
// on their ticks. Its numerals and toothed disc stand a pixel inside the
// long ticks, too close for a ring or a box of their own there. The dial is
// drawn round the pivot's corner.
FaceTable rpmFace(const NeedleElement& needle) {
    namespace shape = geometry::spooldial;
    Dial ticks{.what = "ticks",
               .centre = {shape::kPivot.x * 1.0, shape::kPivot.y * 1.0},
               .marks = {},
               .lowest = shape::kMajorInner - 0.5,
               .highest = shape::kTickOuter + 1.0};
    for (int value = 0; value <= 100; value += 5) {
        ticks.marks.push_back({std::to_string(value), scaleDirection(needle, value),
                               value % 10 == 0 ? shape::kMajorInner : shape::kMinorInner, shape::kTickOuter});
    }
    return {
        .what = std::string(GAUGE_UNDER_TEST) + " face", .dials = {ticks}, .needles = {{"needle", &needle}}};
}

TEST_F(Spooldial, FaceShowsEveryTickWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 5120), rpmFace(*needle()));
}

}  // namespace
