// Magnetic compass: a printed card strip, headings falling from left to
// right, slides sideways behind a window under a fixed lubber line.
#include "bitmaps.h"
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

double GAUGE_STDCALL compassStripX(MovingImageElement* strip);
double GAUGE_STDCALL compassStripY(MovingImageElement* strip);

FailureEntry faceFailures[1] = {};
FailureEntry stripFailures[1] = {};

MovingImageElement compassStrip = {
    .header = {.kind = kMovingImage, .resource_id = kStripBitmap, .position = geometry::window::kPosition,
               .gauge = &gaugeHeader, .next_list = nullptr, .failures = stripFailures,
               .image_flags = kImageFlagsWithBit14},
    .x_source = {.token = kHeadingToken},
    .x_start = kStripLeftHeading,
    .x_end = kStripRightHeading,
    .y_source = {.token = kNoToken},
    .x_callback = compassStripX,
    .y_callback = compassStripY,
};

ElementHeader* faceChildren[] = {&compassStrip.header, nullptr};

StaticImageElement compassFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsWithBit14},
};

ElementHeader* elementsList = &compassFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

// Passed through: no clamp to the strip's ends and no wrap at 360, both of
// which are the host's to handle.
double GAUGE_STDCALL compassStripX(MovingImageElement* strip) {
    markUpdated(strip);
    return strip->x_source.value;
}

// The strip has no vertical travel; its record names no variable.
double GAUGE_STDCALL compassStripY(MovingImageElement* strip) {
    markUpdated(strip);
    return strip->y_source.value;
}

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "magcard",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
