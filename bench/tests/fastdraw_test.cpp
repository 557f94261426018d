// The fast renderer against the plain one, pixel for pixel, on every shipped
// gauge loaded the way the host loads it: over every frame of the scripted
// flight at 4 frames per second, over awkward values, on the panel sheet,
// and on a module whose bitmaps are missing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fastdraw.h"
#include "gaugedraw.h"
#include "core/flightscript.h"
#include "testhost.h"

namespace {

constexpr double kFramesPerSecond = 4.0;
constexpr Rgb kBlack = {0, 0, 0};

// The gauge manifest's gauges (the build's list when there is none).
const std::vector<std::string>& shipped() {
    static const std::vector<std::string> names = shippedGauges(SHIPPED_MODULES);
    return names;
}

FlightScript flight() {
    FlightScript script;
    std::string error;
    EXPECT_TRUE(readFlightScript(GAUGE_FLIGHT_SCRIPT, &script, &error)) << error;
    return script;
}

// "" when equal, else where and how the two first differ.
std::string difference(const Canvas& fast, const Canvas& reference) {
    if (fast.width != reference.width || fast.height != reference.height) {
        return "size " + std::to_string(fast.width) + "x" + std::to_string(fast.height) + " against " +
               std::to_string(reference.width) + "x" + std::to_string(reference.height);
    }
    int differing = 0;
    std::string first;
    for (int y = 0; y < fast.height; ++y) {
        for (int x = 0; x < fast.width; ++x) {
            Rgb a = fast.at(x, y), b = reference.at(x, y);
            if (a == b) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") fast " + std::to_string(a.r) + "," +
                        std::to_string(a.g) + "," + std::to_string(a.b) + " plain " + std::to_string(b.r) + "," +
                        std::to_string(b.g) + "," + std::to_string(b.b);
            }
        }
    }
    return differing == 0 ? "" : std::to_string(differing) + " pixels differ, first at " + first;
}

// One module, drawn both ways from the same frame.
struct BothWays {
    DrivenGauge gauge;
    GaugeArt art;
    FastCache fast;

    explicit BothWays(const std::string& path) {
        std::string error;
        EXPECT_TRUE(openGauge(path, &gauge, &error)) << error;
        art.module = gauge.module.handle;
        fast.art.module = gauge.module.handle;
    }
    ~BothWays() { closeGauge(gauge); }

    // "" when the fast drawing of this frame is the plain one, problems included.
    std::string compare(const HostValues& values) {
        runFrame(gauge, values);
        std::vector<std::string> plainProblems, fastProblems;
        Canvas plain = drawGauge(gauge, art, kBlack, &plainProblems);
        const Canvas& quick = drawGaugeFast(gauge, fast, kBlack, &fastProblems);
        if (plainProblems != fastProblems) return "the problems reported differ";
        return difference(quick, plain);
    }
};

class EveryGauge : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryGauge, FastDrawsThePlainPixelsOverTheWholeFlight) {
    FlightScript script = flight();
    BothWays both(modulePath(GetParam()));
    int frames = static_cast<int>(std::floor(script.end * kFramesPerSecond + 1e-9)) + 1;
    for (int k = 0; k < frames; ++k) {
        std::string d = both.compare(valuesAt(script, {}, k / kFramesPerSecond));
        ASSERT_EQ(d, "") << GetParam() << " frame " << k;
    }
}

// Values no flight has, on every variable the flight moves, each followed by
// an ordinary frame so that whatever the fast renderer kept from the awkward
// one is seen to be dropped.
TEST_P(EveryGauge, FastDrawsThePlainPixelsForAwkwardValues) {
    FlightScript script = flight();
    std::set<uint32_t> tokens;
    for (const VariableChange& c : script.changes) tokens.insert(c.token);
    const HostValues ordinary = valuesAt(script, {}, 100.0);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double awkward[] = {std::nan(""), kInf, -kInf, 1e300, -1e300, 1e9, -1e9,
                              DBL_MIN / 4,  FLT_MAX, -0.0, 0.5,   359.999999, 1e-7};
    BothWays both(modulePath(GetParam()));
    for (double v : awkward) {
        HostValues values;
        for (uint32_t t : tokens) values[t] = v;
        EXPECT_EQ(both.compare(values), "") << GetParam() << " with every variable " << v;
        EXPECT_EQ(both.compare(ordinary), "") << GetParam() << " after every variable " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryGauge, ::testing::ValuesIn(shipped()),
                         [](const auto& info) { return info.param; });

TEST(FastPanel, SheetOfAllFifteenIsThePlainSheet) {
    FlightScript script = flight();
    std::vector<std::unique_ptr<BothWays>> gauges;
    for (const std::string& name : shipped()) gauges.push_back(std::make_unique<BothWays>(modulePath(name)));
    FastPanel panel;
    // 41 twice: a frame in which no gauge changed keeps the sheet as it was.
    for (double seconds : {0.0, 40.0, 41.0, 41.0, 150.0}) {
        HostValues values = valuesAt(script, {}, seconds);
        std::vector<LabelledGauge> plain;
        std::vector<std::string> names;
        for (auto& g : gauges) {
            runFrame(g->gauge, values);
            plain.push_back({g->gauge.module.name, drawGauge(g->gauge, g->art, kBlack, nullptr)});
            names.push_back(g->gauge.module.name);
        }
        std::vector<const FastCache*> drawn;
        for (auto& g : gauges) {
            drawGaugeFast(g->gauge, g->fast, kBlack, nullptr);
            drawn.push_back(&g->fast);
        }
        EXPECT_EQ(difference(panelSheetFast(panel, names, drawn, kDefaultSheetWidth),
                             panelSheet(plain, kDefaultSheetWidth)),
                  "")
            << "at " << seconds << " s";
    }
}

// A module whose bitmaps are missing: navdisc's records drawn with the
// bitmaps of landcue, which has only a root bitmap of another size and none
// of the others. The same problems, the same drawing.
TEST(FastMissingArt, ReportsAndDrawsWhatThePlainRendererDoes) {
    GaugeModule other;
    std::string error;
    ASSERT_TRUE(loadGaugeModule(modulePath("landcue"), &other, &error)) << error;
    {
        BothWays both(modulePath("navdisc"));
        both.art.module = other.handle;
        both.fast.art.module = other.handle;
        runFrame(both.gauge, valuesAt(flight(), {}, 100.0));
        std::vector<std::string> plainProblems, fastProblems;
        Canvas plain = drawGauge(both.gauge, both.art, kBlack, &plainProblems);
        const Canvas& quick = drawGaugeFast(both.gauge, both.fast, kBlack, &fastProblems);
        EXPECT_FALSE(plainProblems.empty());
        EXPECT_EQ(fastProblems, plainProblems);
        EXPECT_EQ(difference(quick, plain), "");
    }
    unloadGaugeModule(&other);
}

}  // namespace
