// An oil pressure gauge through its shipped module (built once per engine,
// GAUGE_UNDER_TEST names which): a face and one needle whose value is held
// between 0 and 600 on a scale that runs to 1000.
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

struct Engine {
    const char* name;
    uint32_t pressureToken;
};
constexpr Engine kEngines[] = {{"lubedial1", 562}, {"lubedial2", 572}};

const Engine& engineUnderTest() { return rowNamed(kEngines, GAUGE_UNDER_TEST); }

class Lubedial : public GaugeTest {
protected:
    void SetUp() override { load(GAUGE_UNDER_TEST); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Lubedial, RecordsHoldTheFaceAndTheEnginesNeedle) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u) << GAUGE_UNDER_TEST;
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 5120, .image_flags = kImageFlagsWithBit14});
    expectNeedle(needle(), {
        .resource_id = 4352,
        .position = geometry::lubedial::kPivot,
        .offset = geometry::lubedial::kOffset,
        .image_flags = kImageFlagsWithBit14,
        .last = true,
        .token = engineUnderTest().pressureToken,
        .scale = {geometry::lubedial::kScale.begin(), geometry::lubedial::kScale.end()},
    });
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
    ASSERT_EQ(face.width, geometry::lubedial::kFaceSize.x) << GAUGE_UNDER_TEST << " face";
    ASSERT_EQ(face.rows(), geometry::lubedial::kFaceSize.y) << GAUGE_UNDER_TEST << " face";
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
            << GAUGE_UNDER_TEST << " face has no mark at scale point " << i << " (" << p.x << ", " << p.y << ")";
    }
    Bitmap8 bar = readBitmap(module.handle, 4352);
    ASSERT_EQ(bar.width, geometry::lubedial::kNeedleSize.x) << GAUGE_UNDER_TEST << " needle";
    ASSERT_EQ(bar.rows(), geometry::lubedial::kNeedleSize.y) << GAUGE_UNDER_TEST << " needle";
    EXPECT_GT(brightestNear(bar, 23, 2, 2), 150) << GAUGE_UNDER_TEST << " needle tip is not white along +x";
}

// What the face must show, from the geometry: a tick every 50 (longer every
// 100, longest every 200) where the needle points for it, the numerals 0 to
// 10 on the longest, and the needle's scale points on their ticks. The dial
// is drawn round the pivot's corner, not its pixel centre.
FaceTable pressureFace(const NeedleElement& needle) {
    namespace shape = geometry::lubedial;
    const Spot centre = {shape::kPivot.x * 1.0, shape::kPivot.y * 1.0};
    Dial ticks{.what = "ticks",
               .centre = centre,
               .marks = {},
               .lowest = shape::kMajorInner - 1.0,
               .highest = shape::kTickOuter + 1.0};
    FaceTable t{.what = std::string(GAUGE_UNDER_TEST) + " face", .needles = {{"needle", &needle}}};
    for (int value = 0; value <= 1000; value += 50) {
        double inner = value % 200 == 0   ? shape::kMajorInner
                       : value % 100 == 0 ? shape::kMediumInner
                                          : shape::kMinorInner;
        double a = scaleDirection(needle, value);
        ticks.marks.push_back({std::to_string(value), a, inner, shape::kTickOuter});
        if (value % 200 == 0) {
            t.labels.push_back({std::to_string(value / 100), pointOnRay(centre, shape::kLabelRadius, a), {5.0, 4.0}});
        }
    }
    t.dials.push_back(ticks);
    return t;
}

TEST_F(Lubedial, FaceShowsEveryTickAndNumeralWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 5120), pressureFace(*needle()));
}

}  // namespace
