// Drawings of shipped modules, loaded and run the way the host does: needles
// point where their scale tables say, sprites turn the way their angle
// scale says, and every shipped scale table sweeps the arc its face shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gaugedraw.h"
#include "scale.h"
#include "testhost.h"

namespace {

double apart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Signed turn from `from` to `to` the shorter way.
double turn(double from, double to) {
    double t = std::fmod(to - from + 540.0, 360.0) - 180.0;
    return t == -180.0 ? 180.0 : t;
}

class Drawn : public ::testing::Test {
protected:
    Session session;
    GaugeArt art;

    void open(const std::string& name) {
        std::string error;
        ASSERT_TRUE(openSession(modulePath(name), &session, &error)) << error;
        art.module = session.module.handle;
    }
    void TearDown() override { closeSession(session); }

    Canvas frame(const HostValues& values) {
        runFrame(session, values);
        std::vector<std::string> problems;
        Canvas c = drawGauge(session, art, kTransparent, &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        return c;
    }
    Canvas faceOnly() {
        const Bitmap8* face = art.find(session.chain[0]->resource_id);
        Canvas c(face->width, face->rows(), kTransparent);
        drawPicture(c, *face, 0, 0);
        return c;
    }
};

TEST_F(Drawn, BeaconNeedleTipLiesTowardsTheScalePointOfItsValue) {
    open("beacondial");
    const auto* needle = reinterpret_cast<const NeedleElement*>(session.chain.at(1));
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
        EXPECT_LT(apart(tipDirection, markDirection), 4.0)
            << "bearing " << mark.value << ": tip at " << tipDirection << " degrees, mark at " << markDirection;
    }
}

TEST_F(Drawn, CompassCardTurnsCounterClockwiseWithTheHeading) {
    open("navdisc");
    auto* card = reinterpret_cast<SpriteElement*>(session.chain.at(1));
    ASSERT_EQ(card->header.kind, kSprite);
    const Point c = card->header.offset;
    auto cardAlone = [&](double heading) {
        runFrame(session, {{81, heading}});
        session.frame.resize(2);  // the face and the card, nothing over them
        return drawGauge(session, art, kTransparent, nullptr);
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

struct NeedleSweep {
    std::string module;
    size_t needle;  // among the module's needles, in chain order
    double sweep;   // degrees
};

// What the gauges declare (NEEDLE_SWEEP in each gauge's CMakeLists.txt).
std::vector<NeedleSweep> declaredSweeps() {
    std::vector<NeedleSweep> sweeps;
    std::stringstream list(NEEDLE_SWEEPS);
    for (std::string row; std::getline(list, row, ',');) {
        NeedleSweep s;
        std::stringstream fields(row);
        EXPECT_TRUE(fields >> s.module >> s.needle >> s.sweep) << "cannot read the sweep \"" << row << "\"";
        sweeps.push_back(s);
    }
    return sweeps;
}

// Every needle of every shipped module, run through the rule from its
// lowest to its highest value: the needle must keep turning one way and
// cover the arc that its face is drawn for (positive clockwise).
TEST(ShippedScales, EveryNeedleSweepsItsFaceArcOneWay) {
    const std::vector<NeedleSweep> cases = declaredSweeps();
    ASSERT_FALSE(cases.empty());
    constexpr int kSteps = 2000;
    for (const auto& c : cases) {
        GaugeModule module;
        std::string error;
        ASSERT_TRUE(loadGaugeModule(modulePath(c.module), &module, &error)) << error;
        std::vector<const NeedleElement*> needles;
        for (ElementHeader* e : elementChain(module.gauge)) {
            if (e->kind == kNeedle) needles.push_back(reinterpret_cast<const NeedleElement*>(e));
        }
        ASSERT_LT(c.needle, needles.size()) << c.module;
        const NeedleElement& n = *needles[c.needle];
        double low = n.scale_table[0].value, high = low;
        for (uint32_t i = 1; i < n.scale_count; ++i) {
            low = std::min(low, n.scale_table[i].value);
            high = std::max(high, n.scale_table[i].value);
        }
        double total = 0, previous = needleDirectionOf(n, low);
        bool oneWay = true;
        for (int k = 1; k <= kSteps; ++k) {
            double now = needleDirectionOf(n, low + (high - low) * k / kSteps);
            double step = turn(previous, now);
            oneWay = oneWay && step * c.sweep >= 0;
            total += step;
            previous = now;
        }
        EXPECT_TRUE(oneWay) << c.module << " needle " << c.needle << " turns back somewhere";
        EXPECT_NEAR(total, c.sweep, 1.0) << c.module << " needle " << c.needle;
        unloadGaugeModule(&module);
    }
}

// A needle without a declared arc would go unchecked above.
TEST(ShippedScales, EveryNeedleHasItsArcDeclared) {
    const std::vector<NeedleSweep> declared = declaredSweeps();
    std::stringstream list(SHIPPED_MODULES);
    for (std::string name; std::getline(list, name, ',');) {
        GaugeModule module;
        std::string error;
        ASSERT_TRUE(loadGaugeModule(modulePath(name), &module, &error)) << error;
        size_t needles = 0;
        for (ElementHeader* e : elementChain(module.gauge)) needles += e->kind == kNeedle;
        unloadGaugeModule(&module);
        for (size_t i = 0; i < needles; ++i) {
            bool found = std::any_of(declared.begin(), declared.end(),
                                     [&](const NeedleSweep& s) { return s.module == name && s.needle == i; });
            EXPECT_TRUE(found) << name << " needle " << i << " has no NEEDLE_SWEEP in its CMakeLists.txt";
        }
    }
}

}  // namespace
