/*
 * Refreshes the gauge-level variables in list order and latches the drawn flag.
 */
#include "service_common.h"

uint32_t drawnFlag = 0;

void refreshGaugeLevelVars() {
    for (uint32_t i = 0; i < gaugeLevelVars.count; ++i) refreshVar(&gaugeLevelVars.records[i]);
}

void markDrawn() {
    if (drawnFlag == 0) drawnFlag = 1;
}
