// The compass card as the renderer draws it: it turns counter-clockwise
// with the heading.
#include "drawn.h"

namespace {

TEST_F(Drawn, CompassCardTurnsCounterClockwiseWithTheHeading) {
    open("navdisc");
    auto* card = reinterpret_cast<SpriteElement*>(gauge.chain.at(1));
    ASSERT_EQ(card->header.kind, kSprite);
    const Point c = card->header.offset;
    auto cardAlone = [&](double heading) {
        runFrame(gauge, {{81, heading}});
        gauge.last.elements.resize(2);  // the face and the card, nothing over them
        return drawGauge(gauge, art, kTransparent, nullptr);
    };
    Canvas north = cardAlone(0);
    Canvas east = cardAlone(90);

    // With heading 90 the card stands a quarter turn counter-clockwise: what
    // was at the card's right (east) is now at the top.
    constexpr int kInsideMask = 70;
    int compared = 0, turnedMatches = 0, unturnedMatches = 0, wrongWayMatches = 0;
    for (int y = c.y - kInsideMask; y <= c.y + kInsideMask; ++y) {
        for (int x = c.x - kInsideMask; x <= c.x + kInsideMask; ++x) {
            int vx = x - c.x, vy = y - c.y;
            if (vx * vx + vy * vy > kInsideMask * kInsideMask) continue;
            ++compared;
            turnedMatches += east.at(x, y) == north.at(c.x - vy, c.y + vx);
            wrongWayMatches += east.at(x, y) == north.at(c.x + vy, c.y - vx);
            unturnedMatches += east.at(x, y) == north.at(x, y);
        }
    }
    EXPECT_EQ(turnedMatches, compared);
    EXPECT_LT(wrongWayMatches, compared * 99 / 100);
    EXPECT_LT(unturnedMatches, compared * 99 / 100);
}

}  // namespace
