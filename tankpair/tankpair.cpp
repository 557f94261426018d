// Fuel quantity of the two rear tanks: one dial, two needles on pivots near
// its left and right rims, their arcs facing each other like brackets.
#include <iterator>

#include "bitmaps.h"
#include "elements.h"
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

double GAUGE_STDCALL leftTankValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kEmpty, kFull);
}

double GAUGE_STDCALL rightTankValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kEmpty, kFull);
}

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

NeedleElement rightTankNeedle = needle({.bitmap = kRightNeedleBitmap, .position = geometry::right_tank::kPivot,
                                        .offset = kNeedlePivot, .failures = rightNeedleFailures},
                                       {.token = kRightTankToken, .scale = rightTankScale,
                                        .callback = rightTankValue});

ElementHeader* leftNeedleChildren[] = {&rightTankNeedle.header, nullptr};

NeedleElement leftTankNeedle = needle({.bitmap = kLeftNeedleBitmap, .position = geometry::left_tank::kPivot,
                                       .offset = kNeedlePivot, .next = leftNeedleChildren,
                                       .failures = leftNeedleFailures},
                                      {.token = kLeftTankToken, .scale = leftTankScale, .callback = leftTankValue});

ElementHeader* faceChildren[] = {&leftTankNeedle.header, nullptr};

StaticImageElement fuelDialFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                               .failures = faceFailures});

ElementHeader* elementsList = &fuelDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("tankpair", &elementsList, mouseAreas, serviceCallback);
