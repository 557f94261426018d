// Radio compass: one bearing needle over a dial graduated clockwise from the top.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "value.h"

namespace {

constexpr uint32_t kBearingToken = 39;

// The bearing passes through unchanged: the scale table turns it, and values
// beyond 0 .. 359 are left to the host.
double GAUGE_STDCALL bearingNeedleValue(NeedleElement* needle) { return passOn(needle, needle->source); }

// A copy of the geometry's table: the host's records are writable.
std::array bearingScale = geometry::needle::kScale;

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement bearingNeedle = needle({.bitmap = kNeedleBitmap, .position = geometry::needle::kPivot,
                                      .offset = geometry::needle::kOffset, .failures = needleFailures},
                                     {.token = kBearingToken, .scale = bearingScale, .callback = bearingNeedleValue});

ElementHeader* faceChildren[] = {&bearingNeedle.header, nullptr};

StaticImageElement bearingDialFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                                  .failures = faceFailures});

ElementHeader* elementsList = &bearingDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf("beacondial", &elementsList, mouseAreas, serviceCallback);
