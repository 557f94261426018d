// The service callback of a gauge without sound: it refreshes and marks the
// draw, and never touches the library-loading functions.
#include "service_common.h"

void GAUGE_STDCALL serviceCallbackWithoutSound(GaugeHeader*, uint32_t code, uint32_t) {
    switch (code) {
    case kServiceUpdate:
        refreshGaugeLevelVars();
        break;
    case kServiceDraw:
        markDrawn();
        break;
    default:
        break;
    }
}
