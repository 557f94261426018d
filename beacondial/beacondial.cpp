// Radio compass: one bearing needle over a dial graduated clockwise from the top.
#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kBearingToken = 39;

double GAUGE_STDCALL bearingNeedleValue(NeedleElement* needle);

// A copy of the geometry's table: the host's records are writable.
std::array bearingScale = geometry::needle::kScale;

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement bearingNeedle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = geometry::needle::kPivot,
               .offset = geometry::needle::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kBearingToken},
    .scale_table = bearingScale.data(),
    .scale_count = bearingScale.size(),
    .value_callback = bearingNeedleValue,
};

ElementHeader* faceChildren[] = {&bearingNeedle.header, nullptr};

StaticImageElement bearingDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsDefault},
};

ElementHeader* elementsList = &bearingDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

// The bearing passes through unchanged: the scale table turns it, and values
// beyond 0 .. 359 are left to the host.
double GAUGE_STDCALL bearingNeedleValue(NeedleElement* needle) {
    markUpdated(needle);
    return needle->source.value;
}

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "beacondial",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
