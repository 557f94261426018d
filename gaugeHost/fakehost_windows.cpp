/*
 * Puts native function addresses straight into the host table's two slots, so a module calls them
 * with no step between. The logging pair forwards to the shared log functions under the calling
 * convention the handler types use.
 */
#include "fakehost.h"

namespace {

uint32_t GAUGE_STDCALL fakeSendEvent(uint32_t event, uint32_t parameter) { return logSendEvent(event, parameter); }
uint32_t GAUGE_STDCALL fakeRefreshVar(VarRecord* record) { return logRefreshVar(record); }

}  // namespace

void installLoggingSlots(HostTable& table) {
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&fakeSendEvent);
    table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&fakeRefreshVar);
}

void useSendEventHandler(HostTable& table, SendEventHandler handler) {
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(handler);
}

void useRefreshVarHandler(HostTable& table, RefreshVarHandler handler) {
    table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(handler);
}
