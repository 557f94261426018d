// The attitude indicator through its shipped module: a face and a masked
// sprite ball that moves with the pitch and turns with the bank, both held
// to +-80, and never moves sideways.
#include <cmath>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

constexpr uint32_t kPitchToken = 78;
constexpr uint32_t kBankToken = 80;
constexpr Point kBallCentre = geometry::ball::kCentre;

class Horizonball : public GaugeTest {
protected:
    void SetUp() override { load("horizonball"); }
    SpriteElement* ball() { return element<SpriteElement>(1, kSprite); }
};

TEST_F(Horizonball, ChainIsTheFaceThenTheBall) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u);
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 256, .image_flags = kImageFlagsDefault});
    expectSprite(ball(), {
        .resource_id = 4608,
        .position = Point{0, 0},
        .offset = kBallCentre,
        .image_flags = kImageFlagsDefault,
        .last = true,
        .x_token = 0,
        .y_token = kPitchToken,
        .angle_token = kBankToken,
        .x_scale = 0.0,  // the ball must never move sideways
        .y_scale = geometry::ball::kPixelsPerUnit,
        .angle_scale = -1.0,
        .image_scale_x = 1.0f,
        .image_scale_y = 1.0f,
    });
    service(kServiceUpdate);
    EXPECT_TRUE(tokensRefreshed().empty()) << "horizonball refreshed a record at update";
}

// Pitch and bank share the limits; each reads only its own axis's record,
// so the other two records are filled with values a mix-up would show.
TEST_F(Horizonball, PitchAndBankAreEachHeldWithinEighty) {
    const struct {
        const char* callback;
        VarRecord SpriteElement::*source;
    } axes[] = {{"y_callback", &SpriteElement::y_source}, {"angle_callback", &SpriteElement::angle_source}};
    const struct {
        double in, out;
    } cases[] = {
        {80.0, 80.0},   {80.5, 80.0},   {95.0, 80.0},   {infinity(), 80.0},
        {-80.0, -80.0}, {-81.0, -80.0}, {-95.0, -80.0}, {-infinity(), -80.0},
        {12.5, 12.5},   {45.0, 45.0},   {-79.75, -79.75}, {0.0, 0.0},
    };
    for (const auto& axis : axes) {
        for (const auto& c : cases) {
            ball()->x_source.value = 33.0;
            ball()->y_source.value = 66.0;
            ball()->angle_source.value = -66.0;
            (ball()->*axis.source).value = c.in;
            EXPECT_EQ(callValue(ball(), axis.callback), c.out)
                << "horizonball " << axis.callback << "(" << c.in << ")";
        }
        (ball()->*axis.source).value = quietNaN();
        EXPECT_TRUE(std::isnan(callValue(ball(), axis.callback))) << "horizonball " << axis.callback << "(NaN)";
    }
}

TEST_F(Horizonball, SidewaysValuePassesThroughUnclamped) {
    for (double v : {0.0, 37.0, -200.0, 1e9}) {
        ball()->x_source.value = v;
        ball()->y_source.value = 5.0;
        EXPECT_EQ(callValue(ball(), "x_callback"), v) << "horizonball x_callback(" << v << ")";
    }
    ball()->x_source.value = quietNaN();
    EXPECT_TRUE(std::isnan(callValue(ball(), "x_callback"))) << "horizonball x_callback(NaN)";
}

// The tape's horizon sits on its middle row, and the mask lets the ball show
// through the opening round the sprite's centre.
TEST_F(Horizonball, TapeAndMaskFitTheBall) {
    Bitmap8 face = readBitmap(module.handle, 256);
    EXPECT_EQ(face.width, geometry::face::kSize.x) << "horizonball face";
    EXPECT_EQ(face.rows(), geometry::face::kSize.y) << "horizonball face";
    Bitmap8 tape = readBitmap(module.handle, 4608);
    ASSERT_EQ(tape.width, geometry::ball::kTapeSize.x) << "horizonball pitch tape";
    ASSERT_EQ(tape.rows(), geometry::ball::kTapeSize.y) << "horizonball pitch tape";
    constexpr int kHorizon = geometry::ball::kTapeHorizonRow;
    for (int x : {16, 64, 128, 192, 240}) {
        EXPECT_GT(brightestNear(tape, x, kHorizon, 0), 200)
            << "horizonball tape has no horizon at (" << x << ", " << kHorizon << ")";
    }
    Bitmap8 mask = readBitmap(module.handle, 4609);
    ASSERT_EQ(mask.width, geometry::ball::kMaskSize.x) << "horizonball mask";
    ASSERT_EQ(mask.rows(), geometry::ball::kMaskSize.y) << "horizonball mask";
    constexpr int kRadius = 60;
    int inside = 0, showing = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            if (dx * dx + dy * dy > kRadius * kRadius) continue;
            ++inside;
            showing += mask.colour(kBallCentre.x + dx, kBallCentre.y + dy) == Rgb{1, 1, 1};
        }
    }
    EXPECT_GT(showing * 2, inside) << "horizonball mask shows the ball in only " << showing << " of "
                                   << inside << " pixels round its centre";
}

// What the face must show, from the geometry: the bank marks either side of
// 6 o'clock, each of its length, and the index triangle between them.
FaceTable bankScale() {
    namespace face = geometry::face;
    constexpr double kSixOClock = 180.0;
    Dial marks{.what = "bank scale",
               .centre = pixelCentre(geometry::ball::kCentre),
               .marks = {},
               .lowest = face::kIndexTip,
               .highest = face::kBankRingOuter - 1.0};
    auto add = [&](const auto& banks, double length) {
        for (int bank : banks) {
            for (int sense : {1, -1}) {
                marks.marks.push_back({std::to_string(sense * bank), kSixOClock + sense * bank,
                                       face::kBankMarkInner, face::kBankMarkInner + length});
            }
        }
    };
    add(face::kShortBankMarks, face::kShortBankMarkLength);
    add(face::kLongBankMarks, face::kLongBankMarkLength);
    marks.marks.push_back({"index triangle", kSixOClock, face::kIndexTip, face::kIndexBase});
    return {.what = "horizonball face", .dials = {marks}};
}

TEST_F(Horizonball, FaceShowsTheBankMarksAndIndexWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 256), bankScale());
}

}  // namespace
