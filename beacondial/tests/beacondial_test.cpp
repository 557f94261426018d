// The radio compass through its shipped module: a face and one needle that
// passes the bearing (token 39) through, unchanged, to a five-point scale.
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

// The dial is drawn round the pivot's corner, not its pixel centre: half a
// pixel of the tolerance goes to that.
constexpr Spot kDrawnCentre = {geometry::needle::kPivot.x * 1.0, geometry::needle::kPivot.y * 1.0};

class Beacondial : public GaugeTest {
protected:
    void SetUp() override { load("beacondial"); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Beacondial, ChainIsTheFaceThenTheBearingNeedle) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 4864, .image_flags = kImageFlagsDefault});
    expectNeedle(needle(), {
        .resource_id = 4352,
        .position = geometry::needle::kPivot,
        .offset = geometry::needle::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = 39,
        .scale = {geometry::needle::kScale.begin(), geometry::needle::kScale.end()},
    });
}

TEST_F(Beacondial, BearingPassesThroughWithoutWrapOrClamp) {
    for (double bearing : {0.0, 90.0, 180.0, 270.0, 359.0, 359.5, 360.0, 400.0, -10.0}) {
        needle()->source.value = bearing;
        EXPECT_EQ(callValue(needle()), bearing) << "bearingNeedleValue(" << bearing << ")";
    }
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle())));
}

TEST_F(Beacondial, RepeatedCallsKeepBitTwoSetAndTheFaceUntouched) {
    needle()->source.value = 45.0;
    callValue(needle());
    callValue(needle());  // same value again: bit 2 is set on every call
    EXPECT_EQ(needle()->header.image_flags, kImageFlagsDefault | kImageFlagUpdated);
    EXPECT_EQ(chain()[0]->image_flags, kImageFlagsDefault);
}

TEST_F(Beacondial, UpdateRefreshesNothing) {
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty());
}

TEST_F(Beacondial, FaceHasAMarkAtEveryScalePointAndTheNeedleItsHub) {
    Bitmap8 face = readBitmap(module.handle, 4864);
    ASSERT_EQ(face.width, geometry::face::kSize.x);
    ASSERT_EQ(face.rows(), geometry::face::kSize.y);
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150) << "no mark at bearingScale point " << i;
    }
    Bitmap8 pointer = readBitmap(module.handle, 4352);
    ASSERT_EQ(pointer.width, geometry::needle::kSize.x);
    ASSERT_EQ(pointer.rows(), geometry::needle::kSize.y);
    const Point hub = geometry::needle::kOffset;
    EXPECT_GT(brightestNear(pointer, hub.x, hub.y, 2), 60) << "needle hub is not at its pivot";
    EXPECT_GT(brightestNear(pointer, pointer.width - 5, hub.y, 3), 150) << "needle tip is not along +x";
}

// What the dial must show, from the geometry: a tick every 5 degrees of
// bearing where the needle points for it, long every 10, a numeral every 30
// on its ray between the ticks and the rim; every scale point on its tick.
FaceTable bearingDial(const NeedleElement& needle) {
    namespace face = geometry::face;
    Dial ticks{.what = "ticks",
               .centre = kDrawnCentre,
               .marks = {},
               .lowest = face::kMajorTickInner - 1.0,
               .highest = face::kTickOuter + 1.0};
    // The last point, 359, closes the circle just short of 0, between two ticks.
    const uint32_t last = needle.scale_count - 1;
    FaceTable t{.what = "beacondial face",
                .needles = {{"needle", &needle, kMarkTolerancePx, {last}}},
                .labelCentre = kDrawnCentre};
    for (int bearing = 0; bearing < 360; bearing += 5) {
        ticks.marks.push_back({std::to_string(bearing), scaleDirection(needle, bearing),
                               bearing % 10 == 0 ? face::kMajorTickInner : face::kMinorTickInner,
                               face::kTickOuter});
    }
    for (int bearing = 0; bearing < 360; bearing += 30) {
        t.rayLabels.push_back({std::to_string(bearing),
                               scaleDirection(needle, bearing),
                               face::kNumeralRing[0],
                               face::kNumeralRing[1],
                               {9.0, 7.0}});
    }
    t.dials.push_back(ticks);
    return t;
}

TEST_F(Beacondial, FaceShowsEveryTickAndNumeralWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 4864), bearingDial(*needle()));
}

}  // namespace
