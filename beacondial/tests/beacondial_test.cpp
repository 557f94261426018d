// The radio compass through its shipped module: a face and one needle that
// passes the bearing (token 39) through, unchanged, to a five-point scale.
#include <cmath>

#include "testhost.h"

namespace {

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
        .position = Point{144, 151},
        .offset = Point{40, 11},
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = 39,
        .scale = {{140, 63, 0.0}, {232, 147, 90.0}, {145, 237, 180.0}, {53, 149, 270.0}, {138, 61, 359.0}},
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
    ASSERT_EQ(face.width, 280);
    ASSERT_EQ(face.rows(), 282);
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150) << "no mark at bearingScale point " << i;
    }
    Bitmap8 pointer = readBitmap(module.handle, 4352);
    ASSERT_EQ(pointer.width, 125);
    ASSERT_EQ(pointer.rows(), 18);
    EXPECT_GT(brightestNear(pointer, 40, 11, 2), 60) << "needle hub is not at its pivot";
    EXPECT_GT(brightestNear(pointer, 120, 11, 3), 150) << "needle tip is not along +x";
}

}  // namespace
