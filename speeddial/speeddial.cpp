// Airspeed indicator: a pointer winding about one and a half turns (an outer
// ring to 400 knots, an inner ring on to 750), a marker needle on the same
// scale, and a knob whose two halves each send one event.
#include <iterator>

#include "bitmaps.h"
#include "elements.h"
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

double GAUGE_STDCALL airspeedValue(NeedleElement* pointer) {
    markUpdated(pointer);
    return clampToRange(pointer->source.value, kLowestAirspeed, kHighestAirspeed);
}

// Not clamped: speeds beyond the marker's last point are left to the host.
double GAUGE_STDCALL speedMarkerValue(NeedleElement* marker) { return passOn(marker, marker->source); }

int32_t GAUGE_STDCALL knobRightClick(void*, uint32_t) { return sendClickEvent(kKnobRightEvent); }

int32_t GAUGE_STDCALL knobLeftClick(void*, uint32_t) { return sendClickEvent(kKnobLeftEvent); }

// Copies of the geometry's tables (the host's records are writable).
// Clockwise all the way: outer ring up to 350, inner ring from 400.
std::array airspeedScale = geometry::pointer::kScale;
static_assert(std::size(airspeedScale) == 15);

std::array markerScale = geometry::marker::kScale;
static_assert(std::size(markerScale) == 10);

FailureEntry faceFailures[1] = {};
FailureEntry markerFailures[1] = {};
FailureEntry pointerFailures[1] = {};

NeedleElement airspeedPointer = needle({.bitmap = kPointerBitmap, .position = geometry::pointer::kPivot,
                                        .offset = geometry::pointer::kOffset, .failures = pointerFailures},
                                       {.token = kAirspeedToken, .scale = airspeedScale, .callback = airspeedValue});

// The marker comes first so that the pointer is drawn over it.
ElementHeader* markerChildren[] = {&airspeedPointer.header, nullptr};

NeedleElement speedMarker = needle({.bitmap = kMarkerBitmap, .position = geometry::marker::kPivot,
                                    .offset = geometry::marker::kOffset, .next = markerChildren,
                                    .failures = markerFailures},
                                   {.token = kSpeedMarkerToken, .scale = markerScale, .callback = speedMarkerValue});

ElementHeader* faceChildren[] = {&speedMarker.header, nullptr};

StaticImageElement airspeedDialFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                                   .failures = faceFailures});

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

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("speeddial", &elementsList, mouseAreas, serviceCallback);
