#include "fakehost.h"

namespace {

uint32_t GAUGE_STDCALL fakeSendEvent(uint32_t event, uint32_t parameter) { return logSendEvent(event, parameter); }
uint32_t GAUGE_STDCALL fakeRefreshVar(VarRecord* record) { return logRefreshVar(record); }

SendEventHandler sendEventHandler = nullptr;
uint32_t GAUGE_STDCALL handledSendEvent(uint32_t event, uint32_t parameter) { return sendEventHandler(event, parameter); }

}  // namespace

void installLoggingSlots(HostTable& table) {
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&fakeSendEvent);
    table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&fakeRefreshVar);
}

void useSendEventHandler(HostTable& table, SendEventHandler handler) {
    sendEventHandler = handler;
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&handledSendEvent);
}
