// Oil pressure of one engine: one needle over a small dial marked 0 to 10
// (hundreds). Built once per engine; ENGINE_NUMBER picks the engine's record.
#include <iterator>

#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

#ifndef ENGINE_NUMBER
#error "build once per engine with ENGINE_NUMBER=1 or ENGINE_NUMBER=2"
#endif

namespace {

// What one engine's build has of its own.
struct OilPressureVariant {
    const char* name;
    uint32_t pressureToken;
};

constexpr OilPressureVariant kVariants[] = {
    {.name = "lubedial1", .pressureToken = 562},
    {.name = "lubedial2", .pressureToken = 572},
};
static_assert(ENGINE_NUMBER >= 1 && ENGINE_NUMBER <= std::size(kVariants));
constexpr OilPressureVariant kVariant = kVariants[ENGINE_NUMBER - 1];

namespace shape = geometry::lubedial;
constexpr Point kPivot = shape::kPivot;

// The scale runs to the mark labelled 10, but the needle stops at the one
// labelled 6.
constexpr double kScaleEnd = 1000.0;
constexpr double kLowestPressure = 0.0;
constexpr double kHighestPressure = 600.0;

double GAUGE_STDCALL oilPressureValue(NeedleElement* needle);

std::array pressureScale = shape::kScale;  // a copy: the host's records are writable
static_assert(shape::kScale.back().value == kScaleEnd);

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement pressureNeedle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = kPivot,
               .offset = shape::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsWithBit14},
    .source = {.token = kVariant.pressureToken},
    .scale_table = pressureScale.data(),
    .scale_count = std::size(pressureScale),
    .value_callback = oilPressureValue,
};

ElementHeader* faceChildren[] = {&pressureNeedle.header, nullptr};

StaticImageElement pressureDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsWithBit14},
};

ElementHeader* elementsList = &pressureDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

double GAUGE_STDCALL oilPressureValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kLowestPressure, kHighestPressure);
}

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = kVariant.name,
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
