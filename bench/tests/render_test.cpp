// Every shipped scale table sweeps the arc its face shows, one way. The
// drawings of one gauge live in that gauge's folder (its *_drawn_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gaugedraw.h"
#include "placement.h"
#include "scale.h"
#include "testhost.h"

namespace {

// Signed turn from `from` to `to` the shorter way.
double turn(double from, double to) {
    double t = std::fmod(to - from + 540.0, 360.0) - 180.0;
    return t == -180.0 ? 180.0 : t;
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
        double total = 0, previous = needleDirectionOf(module.handle, n, low);
        bool oneWay = true;
        for (int k = 1; k <= kSteps; ++k) {
            double now = needleDirectionOf(module.handle, n, low + (high - low) * k / kSteps);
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

// A scale table the module's image cannot hold is not read: the needle
// stands unturned in both renderers and in inspect, instead of the bench
// reading wild memory or sorting a billion points.
TEST(ShippedScales, ATableTheImageCannotHoldIsNotRead) {
    GaugeModule module;
    std::string error;
    ASSERT_TRUE(loadGaugeModule(modulePath("speeddial"), &module, &error)) << error;
    NeedleElement* needle = nullptr;
    for (ElementHeader* e : elementChain(module.gauge)) {
        if (e->kind == kNeedle && needle == nullptr) needle = reinterpret_cast<NeedleElement*>(e);
    }
    ASSERT_NE(needle, nullptr);
    ScalePoint* table = needle->scale_table;
    const uint32_t count = needle->scale_count;
    EXPECT_EQ(scaleTableOf(module.handle, *needle).size(), count);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module.handle);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const BYTE*>(dos) + dos->e_lfanew);
    auto* lastInImage = reinterpret_cast<ScalePoint*>(reinterpret_cast<BYTE*>(module.handle) +
                                                      nt->OptionalHeader.SizeOfImage - sizeof(ScalePoint));
    const struct {
        const char* what;
        ScalePoint* table;
        uint32_t count;
    } cases[] = {
        {"a wild count", table, 0x40000000},
        {"one point more than is read", table, kMostScalePointsRead + 1},
        {"no table", nullptr, count},
        {"a table outside the image", reinterpret_cast<ScalePoint*>(0x10), count},
        {"a table running off the image's end", lastInImage, 2},
    };
    for (const auto& c : cases) {
        needle->scale_table = c.table;
        needle->scale_count = c.count;
        EXPECT_TRUE(scaleTableOf(module.handle, *needle).empty()) << c.what;
        EXPECT_EQ(needleDirectionOf(module.handle, *needle, 100.0), kUnturnedNeedleDegrees) << c.what;
    }
    needle->scale_table = table;
    needle->scale_count = count;
    unloadGaugeModule(&module);
}

// A scale table the drawing would read past the module is refused before
// any frame; its size in bytes is reckoned in 64 bits, where 32 would wrap
// (0xffffffff points of 24 bytes are 0xffffffe8 modulo 2^32).
TEST(DrawnRecords, AScaleTableOutsideTheModuleIsNamed) {
    const struct {
        uint32_t count;
        bool tableMoved;
        bool refused;
    } cases[] = {{0, false, false}, {0xffffffff, false, true}, {0x0aaaaaab, false, true}, {2, true, true}};
    for (const auto& c : cases) {
        DrivenGauge driver;
        std::string error;
        ASSERT_TRUE(openModule(modulePath("speeddial"), &driver, &error)) << error;
        auto needle = std::find_if(driver.chain.begin(), driver.chain.end(), [](ElementHeader* e) { return e->kind == kNeedle; });
        ASSERT_NE(needle, driver.chain.end());
        auto* n = reinterpret_cast<NeedleElement*>(*needle);
        size_t place = static_cast<size_t>(needle - driver.chain.begin());
        if (c.count) n->scale_count = c.count;
        if (c.tableMoved) n->scale_table = reinterpret_cast<ScalePoint*>(0x10);
        std::string problem = drawnRecordsProblem(driver);
        std::string expected = "element " + std::to_string(place) + " (needle) scale table of " +
                               std::to_string(n->scale_count) + " points lies outside the module";
        EXPECT_EQ(problem, c.refused ? expected : "") << c.count;
        closeModule(&driver);
    }
}

TEST(DrawnRecords, PictureSizesAreReckonedIn64Bits) {
    EXPECT_EQ(pictureTooLarge(298, 248, 16), "");
    EXPECT_EQ(pictureTooLarge(8192, 8192, 1), "");
    EXPECT_NE(pictureTooLarge(8193, 8192, 1), "");
    EXPECT_NE(pictureTooLarge(16000, 16000, 16), "");
    EXPECT_NE(pictureTooLarge(0xffffffff, 0xffffffff, 16), "");  // would wrap in 32 bits, and in 64 at zoom 16^2
}

}  // namespace
