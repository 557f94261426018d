// Runs module code so that a crash inside it, a call into a host table slot
// that a module must never use, or a C++ exception thrown by bench code
// under it comes back as a description of what went wrong instead of ending
// the process. A call into module code that does not return within
// kModuleCallLimitMs ends the process with exit code 1 and a message naming
// the call, and the process never starts a debugger or shows a crash dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "records.h"

// How long one call into module code may take before it is given up for hung.
inline constexpr unsigned kModuleCallLimitMs = 5000;

// What a guarded call ran into, and where: "navdisc.gau+0x1a2b".
struct GuardFault {
    std::string what;     // "crashed: access violation reading 0x00000010"
    std::string address;  // where in which module; empty when not known
};

// Runs fn(context); false, with `fault` saying what happened, when the code
// crashed, called a trap slot or threw. Guards nest. With `moduleCall` set,
// the call is timed by the watchdog and named by it when it hangs.
bool runGuarded(void (*fn)(void*), void* context, GuardFault* fault, const char* moduleCall = nullptr);

template <class Body>
bool guardedCall(Body&& body, GuardFault* fault, const char* moduleCall = nullptr) {
    using Plain = std::remove_reference_t<Body>;
    return runGuarded([](void* c) { (*static_cast<Plain*>(c))(); }, &body, fault, moduleCall);
}

// The same, with the fault as one text: "crashed: ... at navdisc.gau+0x1a2b".
template <class Body>
bool guarded(Body&& body, std::string* fault) {
    GuardFault f;
    if (guardedCall(body, &f)) return true;
    *fault = f.address.empty() ? f.what : f.what + " at " + f.address;
    return false;
}

// Fails the guarded call around the caller with `fault`, as a crash under it
// does: for code that learns of a fault in module code by a report rather
// than a crash (the emulated machine's calls). Outside any guard the
// process ends naming it.
[[noreturn]] void failGuardedCall(const GuardFault& fault);

// Runs fn(context) timed by the watchdog but not guarded: for the system
// loader, which must not be left half-way through by a guard's escape. The
// loader swallows a crash in a module's entry point (at detach it says
// nothing at all): false, with the first such crash in `fault`.
bool runWatched(void (*fn)(void*), void* context, const char* what, GuardFault* fault);

template <class Body>
bool watched(Body&& body, const char* what, GuardFault* fault) {
    using Plain = std::remove_reference_t<Body>;
    return runWatched([](void* c) { (*static_cast<Plain*>(c))(); }, &body, what, fault);
}

// Where a process that runs module code says which call it is in and, when
// it ends for a hang or a crash that no guard caught, why: in memory that
// the process that started it maps too, so that a child that dies without a
// word (its stack pointer smashed, its entry point looping at exit) is still
// named by its parent.
struct WatchBoard {
    static constexpr size_t kTextBytes = 320;
    std::atomic<uint32_t> since;  // tick count when the watched call began (odd), 0: none
    std::atomic<uint32_t> ended;  // 1 once `why` is written and the process is ending
    char call[kTextBytes];        // "navdisc element 3 (needle) value_callback"
    char why[kTextBytes];         // "did not return within 5 s", "crashed: ... at ..."
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the board is shared between processes");

// Creates (parent) or opens (child) the board of that name; null when the
// system refuses. A child that opens one reports through it from then on.
WatchBoard* createWatchBoard(const char* name);
bool useWatchBoard(const char* name);
void closeWatchBoard(WatchBoard* board);

// Called on the watchdog's thread, with the name the hung call was given,
// just before the watchdog ends the process: for a program that must answer
// for the hang to someone else first. It must return promptly.
using HangHook = void (*)(const char* moduleCall);
void setHangHook(HangHook hook);

// "access violation" for an exception code the guard knows, else
// "exception 0xc0000123".
std::string exceptionCodeText(uint32_t code);

// "navdisc.gau+0x1a2b" for an address inside a loaded module, else "0x00401000".
std::string describeCodeAddress(const void* address);

// Points every slot of `table` at a trap that fails the guarded call around
// it (or, outside any guard, ends the process naming `moduleName`).
void installTrapSlots(HostTable& table, const char* moduleName);

// Keeps the process from starting a debugger or a crash dialog: a crash
// outside any guard is reported and ends the process with exit code 1.
void protectProcess();

#ifndef _WIN32
// On the emulated host the instruction budget is the watchdog: a call that
// spends it ends the process here, reported as the watchdog reports a hang.
[[noreturn]] void endHungCall();
// A fault the system could not deliver (the stack pointer where no
// exception record can be written) ends the process there at once, as on
// Windows: no report, the caller's parent names the call it died in.
[[noreturn]] void endUndeliverableFault();
#endif
