// The magnetic compass through its shipped module: a face and a card strip
// that slides behind a window, fed the heading unchanged (no clamp, no wrap).
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

constexpr uint32_t kHeadingToken = 81;

class Magcard : public GaugeTest {
protected:
    void SetUp() override { load("magcard"); }
    MovingImageElement* strip() { return element<MovingImageElement>(1, kMovingImage); }
};

TEST_F(Magcard, ChainIsTheFaceThenTheStripBehindItsWindow) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 5120, .image_flags = kImageFlagsWithBit14});
    expectMovingImage(strip(), {
        .resource_id = 256,
        .position = geometry::window::kPosition,
        .image_flags = kImageFlagsWithBit14,
        .last = true,
        .x_token = kHeadingToken,
        .y_token = 0,
        .x_start = 359.0,
        .x_end = 0.0,
    });
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << "magcard refreshed a record at update";
}

TEST_F(Magcard, HeadingPassesThroughBeyondTheStripsEnds) {
    for (double heading : {359.0, 0.0, 180.0, 359.5, 360.0, 720.0, -5.0, infinity()}) {
        strip()->x_source.value = heading;
        strip()->y_source.value = 12.0;  // compassStripX must not read it
        EXPECT_EQ(callValue(strip(), "x_callback"), heading) << "magcard compassStripX(" << heading << ")";
    }
    strip()->x_source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(strip(), "x_callback"))) << "magcard compassStripX(NaN)";
}

TEST_F(Magcard, VerticalValueIsItsOwnRecords) {
    strip()->x_source.value = 90.0;
    strip()->y_source.value = 0.0;
    EXPECT_EQ(callValue(strip(), "y_callback"), 0.0) << "magcard compassStripY";
    strip()->y_source.value = 3.0;
    EXPECT_EQ(callValue(strip(), "y_callback"), 3.0) << "magcard compassStripY read another record";
}

// The strip carries a tick every 5 degrees (8 pixels) from x 5.5 to 645.5;
// the window mask shows the strip everywhere; the face's lubber line sits in
// the middle of the window.
TEST_F(Magcard, StripTicksMaskAndLubberLineAreWhereTheRecordsExpectThem) {
    Bitmap8 card = readBitmap(module.handle, 256);
    namespace strip = geometry::strip;
    ASSERT_EQ(card.width, strip::kSize.x) << "magcard strip";
    ASSERT_EQ(card.rows(), strip::kSize.y) << "magcard strip";
    for (int tick = 0; tick < strip::kTickCount; ++tick) {
        int x = strip::kFirstTickLeft + strip::kTickPitch * tick;
        EXPECT_GT(std::max(brightestNear(card, x, 26, 0), brightestNear(card, x + 1, 26, 0)), 150)
            << "magcard strip has no tick " << tick << " at x " << x << ".5";
    }
    Bitmap8 window = readBitmap(module.handle, 257);
    ASSERT_EQ(window.width, geometry::window::kSize.x) << "magcard window mask";
    ASSERT_EQ(window.rows(), geometry::window::kSize.y) << "magcard window mask";
    int hidden = 0;
    for (int y = 0; y < window.rows(); ++y) {
        for (int x = 0; x < window.width; ++x) hidden += !(window.colour(x, y) == Rgb{1, 1, 1});
    }
    EXPECT_EQ(hidden, 0) << "magcard window mask hides the strip in " << hidden << " pixels";
    Bitmap8 face = readBitmap(module.handle, 5120);
    ASSERT_EQ(face.width, geometry::face::kSize.x) << "magcard face";
    ASSERT_EQ(face.rows(), geometry::face::kSize.y) << "magcard face";
    const auto lubber = geometry::face::kLubberLine;
    EXPECT_GT(brightestNear(face, lubber[0], (lubber[1] + lubber[3]) / 2, 1), 100)
        << "magcard face has no lubber line at x " << lubber[0];
}

// What the strip must show, from the geometry: a tick every 5 degrees,
// every second one long, and the labels every 30 degrees on their columns;
// and the face's lubber line in its pixels.
FaceTable compassStrip() {
    namespace strip = geometry::strip;
    FaceTable t{.what = "magcard strip"};
    const int bottom = strip::kSize.y - 1;  // the ticks run down to the last row
    for (int k = 0; k < strip::kTickCount; ++k) {
        t.strip.push_back({"tick " + std::to_string(k), strip::kFirstTickLeft + strip::kTickPitch * k + 0.5,
                           k % 2 == 0 ? strip::kLongTickTop : strip::kShortTickTop, bottom});
    }
    // Labels fill rows 2 to 15, above the long ticks.
    constexpr Spot kLabelReach = {12.5, 8.0};
    constexpr double kLabelMiddleRow = 9.0;
    for (double column : strip::kLabelColumns) {
        t.labels.push_back({"at column " + std::to_string(column), {column, kLabelMiddleRow}, kLabelReach});
    }
    return t;
}

FaceTable lubberLine() {
    auto [x0, y0, x1, y1] = geometry::face::kLubberLine;
    return {.what = "magcard face", .boxes = {{"lubber line", x0, y0, x1, y1, Rgb{255, 170, 20}}}};
}

TEST_F(Magcard, StripAndFaceShowTheirMarksWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 256), compassStrip());
    expectFace(readBitmap(module.handle, 5120), lubberLine());
}

}  // namespace
