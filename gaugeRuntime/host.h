// Calls from a gauge into the host, always through the table address that the
// host last stored in ImportTable (never cached, never tested for null).
#pragma once

#include "records.h"

extern "C" ImportTable ImportTable;

inline HostTable* currentHostTable() {
    // volatile: the host may store a new table between any two calls.
    return *static_cast<HostTable* volatile*>(&ImportTable.host_table);
}

inline void sendEvent(uint32_t event, uint32_t parameter = 0) {
    auto send = reinterpret_cast<SendEventFn>(currentHostTable()->slots[kHostSlotSendEvent]);
    send(event, parameter);
}

inline void refreshVar(VarRecord* record) {
    auto refresh = reinterpret_cast<RefreshVarFn>(currentHostTable()->slots[kHostSlotRefreshVar]);
    refresh(record);
}
