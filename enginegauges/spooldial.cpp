// Engine RPM in percent: one needle over a small dial marked 0 to 100,
// clockwise from the top round to the left. Built once per engine;
// ENGINE_NUMBER picks the engine's record.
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
struct RpmVariant {
    const char* name;
    uint32_t rpmToken;
};

constexpr RpmVariant kVariants[] = {
    {.name = "spooldial1", .rpmToken = 626},
    {.name = "spooldial2", .rpmToken = 645},
};
static_assert(ENGINE_NUMBER >= 1 && ENGINE_NUMBER <= std::size(kVariants));
constexpr RpmVariant kVariant = kVariants[ENGINE_NUMBER - 1];

namespace shape = geometry::spooldial;
constexpr Point kPivot = shape::kPivot;

// The needle stops on the scale's last mark.
constexpr double kLowestRpm = 0.0;
constexpr double kHighestRpm = 100.0;

double GAUGE_STDCALL rpmValue(NeedleElement* needle);

// Straight above the pivot, then straight left of it, the long way round.
std::array rpmScale = shape::kScale;  // a copy: the host's records are writable
static_assert(shape::kScale.front().value == kLowestRpm && shape::kScale.back().value == kHighestRpm);

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement rpmNeedle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = kPivot,
               .offset = shape::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kVariant.rpmToken},
    .scale_table = rpmScale.data(),
    .scale_count = std::size(rpmScale),
    .value_callback = rpmValue,
};

ElementHeader* faceChildren[] = {&rpmNeedle.header, nullptr};

StaticImageElement rpmDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsWithBit14},
};

ElementHeader* elementsList = &rpmDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

double GAUGE_STDCALL rpmValue(NeedleElement* needle) {
    markUpdated(needle);
    return clampToRange(needle->source.value, kLowestRpm, kHighestRpm);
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
