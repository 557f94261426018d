// Oil pressure of one engine: one needle over a small dial marked 0 to 10
// (hundreds), built once per engine from its row of the engine table. The
// records are enginedial.cpp's under other names: the linker lays a module's
// records out in the order of their names, and these keep the oil modules'
// layout, which differs from the other dials'.
#include "bitmaps.h"
#include "elements.h"
#include "engines.h"
#include "gauge.h"
#include "mouse.h"
#include "value.h"

namespace {

double GAUGE_STDCALL oilPressureValue(NeedleElement* needle) {
    markUpdated(needle);
    return engineReading(needle->source.value);
}

std::array pressureScale = scaleOf<kEngine.scale_count>(kEngine);  // a copy: the host's records are writable

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement pressureNeedle = needle({.bitmap = kNeedleBitmap, .position = kEngine.pivot, .offset = kEngine.offset,
                                       .failures = needleFailures, .image_flags = kEngine.needle_flags},
                                      {.token = kEngine.token, .scale = pressureScale, .callback = oilPressureValue});

ElementHeader* faceChildren[] = {&pressureNeedle.header, nullptr};

StaticImageElement pressureDialFace = staticImage({.bitmap = kFaceBitmap, .next = faceChildren,
                                                   .failures = faceFailures, .image_flags = kEngine.face_flags});

ElementHeader* elementsList = &pressureDialFace.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf(kEngine.name, &elementsList, mouseAreas, serviceCallback);
