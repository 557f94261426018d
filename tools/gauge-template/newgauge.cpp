// A dial with one needle: host variable 61 from 0 to 100 over three
// quarters of a turn, and a click anywhere on the face that sends one event.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kValueToken = 61;
constexpr uint32_t kClickEvent = 0x10001;
constexpr double kLowest = 0.0;
constexpr double kHighest = 100.0;

// Held at the ends of the scale; a NaN passes unchanged.
double GAUGE_STDCALL needleValue(NeedleElement* element) {
    markUpdated(element);
    return clampToRange(element->source.value, kLowest, kHighest);
}

int32_t GAUGE_STDCALL faceClick(void*, uint32_t) { return sendClickEvent(kClickEvent); }

// A copy of the geometry's table (the art script draws the scale's marks on
// its points): the host's records are writable.
std::array needleScale = geometry::needle::kScale;

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement pointer = needle({.bitmap = kNeedleBitmap, .position = geometry::needle::kPivot,
                                .offset = geometry::needle::kOffset, .failures = needleFailures},
                               {.token = kValueToken, .scale = needleScale, .callback = needleValue});

ElementHeader* faceChildren[] = {&pointer.header, nullptr};

StaticImageElement face = staticImage({.bitmap = kFaceBitmap, .next = faceChildren, .failures = faceFailures});

ElementHeader* elementsList = &face.header;

MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    clickArea(geometry::face::kClickArea, kCursorHand, kClickFlagsButton, faceClick),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("newgauge", &elementsList, mouseAreas, serviceCallback);
