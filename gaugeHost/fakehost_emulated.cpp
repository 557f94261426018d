#include <cstdio>

#include "fakehost.h"
#include "emuprocess.h"

namespace {

constexpr uint32_t kSendEventArgBytes = 8;
constexpr uint32_t kRefreshVarArgBytes = 4;

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The module's call site: the return address just below the arguments.
std::string caller(emu::Machine& m, uint32_t args) {
    uint32_t from = 0;
    m.readWord(args - 4, &from);
    return m.describe(from);
}

bool sendEvent(emu::Machine& m, uint32_t args, uint32_t* eax) {
    uint32_t event = 0, parameter = 0;
    if (!m.readWord(args, &event) || !m.readWord(args + 4, &parameter)) return false;
    *eax = logSendEvent(event, parameter);
    return true;
}

// The record is read and written where the module has it (the same address
// in the host), once the machine says the module could read and write it
// there: a wild pointer fails the call as it crashes the Windows host.
bool refreshVar(emu::Machine& m, uint32_t args, uint32_t* eax) {
    uint32_t record = 0;
    if (!m.readWord(args, &record)) return false;
    uint32_t token = 0;
    if (!m.readWord(record + offsetof(VarRecord, token), &token)) {
        m.fail({"crashed: access violation reading " + hex8(record), caller(m, args)});
        return false;
    }
    double value = hostValue(token);
    if (!m.write(record + offsetof(VarRecord, value), &value, sizeof value)) {
        m.fail({"crashed: access violation writing " + hex8(record + offsetof(VarRecord, value)), caller(m, args)});
        return false;
    }
    *eax = logRefreshVar(reinterpret_cast<VarRecord*>(static_cast<uintptr_t>(record)));
    return true;
}

SendEventHandler sendEventHandler = nullptr;

bool handledSendEvent(emu::Machine& m, uint32_t args, uint32_t* eax) {
    uint32_t event = 0, parameter = 0;
    if (!m.readWord(args, &event) || !m.readWord(args + 4, &parameter)) return false;
    *eax = sendEventHandler(event, parameter);
    return true;
}

}  // namespace

void useSendEventHandler(HostTable& table, SendEventHandler handler) {
    static const uint32_t handled = emu::process() ? emu::process()->machine.hostFunction(kSendEventArgBytes, handledSendEvent) : 0;
    sendEventHandler = handler;
    table.slots[kHostSlotSendEvent].address = handled;
}

void installLoggingSlots(HostTable& table) {
    static const uint32_t send = emu::process() ? emu::process()->machine.hostFunction(kSendEventArgBytes, sendEvent) : 0;
    static const uint32_t refresh = emu::process() ? emu::process()->machine.hostFunction(kRefreshVarArgBytes, refreshVar) : 0;
    table.slots[kHostSlotSendEvent].address = send;
    table.slots[kHostSlotRefreshVar].address = refresh;
}
