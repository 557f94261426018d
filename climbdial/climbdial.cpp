// Vertical speed indicator: a pointer for the climb or descent rate and a
// marker riding the rim, over a dial reading thousands of feet per minute
// with zero at 9 o'clock and both senses ending in one 6 at 3 o'clock.
#include <iterator>

#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

// The icon's second state shows the next bitmap.
static_assert(kFaceIconState1Bitmap == kFaceIconBitmap + 1);

constexpr uint32_t kClimbRateToken = 556;  // vertical rate per second
constexpr uint32_t kRateMarkerToken = 120; // feet per minute
constexpr uint32_t kNoToken = 0;
constexpr uint32_t kEngine1RpmToken = 626;
constexpr uint32_t kEngine2RpmToken = 645;
constexpr uint32_t kUnreadToken664 = 664;  // refreshed for the host, read by nothing here
constexpr uint32_t kUnreadToken683 = 683;
constexpr uint32_t kUnreadToken364 = 364;

constexpr uint32_t kIconModeFace = 3;
constexpr uint32_t kFaceIconImages = 2;

constexpr Point kDialCentre = geometry::face::kPivot;

// The pointer's table is offset so that it never sees a negative value:
// table value = feet per minute + 6000.
constexpr double kSecondsPerMinute = 60.0;
constexpr double kPointerOffset = geometry::pointer::kValueOffset;
constexpr double kPointerLowest = 0.0;
constexpr double kPointerHighest = 12000.0;
constexpr double kMarkerLimit = 6000.0;

const char kTooltipText[] = "Vertical Speed Indicator";
uint8_t tooltipArgs[kTooltipArgBytes] = {};

// Refreshed in this order at every update; only the first is read.
VarRecord levelVars[] = {
    {.token = kClimbRateToken},
    {.token = kNoToken},
    {.token = kEngine1RpmToken},
    {.token = kEngine2RpmToken},
    {.token = kUnreadToken664},
    {.token = kUnreadToken683},
    {.token = kUnreadToken364},
};
VarRecord& climbRate = levelVars[0];

// Both icon pictures are the face, so whichever the host picks looks the same.
double GAUGE_STDCALL faceIconValue(IconElement* icon) { return passOn(icon, icon->source); }

// Reads the rate refreshed at the update, not the pointer's own record.
double GAUGE_STDCALL climbRateValue(NeedleElement* pointer) {
    markUpdated(pointer);
    double feetPerMinute = climbRate.value * kSecondsPerMinute;
    return clampToRange(feetPerMinute + kPointerOffset, kPointerLowest, kPointerHighest);
}

double GAUGE_STDCALL rateMarkerValue(NeedleElement* marker) {
    markUpdated(marker);
    return clampToRange(marker->source.value, -kMarkerLimit, kMarkerLimit);
}

// The face's marks, each at its rate + 6000, so the pointer and the marker
// name the same mark for the same rate.
std::array pointerScale = geometry::pointer::kScale;  // a copy: the host's records are writable
static_assert(std::size(pointerScale) == 11);

// In the face's own units, climbs first and then descents.
std::array markerScale = geometry::marker::kScale;
static_assert(std::size(markerScale) == 14);

FailureEntry faceFailures[1] = {};
FailureEntry faceIconFailures[1] = {};
FailureEntry pointerFailures[1] = {};
FailureEntry markerFailures[1] = {};

NeedleElement rateMarker = needle({.bitmap = kMarkerBitmap, .position = kDialCentre,
                                   .offset = geometry::marker::kOffset, .failures = markerFailures},
                                  {.token = kRateMarkerToken, .scale = markerScale, .callback = rateMarkerValue});

ElementHeader* pointerChildren[] = {&rateMarker.header, nullptr};

NeedleElement ratePointer = needle({.bitmap = kPointerBitmap, .position = kDialCentre,
                                    .offset = geometry::pointer::kOffset, .next = pointerChildren,
                                    .failures = pointerFailures},
                                   {.token = kClimbRateToken, .scale = pointerScale, .callback = climbRateValue});

ElementHeader* faceIconChildren[] = {&ratePointer.header, nullptr};

IconElement faceIcon = icon({.bitmap = kFaceIconBitmap, .next = faceIconChildren, .failures = faceIconFailures},
                            {.token = kNoToken, .mode = kIconModeFace, .count = kFaceIconImages,
                             .callback = faceIconValue});

ElementHeader* faceChildren[] = {&faceIcon.header, nullptr};

StaticImageElement climbDialFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                                .failures = faceFailures});

ElementHeader* elementsList = &climbDialFace.header;

MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    tooltipArea(kTooltipText, tooltipArgs),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

}  // namespace

const GaugeLevelVars gaugeLevelVars = levelVarsOf(levelVars);

GaugeHeader gaugeHeader = gaugeHeaderOf("climbdial", &elementsList, mouseAreas, serviceCallback);
