// The gauge through its shipped module: a face, one needle over a
// three-point scale, and one click area that sends one event.
#include <cmath>

#include "testhost.h"

namespace {

constexpr uint32_t kClickEvent = 0x10001;

class Newgauge : public GaugeTest {
protected:
    void SetUp() override { load("newgauge"); }
    NeedleElement* needle() { return element<NeedleElement>(1, kNeedle); }
};

TEST_F(Newgauge, ChainIsTheFaceThenTheNeedle) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 100, .image_flags = kImageFlagsDefault});
    expectNeedle(needle(), {
        .resource_id = 101,
        .position = Point{100, 100},
        .offset = Point{20, 7},
        .image_flags = kImageFlagsDefault,
        .last = true,
        .token = 61,
        .scale = {{50, 150, 0.0}, {100, 29, 50.0}, {150, 150, 100.0}},
    });
}

TEST_F(Newgauge, NeedleIsHeldAtTheEndsOfItsScale) {
    const struct {
        double in, out;
    } cases[] = {{-5.0, 0.0}, {0.0, 0.0}, {37.5, 37.5}, {100.0, 100.0}, {250.0, 100.0}, {-infinity(), 0.0}};
    for (const auto& c : cases) {
        needle()->source.value = c.in;
        EXPECT_EQ(callValue(needle()), c.out) << "needleValue(" << c.in << ")";
    }
    needle()->source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(needle())));
}

TEST_F(Newgauge, ClickOnTheFaceSendsItsEventOnce) {
    expectClickArea(1, {.box = Box{0, 0, 200, 200}, .cursor = 5, .mouse_flags = 0x20000000});
    fakeHost().calls.clear();
    EXPECT_EQ(click(1), 0);
    EXPECT_EQ(eventsSent(), std::vector<uint32_t>{kClickEvent});
}

TEST_F(Newgauge, FaceHasAMarkAtEveryScalePointAndTheNeedleItsHub) {
    Bitmap8 face = readBitmap(module.handle, 100);
    ASSERT_EQ(face.width, 200);
    ASSERT_EQ(face.rows(), 200);
    for (uint32_t i = 0; i < needle()->scale_count; ++i) {
        const ScalePoint& p = needle()->scale_table[i];
        EXPECT_GT(brightestNear(face, p.x, p.y, 3), 150) << "no mark at needleScale point " << i;
    }
    Bitmap8 pointer = readBitmap(module.handle, 101);
    ASSERT_EQ(pointer.width, 90);
    ASSERT_EQ(pointer.rows(), 14);
    EXPECT_GT(brightestNear(pointer, 20, 7, 2), 60) << "needle hub is not at its pivot";
    EXPECT_GT(brightestNear(pointer, 85, 7, 3), 150) << "needle tip is not along +x";
}

}  // namespace
