// An exhaust gas temperature gauge through its shipped module (built once per
// engine, GAUGE_UNDER_TEST names which): a face and one needle that turns the
// host's degrees Rankine into degrees Celsius, unclamped, on a three-point
// scale whose pixels differ between the two engines.
#include <cmath>
#include <iterator>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

namespace shape = geometry::heatdial;

struct Engine {
    const char* name;
    uint32_t temperatureToken;
    std::array<ScalePoint, 3> scale;
};
constexpr Engine kEngines[] = {
    {"heatdial1", 567, shape::kEngineScales[0]},
    {"heatdial2", 577, shape::kEngineScales[1]},
};

const Engine& engineUnderTest() { return rowNamed(kEngines, GAUGE_UNDER_TEST); }

class Heatdial : public GaugeTest {
protected:
    void SetUp() override { load(GAUGE_UNDER_TEST); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Heatdial, RecordsHoldTheFaceAndTheEnginesNeedleAndScale) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u) << GAUGE_UNDER_TEST;
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 5120, .image_flags = kImageFlagsWithBit14});
    const Engine& engine = engineUnderTest();
    expectNeedle(needle(), {
        .resource_id = 4352,
        .position = shape::kPivot,
        .offset = shape::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = engine.temperatureToken,
        .scale = {std::begin(engine.scale), std::end(engine.scale)},
    });
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << GAUGE_UNDER_TEST << " refreshed a record at update";
}

// Divide first, then subtract 273.0 (not 273.15); nothing is clamped.
TEST_F(Heatdial, RankineBecomesCelsiusWithoutLimits) {
    const struct {
        double rankine, celsius;
    } cases[] = {
        {491.4, 0.0},   {1211.4, 400.0},        {1931.4, 800.0}, {900.0, 227.0},
        {1800.0, 727.0}, {0.0, -273.0},          {2400.0, 1060.3333333333333},
        {-180.0, -373.0}, {1e6, 1e6 / 1.8 - 273.0},
    };
    for (const auto& c : cases) {
        needle()->source.value = c.rankine;
        EXPECT_NEAR(callValue(needle()), c.celsius, 1e-9) << GAUGE_UNDER_TEST << " egtValue(" << c.rankine << ")";
    }
    for (double extreme : {infinity(), -infinity()}) {
        needle()->source.value = extreme;
        EXPECT_EQ(callValue(needle()), extreme) << GAUGE_UNDER_TEST << " egtValue(" << extreme << ")";
    }
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle()))) << GAUGE_UNDER_TEST << " egtValue(NaN)";
}

// One face serves both engines, so it has marks under either engine's points.
TEST_F(Heatdial, FaceHasMarksUnderBothEnginesScalesAndTheNeedlePointsAlongX) {
    Bitmap8 face = readBitmap(module.handle, 5120);
    ASSERT_EQ(face.width, shape::kFaceSize.x) << GAUGE_UNDER_TEST << " face";
    ASSERT_EQ(face.rows(), shape::kFaceSize.y) << GAUGE_UNDER_TEST << " face";
    for (const Engine& engine : kEngines) {
        for (const ScalePoint& p : engine.scale) {
            EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150)
                << GAUGE_UNDER_TEST << " face has no mark at " << engine.name << "'s point for "
                << p.value << " (" << p.x << ", " << p.y << ")";
        }
    }
    Bitmap8 bar = readBitmap(module.handle, 4352);
    ASSERT_EQ(bar.width, shape::kNeedleSize.x) << GAUGE_UNDER_TEST << " needle";
    ASSERT_EQ(bar.rows(), shape::kNeedleSize.y) << GAUGE_UNDER_TEST << " needle";
    EXPECT_GT(brightestNear(bar, 20, 2, 2), 150) << GAUGE_UNDER_TEST << " needle tip is not white along +x";
}

// What the shared face must show, from the geometry: a mark every 50
// degrees midway between where the two engines' needles point for it
// (longer every 100; every 200 a wedge taking in both, with its numeral), and
// this engine's scale points on their marks. Drawn round the pivot's corner.
FaceTable egtFace(const NeedleElement& needle) {
    const Spot centre = {shape::kPivot.x * 1.0, shape::kPivot.y * 1.0};
    auto midway = [](double value) {
        double sum = 0;
        for (const auto& table : shape::kEngineScales)
            sum += scaleDirection(table.data(), table.size(), shape::kPivot, value);
        return sum / shape::kEngineScales.size();
    };
    Dial marks{.what = "marks",
               .centre = centre,
               .marks = {},
               .lowest = shape::kMajorInner - 1.0,
               .highest = shape::kTickOuter + 1.0};
    FaceTable t{.what = std::string(GAUGE_UNDER_TEST) + " face", .needles = {{"needle", &needle}}};
    for (int value = 0; value <= 800; value += 50) {
        double inner = value % 200 == 0   ? shape::kMajorInner
                       : value % 100 == 0 ? shape::kMediumInner
                                          : shape::kMinorInner;
        double a = midway(value);
        marks.marks.push_back({std::to_string(value), a, inner, shape::kTickOuter});
        if (value % 200 == 0) {
            t.labels.push_back({std::to_string(value / 100), pointOnRay(centre, shape::kLabelRadius, a), {3.5, 4.0}});
        }
    }
    t.dials.push_back(marks);
    return t;
}

TEST_F(Heatdial, FaceShowsEveryMarkAndNumeralWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 5120), egtFace(*needle()));
}

}  // namespace
