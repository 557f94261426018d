// Attitude indicator: a ball carrying a pitch tape moves up and down behind
// the face with the pitch and turns with the bank. Its mask (the face with
// the ball's opening and the aircraft symbol) is the bitmap after the tape.
#include "bitmaps.h"
#include "elements.h"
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

// Pitch 80 brings the tape's last mark to the centre and no further; the bank
// is held to the same limits.
constexpr double kAttitudeLimit = 80.0;

// Passed through; with no sideways scale it cannot move the ball.
double GAUGE_STDCALL ballXValue(SpriteElement* ball) { return passOn(ball, ball->x_source); }

double GAUGE_STDCALL pitchValue(SpriteElement* ball) {
    markUpdated(ball);
    return clampToRange(ball->y_source.value, -kAttitudeLimit, kAttitudeLimit);
}

double GAUGE_STDCALL bankValue(SpriteElement* ball) {
    markUpdated(ball);
    return clampToRange(ball->angle_source.value, -kAttitudeLimit, kAttitudeLimit);
}

FailureEntry faceFailures[1] = {};
FailureEntry ballFailures[1] = {};

SpriteElement attitudeBall = sprite({.bitmap = kPitchTapeBitmap, .offset = kBallCentre, .failures = ballFailures},
                                    {.x = {.token = kNoToken, .scale = kNoSidewaysTravel, .callback = ballXValue},
                                     .y = {.token = kPitchToken, .scale = kTapePixelsPerUnit, .callback = pitchValue},
                                     .angle = {.token = kBankToken, .scale = kBankTurnsAgainst,
                                               .callback = bankValue}});

ElementHeader* faceChildren[] = {&attitudeBall.header, nullptr};

StaticImageElement attitudeFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                               .failures = faceFailures});

ElementHeader* elementsList = &attitudeFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("horizonball", &elementsList, mouseAreas, serviceCallback);
