/*
 * Wraps native calls into module code so that a crash, a hang or a broken calling convention comes
 * back as a ModuleFault. While a call runs, callModule publishes its names through the atomic
 * inFlight pointer, and reportHang reads them from there when the hang hook fires. There is one
 * such pointer for the process, so it describes one call at a time.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "driver.h"
#include "pe.h"

// The Windows driver: modules loaded by the system loader, called natively
// through the checked-call thunk under the guard, timed by the watchdog.

namespace {

// The call into module code under way, for the hang report.
struct CallInFlight {
    const std::string* module;
    const std::string* callee;
    const void* code;
};
std::atomic<const CallInFlight*> inFlight{nullptr};
std::atomic<void (*)(const ModuleFault&)> hangReport{nullptr};

// Each atomic is loaded once, so the null test and the use see the same pointer. Thread attach and
// detach does not set inFlight, so a hang there ends here without a report.
void reportHang(const char*) {
    const CallInFlight* call = inFlight.load();
    auto report = hangReport.load();
    if (call == nullptr || report == nullptr) return;
    std::string what = "never returned (still running after " + std::to_string(kModuleCallLimitMs / 1000) + " s)";
    report({*call->module, *call->callee, what, describeCodeAddress(call->code)});
}

}  // namespace

void onModuleHang(void (*report)(const ModuleFault& fault)) {
    hangReport.store(report);
    setHangHook(report == nullptr ? nullptr : reportHang);
}

std::string absoluteModulePath(const std::string& path) {
    std::string windows = toWindowsPath(path);
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(windows.c_str(), sizeof full, full, nullptr);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, and on failure 0. A full path of up to 259 characters is therefore taken, and
    // anything else falls back to the Windows form.
    return length > 0 && length < sizeof full ? std::string(full, length) : windows;
}

void* allocateModuleFacing(size_t bytes) {
    void* block = std::calloc(1, bytes);
    if (block == nullptr) std::abort();  // as operator new would end it
    return block;
}

void releaseModuleFacing(void* block) { std::free(block); }

static DWORD WINAPI threadDoingNothing(void*) { return 0; }

std::string runThreadAttachAndDetach(DrivenGauge& d) {
    std::string phase = d.module.name + " thread attach and detach";
    GuardFault fault;
    bool ran = watched([] {
        HANDLE thread = CreateThread(nullptr, 0, threadDoingNothing, nullptr, 0, nullptr);
        if (thread == nullptr) return;
        WaitForSingleObject(thread, INFINITE);  // the watchdog times the entry point's calls
        CloseHandle(thread);
    }, phase.c_str(), &fault);
    if (ran) return "";
    return phase + " " + fault.what + (fault.address.empty() ? "" : " at " + fault.address);
}

CallResult callModule(const DrivenGauge& d, const std::string& callee, const void* code,
                      std::initializer_list<uint32_t> args, bool returnsDouble) {
    CallResult r;
    GuardFault fault;
    std::string label = watchedCallName(d, callee, code);
    CallInFlight call = {&d.module.name, &callee, code};
    // The record lives on this stack frame, so the pointer has to be cleared before the function
    // returns.
    inFlight.store(&call);
    r.returned = guardedCall([&] { r.outcome = callChecked(code, args, returnsDouble); }, &fault, label.c_str());
    inFlight.store(nullptr);
    if (!r.returned) {
        r.fault = {d.module.name, callee, fault.what, fault.address};
    } else if (!r.outcome.balanced()) {
        // Here `returned` stays true, so the outcome is kept beside the fault and only ok() turns
        // false.
        r.fault = {d.module.name, callee, conventionFault(r.outcome), describeCodeAddress(code)};
    }
    return r;
}


namespace {
// noinline and the empty asm statement keep a real call for the bench to time.
__attribute__((noinline)) void GAUGE_STDCALL emptyService(GaugeHeader*, uint32_t, uint32_t) { asm volatile(""); }
__attribute__((noinline)) double GAUGE_STDCALL emptyValue(ElementHeader*) {
    asm volatile("");
    return 0.0;
}
}  // namespace

ServiceCallback emptyServiceCallback() { return emptyService; }
ValueCallback emptyValueCallback() { return emptyValue; }
