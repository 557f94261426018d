/*
 * Keeps one process-wide fake host: its table, a log of the calls made through it and the variable
 * values it answers with. The two log functions append to the log, and the query functions filter
 * it by slot, in call order.
 */
#include "fakehost.h"

#include "guard.h"

namespace {

FakeHost host;

}  // namespace

FakeHost& fakeHost() { return host; }

uint32_t logSendEvent(uint32_t event, uint32_t parameter) {
    host.calls.push_back({kHostSlotSendEvent, event, parameter, nullptr, 0});
    return 1;
}

uint32_t logRefreshVar(VarRecord* record) {
    host.calls.push_back({kHostSlotRefreshVar, 0, 0, record, record->token});
    record->value = hostValue(record->token);
    return 1;
}

void resetFakeHost(const char* moduleName) {
    host.calls.clear();
    host.values.clear();
    // The traps go in first and the two logging slots over them; the other way round the traps
    // would cover those two as well.
    installTrapSlots(host.table, moduleName);
    installLoggingSlots(host.table);
}

HostTable escapingHostTable() {
    // An empty slot means that no reset has filled the table yet.
    if (host.table.slots[kHostSlotSendEvent] == nullptr) resetFakeHost("");
    return host.table;
}

double hostValue(uint32_t token) {
    if (token == 0) return 0.0;
    auto found = host.values.find(token);
    return found == host.values.end() ? 0.0 : found->second;
}

std::vector<SentEvent> eventsSentWithParameters() {
    std::vector<SentEvent> events;
    for (const HostCall& call : host.calls) {
        if (call.slot == kHostSlotSendEvent) events.push_back({call.event, call.parameter});
    }
    return events;
}

std::vector<uint32_t> eventsSent() {
    std::vector<uint32_t> events;
    for (const SentEvent& e : eventsSentWithParameters()) events.push_back(e.event);
    return events;
}

std::vector<uint32_t> tokensRefreshed() {
    std::vector<uint32_t> tokens;
    for (const HostCall& call : host.calls) {
        if (call.slot == kHostSlotRefreshVar) tokens.push_back(call.token);
    }
    return tokens;
}
