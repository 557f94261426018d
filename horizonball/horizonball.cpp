// Attitude indicator: a ball carrying a pitch tape moves up and down behind
// the face with the pitch and turns with the bank. Its mask (the face with
// the ball's opening and the aircraft symbol) is the bitmap after the tape.
#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

// A sprite's mask is its picture's id plus one.
static_assert(kPitchTapeMaskBitmap == kPitchTapeBitmap + 1);

constexpr uint32_t kNoToken = 0;
constexpr uint32_t kPitchToken = 78;
constexpr uint32_t kBankToken = 80;

constexpr Point kBallCentre = geometry::ball::kCentre;
constexpr double kNoSidewaysTravel = 0.0;
constexpr double kTapePixelsPerUnit = geometry::ball::kPixelsPerUnit;  // the tape's marks, 10 units apart
constexpr double kBankTurnsAgainst = -1.0;      // the ball turns against the bank
constexpr float kUnscaledImage = 1.0f;

// Pitch 80 brings the tape's last mark to the centre and no further; the bank
// is held to the same limits.
constexpr double kAttitudeLimit = 80.0;

double GAUGE_STDCALL ballXValue(SpriteElement* ball);
double GAUGE_STDCALL pitchValue(SpriteElement* ball);
double GAUGE_STDCALL bankValue(SpriteElement* ball);

FailureEntry faceFailures[1] = {};
FailureEntry ballFailures[1] = {};

SpriteElement attitudeBall = {
    .header = {.kind = kSprite, .resource_id = kPitchTapeBitmap, .position = {0, 0},
               .offset = kBallCentre, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = ballFailures, .image_flags = kImageFlagsDefault},
    .x_source = {.token = kNoToken},
    .x_scale = kNoSidewaysTravel,
    .y_source = {.token = kPitchToken},
    .y_scale = kTapePixelsPerUnit,
    .angle_source = {.token = kBankToken},
    .angle_scale = kBankTurnsAgainst,
    .image_scale_x = kUnscaledImage,
    .image_scale_y = kUnscaledImage,
    .x_callback = ballXValue,
    .y_callback = pitchValue,
    .angle_callback = bankValue,
};

ElementHeader* faceChildren[] = {&attitudeBall.header, nullptr};

StaticImageElement attitudeFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsDefault},
};

ElementHeader* elementsList = &attitudeFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

// Passed through; with no sideways scale it cannot move the ball.
double GAUGE_STDCALL ballXValue(SpriteElement* ball) {
    markUpdated(ball);
    return ball->x_source.value;
}

double GAUGE_STDCALL pitchValue(SpriteElement* ball) {
    markUpdated(ball);
    return clampToRange(ball->y_source.value, -kAttitudeLimit, kAttitudeLimit);
}

double GAUGE_STDCALL bankValue(SpriteElement* ball) {
    markUpdated(ball);
    return clampToRange(ball->angle_source.value, -kAttitudeLimit, kAttitudeLimit);
}

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "horizonball",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
