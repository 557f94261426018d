// Magnetic compass: a printed card strip, headings falling from left to
// right, slides sideways behind a window under a fixed lubber line.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

// A moving image's mask is its picture's id plus one.
static_assert(kStripWindowMaskBitmap == kStripBitmap + 1);

constexpr uint32_t kHeadingToken = 81;  // degrees
constexpr uint32_t kNoToken = 0;

// The strip's left end shows 359, its right end 0.
constexpr double kStripLeftHeading = 359.0;
constexpr double kStripRightHeading = 0.0;

// Passed through: no clamp to the strip's ends and no wrap at 360, both of
// which are the host's to handle.
double GAUGE_STDCALL compassStripX(MovingImageElement* strip) { return passOn(strip, strip->x_source); }

// The strip has no vertical travel; its record names no variable.
double GAUGE_STDCALL compassStripY(MovingImageElement* strip) { return passOn(strip, strip->y_source); }

FailureEntry faceFailures[1] = {};
FailureEntry stripFailures[1] = {};

MovingImageElement compassStrip = {
    .header = elementHeader(kMovingImage, {.bitmap = kStripBitmap, .position = geometry::window::kPosition,
                                           .failures = stripFailures, .image_flags = kImageFlagsWithBit14}),
    .x_source = {.token = kHeadingToken},
    .x_start = kStripLeftHeading,
    .x_end = kStripRightHeading,
    .y_source = {.token = kNoToken},
    .x_callback = compassStripX,
    .y_callback = compassStripY,
};

ElementHeader* faceChildren[] = {&compassStrip.header, nullptr};

StaticImageElement compassFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren, .failures = faceFailures,
                                              .image_flags = kImageFlagsWithBit14});

ElementHeader* elementsList = &compassFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("magcard", &elementsList, mouseAreas, serviceCallback);
