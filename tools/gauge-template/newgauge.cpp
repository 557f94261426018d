// A dial with one needle: host variable 61 from 0 to 100 over three
// quarters of a turn, and a click anywhere on the face that sends one event.
#include "gauge.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kFaceBitmap = 100;
constexpr uint32_t kNeedleBitmap = 101;
constexpr uint32_t kValueToken = 61;
constexpr uint32_t kClickEvent = 0x10001;
constexpr Point kPivot = {100, 100};
constexpr Point kNeedleHub = {20, 7};  // the pivot inside the needle bitmap
constexpr Box kFaceBox = {0, 0, 200, 200};
constexpr double kLowest = 0.0;
constexpr double kHighest = 100.0;

double GAUGE_STDCALL needleValue(NeedleElement* needle);
int32_t GAUGE_STDCALL faceClick(void* point, uint32_t mouseFlags);

// 0 at the lower left, 50 at the top, 100 at the lower right; the art script
// draws the scale's marks on these points.
ScalePoint needleScale[] = {
    {.x = 50, .y = 150, .value = 0.0},
    {.x = 100, .y = 29, .value = 50.0},
    {.x = 150, .y = 150, .value = 100.0},
};

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement needle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = kPivot,
               .offset = kNeedleHub, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kValueToken},
    .scale_table = needleScale,
    .scale_count = sizeof(needleScale) / sizeof(needleScale[0]),
    .value_callback = needleValue,
};

ElementHeader* faceChildren[] = {&needle.header, nullptr};

StaticImageElement face = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsDefault},
};

ElementHeader* elementsList = &face.header;

MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    clickArea(kFaceBox, kCursorHand, kClickFlagsButton, faceClick),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

// Held at the ends of the scale; a NaN passes unchanged.
double GAUGE_STDCALL needleValue(NeedleElement* element) {
    markUpdated(element);
    return clampToRange(element->source.value, kLowest, kHighest);
}

int32_t GAUGE_STDCALL faceClick(void*, uint32_t) { return sendClickEvent(kClickEvent); }

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "newgauge",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
