// A dial with one needle: host variable 61 from 0 to 100 over three
// quarters of a turn, and a click anywhere on the face that sends one event.
#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kValueToken = 61;
constexpr uint32_t kClickEvent = 0x10001;
constexpr double kLowest = 0.0;
constexpr double kHighest = 100.0;

double GAUGE_STDCALL needleValue(NeedleElement* needle);
int32_t GAUGE_STDCALL faceClick(void* point, uint32_t mouseFlags);

// A copy of the geometry's table (the art script draws the scale's marks on
// its points): the host's records are writable.
std::array needleScale = geometry::needle::kScale;

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement needle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = geometry::needle::kPivot,
               .offset = geometry::needle::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kValueToken},
    .scale_table = needleScale.data(),
    .scale_count = needleScale.size(),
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
    clickArea(geometry::face::kClickArea, kCursorHand, kClickFlagsButton, faceClick),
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
