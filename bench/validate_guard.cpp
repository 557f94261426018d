/*
 * Runs module code so that a crash, or a call to a forbidden host slot, comes back as a fault
 * message instead of ending the bench. runGuarded() links a Guard on its own stack as the active
 * one and calls the function; onCrash() and the slot traps write their message into that guard and
 * go through escape(), which jumps back into runGuarded(). A crash takes a detour: the handler
 * only edits the saved registers, and the thread then resumes in escape(). escapingHostTable()
 * supplies the table whose forbidden slots lead to the traps.
 */
#include "validate_guard.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "fakehost.h"

namespace {

constexpr size_t kMessageBytes = 256;
// Room left below the guard's frame for the code that escapes a crash.
constexpr uintptr_t kEscapeStackGap = 0x1000;
constexpr uintptr_t kPlausibleStackDepth = 0x100000;

struct Guard {
    void* jump[5];  // __builtin_setjmp buffer
    // The guard that was active before this one, put back on both ways out of runGuarded(), so
    // guarded calls can nest.
    Guard* outer;
    uintptr_t stackTop;
    uint16_t fpuControl;
    char message[kMessageBytes];
};

// Null outside runGuarded(). One variable serves the whole process, so guarded calls may nest but
// must not overlap on two threads.
Guard* active = nullptr;

// Needs a non-null active. Destructors of the frames jumped over do not run.
[[noreturn]] void escape() { __builtin_longjmp(active->jump, 1); }

// "navdisc.gau+0x1a2b", or the bare address outside every module.
void describeCodeAddress(const void* address, char* out, size_t bytes) {
    HMODULE owner = nullptr;
    char path[MAX_PATH] = "";
    // UNCHANGED_REFCOUNT keeps the lookup from adding a reference, which would hold the module
    // loaded after its owner frees it.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &owner) &&
        GetModuleFileNameA(owner, path, sizeof path) > 0) {
        const char* file = path;
        for (const char* p = path; *p; ++p) {
            if (*p == '\\' || *p == '/') file = p + 1;
        }
        // A module handle is its base address: code at 0x10001a2b in a module loaded at 0x10000000
        // gives +0x1a2b.
        std::snprintf(out, bytes, "%s+0x%lx", file,
                      static_cast<unsigned long>(static_cast<const BYTE*>(address) -
                                                 reinterpret_cast<const BYTE*>(owner)));
        return;
    }
    std::snprintf(out, bytes, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
}

// Also the filter for onCrash(): a code without a name here, such as that of a C++ exception, is
// not treated as a crash.
const char* crashName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "floating-point invalid operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case EXCEPTION_FLT_INEXACT_RESULT: return "floating-point inexact result";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "floating-point denormal operand";
    case EXCEPTION_FLT_STACK_CHECK: return "x87 stack fault";
    default: return nullptr;
    }
}

// A crash inside a guarded call resumes at escape(), on the stack below the
// guard's frame, which then unwinds to the guard.
LONG CALLBACK onCrash(EXCEPTION_POINTERS* info) {
    const char* name = crashName(info->ExceptionRecord->ExceptionCode);
    // A vectored handler runs before the handlers of the code that faulted, and for exceptions
    // outside guarded calls too, so whatever is not ours has to be passed on.
    if (active == nullptr || name == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    char where[MAX_PATH + 32];
    describeCodeAddress(info->ExceptionRecord->ExceptionAddress, where, sizeof where);
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
        const char* access = r.ExceptionInformation[0] == 0 ? "reading"
                             : r.ExceptionInformation[0] == 8 ? "executing" : "writing";
        std::snprintf(active->message, kMessageBytes, "crashed: %s %s 0x%08lx at %s", name, access,
                      static_cast<unsigned long>(r.ExceptionInformation[1]), where);
    } else {
        std::snprintf(active->message, kMessageBytes, "crashed: %s at %s", name, where);
    }
    CONTEXT& c = *info->ContextRecord;
    uintptr_t sp = c.Esp;
    // The stack grows down, so a sound stack pointer lies below the guard, by less than 1 MiB. One
    // that the crash has wrecked is replaced by an address just below the guard.
    bool plausible = sp < active->stackTop && sp > active->stackTop - kPlausibleStackDepth;
    sp = plausible ? sp - 0x100 : active->stackTop - kEscapeStackGap;
    // Gives the alignment a function sees on entry, a multiple of 16 less the 4 bytes of a return
    // address: 0x12f6a8 becomes 0x12f69c. No return address is stored there, as escape() never
    // returns.
    c.Esp = static_cast<DWORD>((sp & ~uintptr_t{15}) - 4);
    c.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&escape));
    c.EFlags &= ~0x400u;  // direction flag clear, as compiled code expects
    return EXCEPTION_CONTINUE_EXECUTION;
}

void installCrashHandlerOnce() {
    static bool installed = false;
    if (!installed) AddVectoredExceptionHandler(1, onCrash);
    installed = true;
}

// The caller passes no slot number, so each slot needs its own instance. Leaving through escape()
// or ExitProcess() means the caller's arguments and calling convention do not matter.
template <uint32_t Slot>
void escapingTrap() {
    if (active == nullptr) {
        std::fprintf(stderr, "FATAL: a module called host table slot %u, which it must never use\n", Slot);
        std::fflush(stderr);
        ExitProcess(70);
    }
    std::snprintf(active->message, kMessageBytes,
                  "called host table slot %u (byte offset %u), which a module must never use", Slot,
                  Slot * 4);
    escape();
}

template <uint32_t... Slots>
void installTraps(HostTable& table, std::integer_sequence<uint32_t, Slots...>) {
    ((table.slots[Slots] = reinterpret_cast<void*>(&escapingTrap<Slots>)), ...);
}

}  // namespace

bool runGuarded(void (*fn)(void*), void* context, std::string* fault) {
    installCrashHandlerOnce();
    Guard guard;
    guard.outer = active;
    guard.stackTop = reinterpret_cast<uintptr_t>(&guard);
    guard.message[0] = '\0';
    asm volatile("fnstcw %0" : "=m"(guard.fpuControl));
    active = &guard;
    if (__builtin_setjmp(guard.jump) == 0) {
        fn(context);
        active = guard.outer;
        return true;
    }
    // Reached only through escape(). The guard dies with this frame, so active must let go of it
    // before the return.
    active = guard.outer;
    // The crashed code may have left values on the x87 stack.
    asm volatile("fninit\n\tfldcw %0" : : "m"(guard.fpuControl));
    *fault = guard.message;
    return false;
}

HostTable escapingHostTable() {
    // An empty SendEvent slot shows that the fake host has not been set up yet.
    if (fakeHost().table.slots[kHostSlotSendEvent] == nullptr) resetFakeHost("");
    HostTable table = fakeHost().table;
    installTraps(table, std::make_integer_sequence<uint32_t, kHostTableSlots>{});
    // Must follow installTraps(), which overwrites every slot, these two included.
    table.slots[kHostSlotSendEvent] = fakeHost().table.slots[kHostSlotSendEvent];
    table.slots[kHostSlotRefreshVar] = fakeHost().table.slots[kHostSlotRefreshVar];
    return table;
}
