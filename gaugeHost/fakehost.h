// The host's function table as a module sees it: sendEvent and refreshVar
// log every call; every other slot is a trap (guard.h) that fails the
// guarded call around it, since a module must never call it.
#pragma once

#include <map>
#include <vector>

#include "records.h"

struct HostCall {
    uint32_t slot;         // kHostSlotSendEvent or kHostSlotRefreshVar
    uint32_t event;        // sendEvent
    uint32_t parameter;    // sendEvent
    VarRecord* record;     // refreshVar
    uint32_t token;        // refreshVar: the record's token at the time
};

struct SentEvent {
    uint32_t event;
    uint32_t parameter;
};

struct FakeHost {
    HostTable table;
    std::vector<HostCall> calls;
    std::map<uint32_t, double> values;  // what refreshVar stores, by token
};

FakeHost& fakeHost();
// What the two slots do, on either host: log the call and answer.
uint32_t logSendEvent(uint32_t event, uint32_t parameter);
uint32_t logRefreshVar(VarRecord* record);
// Points the two slots at code that calls those: native functions on
// Windows (fakehost_windows.cpp), host functions of the machine on the
// emulated host (fakehost_emulated.cpp).
void installLoggingSlots(HostTable& table);

// A host of a caller's own (a test's that reacts to events, the bench's
// lean one): points the slot at `handler` itself on Windows, at a host
// function of the machine that calls it on the emulated host.
using SendEventHandler = uint32_t(GAUGE_STDCALL*)(uint32_t event, uint32_t parameter);
using RefreshVarHandler = uint32_t(GAUGE_STDCALL*)(VarRecord* record);
void useSendEventHandler(HostTable& table, SendEventHandler handler);
void useRefreshVarHandler(HostTable& table, RefreshVarHandler handler);
void resetFakeHost(const char* moduleName);
// The fake host's table: sendEvent and refreshVar log, every other slot traps.
HostTable escapingHostTable();

// The host variable's current value as refreshVar would store it.
double hostValue(uint32_t token);

// What the calls since the last clear sent and refreshed, in order.
std::vector<SentEvent> eventsSentWithParameters();
std::vector<uint32_t> eventsSent();
std::vector<uint32_t> tokensRefreshed();
