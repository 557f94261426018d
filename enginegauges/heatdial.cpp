// Exhaust gas temperature of one engine in degrees Celsius: one needle over a
// small dial marked 0 to 8 (hundreds). Built once per engine; ENGINE_NUMBER
// picks the engine's record, which also places the three scale points.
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

// What one engine's build has of its own: its name and its token; where its
// face puts the marks 0, 4 and 8 is the engine's table in the geometry.
struct EgtVariant {
    const char* name;
    uint32_t temperatureToken;
};

constexpr EgtVariant kVariants[] = {
    {.name = "heatdial1", .temperatureToken = 567},
    {.name = "heatdial2", .temperatureToken = 577},
};
static_assert(ENGINE_NUMBER >= 1 && ENGINE_NUMBER <= std::size(kVariants));
static_assert(std::size(geometry::heatdial::kEngineScales) == std::size(kVariants));
constexpr EgtVariant kVariant = kVariants[ENGINE_NUMBER - 1];

namespace shape = geometry::heatdial;
constexpr Point kPivot = shape::kPivot;

// The host reports degrees Rankine; the dial reads degrees Celsius, with the
// ice point taken as 273.0.
constexpr double kRankinePerKelvin = 1.8;
constexpr double kCelsiusOffset = 273.0;

double GAUGE_STDCALL egtValue(NeedleElement* needle);

std::array egtScale = shape::kEngineScales[ENGINE_NUMBER - 1];  // a copy: the host's records are writable

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement egtNeedle = {
    .header = {.kind = kNeedle, .resource_id = kNeedleBitmap, .position = kPivot,
               .offset = shape::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = needleFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kVariant.temperatureToken},
    .scale_table = egtScale.data(),
    .scale_count = std::size(egtScale),
    .value_callback = egtValue,
};

ElementHeader* faceChildren[] = {&egtNeedle.header, nullptr};

StaticImageElement egtDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsWithBit14},
};

ElementHeader* elementsList = &egtDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

// Not clamped: temperatures beyond the scale are left to the host.
double GAUGE_STDCALL egtValue(NeedleElement* needle) {
    markUpdated(needle);
    return needle->source.value / kRankinePerKelvin - kCelsiusOffset;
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
