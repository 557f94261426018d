// Fuel quantity of the two rear tanks: one dial, two needles on pivots near
// its left and right rims, their arcs facing each other like brackets.
#include <iterator>

#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {


constexpr uint32_t kLeftTankToken = 293;   // gallons
constexpr uint32_t kRightTankToken = 299;  // gallons

// The full point sits on the top tick, which the face labels 151.
constexpr double kEmpty = 0.0;
constexpr double kFull = 152.0;

constexpr Point kNeedlePivot = geometry::needle::kOffset;  // inside either needle bitmap

double GAUGE_STDCALL leftTankValue(NeedleElement* needle);
double GAUGE_STDCALL rightTankValue(NeedleElement* needle);

// Both tables run clockwise round their pivots: the left arc rises
// anticlockwise, so its table starts full; the right one starts empty.
// Copies of the geometry's tables: the host's records are writable.
std::array leftTankScale = geometry::left_tank::kScale;
std::array rightTankScale = geometry::right_tank::kScale;
static_assert(geometry::left_tank::kScale[0].value == kFull && geometry::left_tank::kScale[1].value == kEmpty);
static_assert(geometry::right_tank::kScale[0].value == kEmpty && geometry::right_tank::kScale[1].value == kFull);

FailureEntry faceFailures[1] = {};
FailureEntry leftNeedleFailures[1] = {};
FailureEntry rightNeedleFailures[1] = {};

NeedleElement rightTankNeedle = {
    .header = {.kind = kNeedle, .resource_id = kRightNeedleBitmap, .position = geometry::right_tank::kPivot,
               .offset = kNeedlePivot, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = rightNeedleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kRightTankToken},
    .scale_table = rightTankScale.data(),
    .scale_count = std::size(rightTankScale),
    .value_callback = rightTankValue,
};

ElementHeader* leftNeedleChildren[] = {&rightTankNeedle.header, nullptr};

NeedleElement leftTankNeedle = {
    .header = {.kind = kNeedle, .resource_id = kLeftNeedleBitmap, .position = geometry::left_tank::kPivot,
               .offset = kNeedlePivot, .gauge = &gaugeHeader, .next_list = leftNeedleChildren,
               .failures = leftNeedleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kLeftTankToken},
    .scale_table = leftTankScale.data(),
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
