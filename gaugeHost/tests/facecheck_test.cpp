// The face check on small drawn pictures: a face that matches its table
// passes, and each kind of fault the check exists for fails it with a
// message that names the fault.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "facecheck.h"

namespace {

constexpr int kSize = 80;
constexpr Point kPivot = {39, 39};
constexpr Spot kCentre = {39.5, 39.5};  // the pivot's pixel centre
constexpr uint8_t kInk = 1;
constexpr uint8_t kAmber = 2;

struct Tick {
    double direction, inner, outer;
};

// A black picture with white ticks round the centre (every pixel whose
// centre lies within 0.8 px of a tick's segment) and an amber box.
Bitmap8 drawFace(const std::vector<Tick>& ticks, int boxLeft) {
    Bitmap8 b;
    b.found = true;
    b.width = kSize;
    b.height = kSize;
    b.palette = {{0, 0, 0}, {240, 240, 240}, {255, 170, 20}};
    b.pixels.assign(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double px = x + 0.5 - kCentre.x, py = y + 0.5 - kCentre.y;
            for (const Tick& t : ticks) {
                double a = t.direction * std::numbers::pi / 180;
                double along = px * std::sin(a) - py * std::cos(a),
                       across = px * std::cos(a) + py * std::sin(a);
                if (along >= t.inner && along <= t.outer && std::fabs(across) <= 0.8)
                    b.pixels[y * kSize + x] = kInk;
            }
            if (x >= boxLeft && x <= boxLeft + 1 && y >= 2 && y <= 9) b.pixels[y * kSize + x] = kAmber;
        }
    }
    return b;
}

// Four long ticks at the quarters, short ones at 45 degrees between; a
// needle whose scale points lie on the quarter ticks; an amber box.
const std::vector<Tick> kTicks = {{0, 20, 34},  {90, 20, 34},  {180, 20, 34}, {270, 20, 34},
                                  {45, 28, 34}, {135, 28, 34}, {225, 28, 34}, {315, 28, 34}};
constexpr ScalePoint kScale[] = {{.x = 39, .y = 10, .value = 0},
                                 {.x = 68, .y = 39, .value = 90},
                                 {.x = 39, .y = 68, .value = 180},
                                 {.x = 10, .y = 39, .value = 270}};

FaceTable tableFor(const NeedleElement& needle) {
    Dial dial{.what = "ticks", .centre = kCentre, .marks = {}, .lowest = 18, .highest = 36};
    for (const Tick& t : kTicks)
        dial.marks.push_back({std::to_string(int(t.direction)), t.direction, t.inner, t.outer});
    return {.what = "test face",
            .dials = {dial},
            .needles = {{"needle", &needle}},
            .boxes = {{"amber box", 5, 2, 6, 9, Rgb{255, 170, 20}}}};
}

struct Needle {
    std::vector<ScalePoint> scale{std::begin(kScale), std::end(kScale)};
    NeedleElement element{};
    explicit Needle(int pointOneDown) {
        scale[1].y += pointOneDown;
        element.header.position = kPivot;
        element.scale_table = scale.data();
        element.scale_count = scale.size();
    }
};

// The failures `check` reports, caught instead of failing the test.
std::string failuresOf(const std::function<void()>& check) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check();
    }
    std::string all;
    for (int i = 0; i < results.size(); ++i)
        all += std::string(results.GetTestPartResult(i).message()) + "\n";
    return all;
}

TEST(FaceCheck, AFaceThatMatchesItsTablePasses) {
    Needle needle(0);
    expectFace(drawFace(kTicks, 5), tableFor(needle.element));
}

TEST(FaceCheck, EachFaultFailsWithItsMessage) {
    const struct {
        const char* fault;
        std::function<void(std::vector<Tick>&)> change;
        int boxLeft;
        int pointOneDown;
        const char* message;
    } cases[] = {
        {"a tick turned 3 degrees", [](auto& t) { t[1].direction += 3; }, 5, 0, "no mark 90"},
        {"a tick missing", [](auto& t) { t.erase(t.begin() + 4); }, 5, 0, "no mark 45"},
        {"a tick where the scale has none",
         [](auto& t) {
             t.push_back({20, 28, 34});
         },
         5, 0, "where the table names none"},
        {"a short tick 2 px shorter", [](auto& t) { t[5].inner += 2; }, 5, 0, "no mark 135"},
        {"a long tick where a short one belongs", [](auto& t) { t[6].inner = 20; }, 5, 0,
         "where the table names none"},
        {"the box 1 px off", [](auto&) {}, 6, 0, "amber box spans (6, 2) to (7, 9)"},
        {"a scale point 2 px off its tick", [](auto&) {}, 5, 2,
         "scale point 1 (68, 41, value 90.00) lies on no mark"},
    };
    for (const auto& c : cases) {
        std::vector<Tick> ticks = kTicks;
        c.change(ticks);
        Needle needle(c.pointOneDown);
        Bitmap8 face = drawFace(ticks, c.boxLeft);
        std::string failures = failuresOf([&] { expectFace(face, tableFor(needle.element)); });
        EXPECT_NE(failures.find(c.message), std::string::npos) << c.fault << " reported:\n" << failures;
    }
}

TEST(FaceCheck, LabelsAndStripMarksAreHeldToTheirPixel) {
    Bitmap8 face = drawFace({{90, 20, 34}}, 5);
    // the tick along +x from radius 20 to 34: ink in row 39 over x 59 .. 73
    FaceTable label{.what = "test face", .labels = {{"tick as a label", {66.5, 39.5}, {10.0, 3.0}}}};
    expectFace(face, label);
    label.labels[0].centre.x += 1.5;
    EXPECT_NE(failuresOf([&] { expectFace(face, label); }).find("centred at (66.5, 39.5), not (68.0, 39.5)"),
              std::string::npos);
    FaceTable strip{.what = "test strip", .strip = {{"amber column", 6.0, 2, 9}}};
    expectFace(face, strip);
    strip.strip[0].column = 8.0;
    std::string failures = failuresOf([&] { expectFace(face, strip); });
    EXPECT_NE(failures.find("no mark amber column at column 8.0"), std::string::npos) << failures;
    EXPECT_NE(failures.find("a mark at column 6.0 in row 3 where the table names none"), std::string::npos)
        << failures;
}

TEST(FaceCheck, ScaleDirectionFollowsTheHostsRule) {
    const struct {
        double value, direction;
    } cases[] = {{0, 0}, {45, 45}, {90, 90}, {-10, 0}, {400, 270}, {225, 225}};
    for (const auto& c : cases) {
        EXPECT_NEAR(scaleDirection(kScale, 4, kPivot, c.value), c.direction, 1e-9) << c.value;
    }
    // two points: clockwise from the first stored to the second, the long way if need be
    constexpr ScalePoint kTwoPoints[] = {{.x = 39, .y = 10, .value = 0}, {.x = 10, .y = 39, .value = 100}};
    EXPECT_NEAR(scaleDirection(kTwoPoints, 2, kPivot, 50), 135, 1e-9);
}

}  // namespace
