// Fuel quantity of the two rear tanks: one dial, two needles on pivots near
// its left and right rims, their arcs facing each other like brackets.
#include <iterator>

#include "gauge.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kLeftNeedleBitmap = 4352;
constexpr uint32_t kRightNeedleBitmap = 4608;
constexpr uint32_t kFaceBitmap = 4864;

constexpr uint32_t kLeftTankToken = 293;   // gallons
constexpr uint32_t kRightTankToken = 299;  // gallons

// The full point sits on the top tick, which the face labels 151.
constexpr double kEmpty = 0.0;
constexpr double kFull = 152.0;

constexpr Point kNeedlePivot = {3, 4};  // inside either needle bitmap

double GAUGE_STDCALL leftTankValue(NeedleElement* needle);
double GAUGE_STDCALL rightTankValue(NeedleElement* needle);

// Both tables run clockwise round their pivots: the left arc rises
// anticlockwise, so its table starts full; the right one starts empty.
ScalePoint leftTankScale[] = {
    {.x = 110, .y = 72, .value = kFull},
    {.x = 109, .y = 227, .value = kEmpty},
};

ScalePoint rightTankScale[] = {
    {.x = 192, .y = 233, .value = kEmpty},
    {.x = 193, .y = 67, .value = kFull},
};

FailureEntry faceFailures[1] = {};
FailureEntry leftNeedleFailures[1] = {};
FailureEntry rightNeedleFailures[1] = {};

NeedleElement rightTankNeedle = {
    .header = {.kind = kNeedle, .resource_id = kRightNeedleBitmap, .position = {245, 150},
               .offset = kNeedlePivot, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = rightNeedleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kRightTankToken},
    .scale_table = rightTankScale,
    .scale_count = std::size(rightTankScale),
    .value_callback = rightTankValue,
};

ElementHeader* leftNeedleChildren[] = {&rightTankNeedle.header, nullptr};

NeedleElement leftTankNeedle = {
    .header = {.kind = kNeedle, .resource_id = kLeftNeedleBitmap, .position = {59, 150},
               .offset = kNeedlePivot, .gauge = &gaugeHeader, .next_list = leftNeedleChildren,
               .failures = leftNeedleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kLeftTankToken},
    .scale_table = leftTankScale,
    .scale_count = std::size(leftTankScale),
    .value_callback = leftTankValue,
};

ElementHeader* faceChildren[] = {&leftTankNeedle.header, nullptr};

StaticImageElement fuelDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsDefault},
};

ElementHeader* elementsList = &fuelDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

double GAUGE_STDCALL leftTankValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kEmpty, kFull);
}

double GAUGE_STDCALL rightTankValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kEmpty, kFull);
}

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "tankpair",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
