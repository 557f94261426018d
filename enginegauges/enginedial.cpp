// RPM in percent (a dial marked 0 to 100, clockwise from the top round to the
// left) and exhaust gas temperature in degrees Celsius (a dial marked 0 to 8
// hundred), each built once per engine from its row of the engine table.
#include "bitmaps.h"
#include "elements.h"
#include "engines.h"
#include "gauge.h"
#include "mouse.h"
#include "value.h"

namespace {

double GAUGE_STDCALL dialValue(NeedleElement* element) {
    markUpdated(element);
    return engineReading(element->source.value);
}

std::array scale = scaleOf<kEngine.scale_count>(kEngine);  // a copy: the host's records are writable

FailureEntry faceFailures[1] = {};
FailureEntry needleFailures[1] = {};

NeedleElement pointer = needle({.bitmap = kNeedleBitmap, .position = kEngine.pivot, .offset = kEngine.offset,
                                .failures = needleFailures, .image_flags = kEngine.needle_flags},
                               {.token = kEngine.token, .scale = scale, .callback = dialValue});

ElementHeader* faceChildren[] = {&pointer.header, nullptr};

StaticImageElement printedDial = staticImage({.bitmap = kFaceBitmap, .next = faceChildren, .failures = faceFailures,
                                              .image_flags = kEngine.face_flags});

ElementHeader* elementsList = &printedDial.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = {};

GaugeHeader gaugeHeader = gaugeHeaderOf(kEngine.name, &elementsList, mouseAreas, serviceCallback);
