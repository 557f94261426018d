// Airspeed indicator: a pointer winding about one and a half turns (an outer
// ring to 400 knots, an inner ring on to 750), a marker needle on the same
// scale, and a knob whose two halves each send one event.
#include <iterator>

#include "bitmaps.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {


constexpr uint32_t kAirspeedToken = 61;      // knots
constexpr uint32_t kSpeedMarkerToken = 116;  // knots

constexpr uint32_t kKnobRightEvent = 0x10168;
constexpr uint32_t kKnobLeftEvent = 0x10169;

constexpr double kLowestAirspeed = 0.0;
constexpr double kHighestAirspeed = 750.0;

const char kTooltipText[] = "Airspeed";
uint8_t tooltipArgs[kTooltipArgBytes] = {};

double GAUGE_STDCALL airspeedValue(NeedleElement* pointer);
double GAUGE_STDCALL speedMarkerValue(NeedleElement* marker);
int32_t GAUGE_STDCALL knobRightClick(void* point, uint32_t mouseFlags);
int32_t GAUGE_STDCALL knobLeftClick(void* point, uint32_t mouseFlags);

// Copies of the geometry's tables (the host's records are writable).
// Clockwise all the way: outer ring up to 350, inner ring from 400.
std::array airspeedScale = geometry::pointer::kScale;
static_assert(std::size(airspeedScale) == 15);

std::array markerScale = geometry::marker::kScale;
static_assert(std::size(markerScale) == 10);

FailureEntry faceFailures[1] = {};
FailureEntry markerFailures[1] = {};
FailureEntry pointerFailures[1] = {};

NeedleElement airspeedPointer = {
    .header = {.kind = kNeedle, .resource_id = kPointerBitmap, .position = geometry::pointer::kPivot,
               .offset = geometry::pointer::kOffset, .gauge = &gaugeHeader, .next_list = nullptr,
               .failures = pointerFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kAirspeedToken},
    .scale_table = airspeedScale.data(),
    .scale_count = std::size(airspeedScale),
    .value_callback = airspeedValue,
};

// The marker comes first so that the pointer is drawn over it.
ElementHeader* markerChildren[] = {&airspeedPointer.header, nullptr};

NeedleElement speedMarker = {
    .header = {.kind = kNeedle, .resource_id = kMarkerBitmap, .position = geometry::marker::kPivot,
               .offset = geometry::marker::kOffset, .gauge = &gaugeHeader, .next_list = markerChildren,
               .failures = markerFailures, .image_flags = kImageFlagsDefault},
    .source = {.token = kSpeedMarkerToken},
    .scale_table = markerScale.data(),
    .scale_count = std::size(markerScale),
    .value_callback = speedMarkerValue,
};

ElementHeader* faceChildren[] = {&speedMarker.header, nullptr};

StaticImageElement airspeedDialFace = {
    .header = {.kind = kStaticImage, .resource_id = kFaceBitmap, .position = {0, 0},
               .gauge = &gaugeHeader, .next_list = faceChildren, .failures = faceFailures,
               .image_flags = kImageFlagsDefault},
};

ElementHeader* elementsList = &airspeedDialFace.header;

// The knob's outer half (right) and inner half (left, over the dial's rim).
MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    tooltipArea(kTooltipText, tooltipArgs),
    clickArea(geometry::knob::kRightArea, kCursorRightHalf, kClickFlagsKnob, knobRightClick),
    clickArea(geometry::knob::kLeftArea, kCursorLeftHalf, kClickFlagsKnob, knobLeftClick),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

double GAUGE_STDCALL airspeedValue(NeedleElement* pointer) {
    markUpdated(pointer);
    return clampToRange(pointer->source.value, kLowestAirspeed, kHighestAirspeed);
}

// Not clamped: speeds beyond the marker's last point are left to the host.
double GAUGE_STDCALL speedMarkerValue(NeedleElement* marker) {
    markUpdated(marker);
    return marker->source.value;
}

int32_t GAUGE_STDCALL knobRightClick(void*, uint32_t) { return sendClickEvent(kKnobRightEvent); }

int32_t GAUGE_STDCALL knobLeftClick(void*, uint32_t) { return sendClickEvent(kKnobLeftEvent); }

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = {
    .version = kGaugeVersion,
    .name = "speeddial",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = mouseAreas,
    .service_callback = serviceCallback,
};
