#include <cstdio>
#include <map>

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

// The two arguments of sendEvent, or false when the stack cannot be read.
bool eventArguments(emu::Machine& m, uint32_t args, uint32_t* event, uint32_t* parameter) {
    return m.readWord(args, event) && m.readWord(args + 4, parameter);
}

// The record refreshVar is handed, once the machine says the module could
// read and write it there: a wild pointer fails the call as it crashes the
// Windows host. Read and written where the module has it (the same address
// in the host).
VarRecord* refreshedRecord(emu::Machine& m, uint32_t args) {
    uint32_t record = 0, token = 0;
    if (!m.readWord(args, &record)) return nullptr;
    if (!m.readWord(record + offsetof(VarRecord, token), &token)) {
        m.fail({"crashed: access violation reading " + hex8(record), caller(m, args)});
        return nullptr;
    }
    // Its value written back as it is: a write the handler's would be, changing nothing.
    double value = 0.0;
    if (!m.read(record + offsetof(VarRecord, value), &value, sizeof value) ||
        !m.write(record + offsetof(VarRecord, value), &value, sizeof value)) {
        m.fail({"crashed: access violation writing " + hex8(record + offsetof(VarRecord, value)), caller(m, args)});
        return nullptr;
    }
    return reinterpret_cast<VarRecord*>(static_cast<uintptr_t>(record));
}

// One host function per handler, made the first time a table is given it.
template <class Handler, class Call>
uint32_t thunkFor(std::map<Handler, uint32_t>& made, Handler handler, uint32_t argBytes, Call call) {
    emu::Process* p = emu::process();
    if (p == nullptr) return 0;
    auto found = made.find(handler);
    if (found != made.end()) return found->second;
    uint32_t thunk = p->machine.hostFunction(argBytes, [handler, call](emu::Machine& m, uint32_t args, uint32_t* eax) {
        return call(handler, m, args, eax);
    });
    made[handler] = thunk;
    return thunk;
}

uint32_t GAUGE_STDCALL loggedSendEvent(uint32_t event, uint32_t parameter) { return logSendEvent(event, parameter); }
uint32_t GAUGE_STDCALL loggedRefreshVar(VarRecord* record) { return logRefreshVar(record); }

}  // namespace

void useSendEventHandler(HostTable& table, SendEventHandler handler) {
    static std::map<SendEventHandler, uint32_t> made;
    table.slots[kHostSlotSendEvent].address =
        thunkFor(made, handler, kSendEventArgBytes, [](SendEventHandler h, emu::Machine& m, uint32_t args, uint32_t* eax) {
            uint32_t event = 0, parameter = 0;
            if (!eventArguments(m, args, &event, &parameter)) return false;
            *eax = h(event, parameter);
            return true;
        });
}

void useRefreshVarHandler(HostTable& table, RefreshVarHandler handler) {
    static std::map<RefreshVarHandler, uint32_t> made;
    table.slots[kHostSlotRefreshVar].address =
        thunkFor(made, handler, kRefreshVarArgBytes, [](RefreshVarHandler h, emu::Machine& m, uint32_t args, uint32_t* eax) {
            VarRecord* record = refreshedRecord(m, args);
            if (record == nullptr) return false;
            *eax = h(record);
            return true;
        });
}

void installLoggingSlots(HostTable& table) {
    useSendEventHandler(table, loggedSendEvent);
    useRefreshVarHandler(table, loggedRefreshVar);
}
