// The bearing needle as the renderer draws it: its tip lies towards the
// scale point of its value.
#include "drawn.h"

namespace {

TEST_F(Drawn, BeaconNeedleTipLiesTowardsTheScalePointOfItsValue) {
    open("beacondial");
    const auto* needle = reinterpret_cast<const NeedleElement*>(gauge.chain.at(1));
    ASSERT_EQ(needle->header.kind, kNeedle);
    ASSERT_EQ(needle->scale_count, 5u);
    const Point pivot = needle->header.position;
    Canvas face = faceOnly();
    constexpr int kBright = 180;
    constexpr double kTipAtLeast = 70;  // the needle reaches about 84 pixels from its hub

    for (uint32_t i = 0; i < 4; ++i) {
        const ScalePoint& mark = needle->scale_table[i];
        Canvas drawn = frame({{39, mark.value}});
        // The farthest bright pixel that the needle added to the face is its tip.
        double tipDistance = 0, tipDirection = 0;
        for (int y = 0; y < drawn.height; ++y) {
            for (int x = 0; x < drawn.width; ++x) {
                if (drawn.at(x, y) == face.at(x, y) || drawn.at(x, y).brightness() < kBright) continue;
                double distance = std::hypot(x - pivot.x, y - pivot.y);
                if (distance > tipDistance) {
                    tipDistance = distance;
                    tipDirection = directionTo(pivot, {x, y});
                }
            }
        }
        double markDirection = directionTo(pivot, {mark.x, mark.y});
        EXPECT_GT(tipDistance, kTipAtLeast) << "bearing " << mark.value;
        EXPECT_LT(degreesApart(tipDirection, markDirection), 4.0)
            << "bearing " << mark.value << ": tip at " << tipDirection << " degrees, mark at " << markDirection;
    }
}

}  // namespace
