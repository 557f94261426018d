#include "fakehost.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace {

FakeHost host;

uint32_t GAUGE_STDCALL fakeSendEvent(uint32_t event, uint32_t parameter) {
    host.calls.push_back({kHostSlotSendEvent, event, parameter, nullptr, 0});
    return 1;
}

uint32_t GAUGE_STDCALL fakeRefreshVar(VarRecord* record) {
    host.calls.push_back({kHostSlotRefreshVar, 0, 0, record, record->token});
    record->value = hostValue(record->token);
    return 1;
}

template <uint32_t Slot>
void trapSlot() {
    std::fprintf(stderr, "FATAL: module %s called host table slot %u, which it must never use\n",
                 host.moduleName, Slot);
    std::fflush(stderr);
    ExitProcess(70);
}

template <uint32_t... Slots>
void installTraps(std::integer_sequence<uint32_t, Slots...>) {
    ((host.table.slots[Slots] = reinterpret_cast<void*>(&trapSlot<Slots>)), ...);
}

}  // namespace

FakeHost& fakeHost() { return host; }

void resetFakeHost(const char* moduleName) {
    host.calls.clear();
    host.values.clear();
    host.moduleName = moduleName;
    installTraps(std::make_integer_sequence<uint32_t, kHostTableSlots>{});
    host.table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&fakeSendEvent);
    host.table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&fakeRefreshVar);
}

double hostValue(uint32_t token) {
    if (token == 0) return 0.0;
    auto found = host.values.find(token);
    return found == host.values.end() ? 0.0 : found->second;
}

std::vector<uint32_t> eventsSent() {
    std::vector<uint32_t> events;
    for (const HostCall& call : host.calls) {
        if (call.slot == kHostSlotSendEvent) events.push_back(call.event);
    }
    return events;
}

std::vector<uint32_t> tokensRefreshed() {
    std::vector<uint32_t> tokens;
    for (const HostCall& call : host.calls) {
        if (call.slot == kHostSlotRefreshVar) tokens.push_back(call.token);
    }
    return tokens;
}
