#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "driver.h"
#include "pe.h"
#include "emuprocess.h"

// The emulated driver: modules loaded by the process's System and called in
// its machine, the instruction budget standing in for the watchdog.

namespace {

void (*hangReport)(const ModuleFault&) = nullptr;

}  // namespace

void onModuleHang(void (*report)(const ModuleFault& fault)) { hangReport = report; }

std::string absoluteModulePath(const std::string& path) {
    std::error_code failed;
    std::filesystem::path full = std::filesystem::absolute(path, failed);
    return failed ? path : full.string();
}

void* allocateModuleFacing(size_t bytes) {
    void* block = emu::allocateHostBlock(bytes);
    if (block == nullptr) {
        std::fprintf(stderr, "gaugebench: the emulated machine has no room left for the host's records\n");
        std::exit(1);
    }
    return block;
}

void releaseModuleFacing(void* block) { emu::releaseHostBlock(block); }

std::string runThreadAttachAndDetach(DrivenGauge& d) {
    std::string phase = d.module.name + " thread attach and detach";
    emu::Process* p = emu::process();
    std::string fault;
    if (p == nullptr || p->system.threadAttachAndDetach(&fault)) return "";
    return phase + " " + fault;
}

CallResult callModule(const DrivenGauge& d, const std::string& callee, const void* code,
                      std::initializer_list<uint32_t> args, bool returnsDouble) {
    CallResult r;
    emu::Process* p = emu::process();
    if (p == nullptr) {
        r.fault = {d.module.name, callee, "could not be called: the emulated machine cannot start", ""};
        return r;
    }
    std::string label = watchedCallName(d, callee, code);
    GuardFault hostFault;
    emu::CallOutcome out;
    std::vector<uint32_t> words(args);
    // The host's own work around the call (none of it reads module memory
    // unchecked) is guarded as on Windows, and the board names the call.
    bool ran = guardedCall([&] {
        out = p->machine.call(word(code), words, returnsDouble);
        if (out.undeliverable) endUndeliverableFault();  // while the board still names the call
    }, &hostFault, label.c_str());
    if (out.ranOutOfBudget) {
        if (hangReport != nullptr) {
            std::string what = "never returned (still running after " + std::to_string(kModuleCallLimitMs / 1000) + " s)";
            hangReport({d.module.name, callee, what, describeCodeAddress(code)});
        }
        guardedCall([&] { endHungCall(); }, &hostFault, label.c_str());
    }
    r.returned = ran && out.returned;
    r.outcome = out;
    if (!ran) {
        r.fault = {d.module.name, callee, hostFault.what, hostFault.address};
    } else if (!r.returned) {
        r.fault = {d.module.name, callee, out.fault.what, out.fault.address};
    } else if (!r.outcome.balanced()) {
        r.fault = {d.module.name, callee, conventionFault(r.outcome), describeCodeAddress(code)};
    }
    return r;
}

namespace {

// One run of the machine; a fault in it fails the guarded call around.
double runBare(const void* code, std::initializer_list<uint32_t> args, bool returnsDouble) {
    emu::Process* p = emu::process();
    if (p == nullptr) failGuardedCall({"could not be called: the emulated machine cannot start", ""});
    std::vector<uint32_t> words(args);
    emu::CallOutcome out = p->machine.call(word(code), words, returnsDouble);
    if (out.undeliverable) endUndeliverableFault();
    if (out.ranOutOfBudget) endHungCall();
    if (!out.returned) failGuardedCall({out.fault.what, out.fault.address});
    return out.st0;
}

}  // namespace

void callServiceBare(ServiceCallback service, GaugeHeader* gauge, uint32_t code) {
    runBare(service, {word(gauge), code, 0}, false);
}

double callValueBare(ValueCallback callback, ElementHeader* element) {
    return runBare(callback, {word(element)}, true);
}

// ret 12, and fldz; ret 4: a service callback's three words and a value
// callback's one taken off, the value 0 on the x87 stack.
ServiceCallback emptyServiceCallback() {
    static const uint32_t code = emu::process() ? emu::process()->machine.codeStub(std::array<uint8_t, 3>{0xC2, 0x0C, 0x00}) : 0;
    return ServiceCallback(code);
}

ValueCallback emptyValueCallback() {
    static const uint32_t code =
        emu::process() ? emu::process()->machine.codeStub(std::array<uint8_t, 5>{0xD9, 0xEE, 0xC2, 0x04, 0x00}) : 0;
    return ValueCallback(code);
}
