// What a gauge folder defines for the shared runtime, and what it may use.
#pragma once

#include "host.h"
#include "records.h"

// Each gauge defines its one header; Linkage points at it.
extern GaugeHeader gaugeHeader;

// The gauge's own records outside any element, refreshed in list order at
// every update. A gauge without any defines an empty list.
struct GaugeLevelVars {
    VarRecord* records;
    uint32_t count;
};
extern const GaugeLevelVars gaugeLevelVars;

// Service callbacks: the usual one binds the sound library, the other does
// without it and calls none of the library-loading functions.
void GAUGE_STDCALL serviceCallback(GaugeHeader* gauge, uint32_t code, uint32_t extra);
void GAUGE_STDCALL serviceCallbackWithoutSound(GaugeHeader* gauge, uint32_t code, uint32_t extra);

// Module-wide markers kept by the service callback.
extern ElementHeader* rootElement;
extern uint32_t drawnFlag;

// The module's one gauge header: its name, its chain, its mouse areas and the
// service callback that runs it; the rest is the same for every gauge.
constexpr GaugeHeader gaugeHeaderOf(const char* name, ElementHeader** elements, MouseArea* mouseAreas,
                                    ServiceCallback service) {
    return {.version = kGaugeVersion, .name = name, .elements_list = elements, .size_x_mm = kGaugeSizeXmm,
            .size_y_mm = 0, .mouse_areas = mouseAreas, .service_callback = service};
}

template <uint32_t N>
constexpr GaugeLevelVars levelVarsOf(VarRecord (&records)[N]) {
    return {records, N};
}
