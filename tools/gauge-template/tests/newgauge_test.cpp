// The gauge through its shipped module: a face, one needle over a
// three-point scale, and one click area that sends one event.
#include <cmath>

#include "geometry.h"
#include "testhost.h"

namespace {

// Spelled out again because the gauge keeps its own constant in an unnamed namespace; the two must
// change together.
constexpr uint32_t kClickEvent = 0x10001;

class Newgauge : public GaugeTest {
protected:
    void SetUp() override { load("newgauge"); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Newgauge, ChainIsTheFaceThenTheNeedle) {
    auto all = chain();
    // Stops the test here on a wrong count, since all[0] is read next.
    ASSERT_EQ(all.size(), 2u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 100, .image_flags = kImageFlagsDefault});
    expectNeedle(needle(), {
        .resource_id = 101,
        .position = geometry::needle::kPivot,
        .offset = geometry::needle::kOffset,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = 61,
        .scale = {geometry::needle::kScale.begin(), geometry::needle::kScale.end()},
    });
}

TEST_F(Newgauge, NeedleIsHeldAtTheEndsOfItsScale) {
    // Inside the scale a value passes unchanged, as 37.5 does; beyond it the nearer end comes
    // back, so 250 gives 100.
    const struct {
        double in, out;
    } cases[] = {{-5.0, 0.0}, {0.0, 0.0}, {37.5, 37.5}, {100.0, 100.0}, {250.0, 100.0}, {-infinity(), 0.0}};
    for (const auto& c : cases) {
        needle()->source.value = c.in;
        EXPECT_EQ(callValue(needle()), c.out) << "needleValue(" << c.in << ")";
    }
    // NaN is unequal even to itself, so it can't be a row in the table above.
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle())));
}

TEST_F(Newgauge, ClickOnTheFaceSendsItsEventOnce) {
    // Index 1, because entry 0 of the gauge's mouse table opens the parent.
    expectClickArea(1, {.box = geometry::face::kClickArea, .cursor = 5, .mouse_flags = 0x20000000});
    // Drops calls recorded earlier; comparing the whole list then fails on a second event as well
    // as on a missing one.
    fakeHost().calls.clear();
    EXPECT_EQ(click(1), 0);
    EXPECT_EQ(eventsSent(), std::vector<uint32_t>{kClickEvent});
}

TEST_F(Newgauge, FaceHasAMarkAtEveryScalePointAndTheNeedleItsHub) {
    Bitmap8 picture = readBitmap(module.handle, 100);
    // The scale points are used below as pixel positions, which holds only if the bitmap has the
    // geometry's size.
    ASSERT_EQ(picture.width, geometry::face::kSize.x);
    ASSERT_EQ(picture.rows(), geometry::face::kSize.y);
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(picture, p.x, p.y, 3), 150) << "no mark at needleScale point " << i;
    }
    Bitmap8 pointer = readBitmap(module.handle, 101);
    ASSERT_EQ(pointer.width, geometry::needle::kSize.x);
    ASSERT_EQ(pointer.rows(), geometry::needle::kSize.y);
    const Point hub = geometry::needle::kOffset;
    EXPECT_GT(brightestNear(pointer, hub.x, hub.y, 2), 60) << "needle hub is not at its pivot";
    // Looks 5 pixels in from the right edge at the hub's height, so a needle drawn pointing
    // another way fails.
    EXPECT_GT(brightestNear(pointer, geometry::needle::kSize.x - 5, hub.y, 3), 150) << "needle tip is not along +x";
}

}  // namespace
