#include "guard.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <utility>


namespace {

constexpr size_t kMessageBytes = 256;
constexpr size_t kAddressBytes = MAX_PATH + 32;
// Room left below the guard's frame for the code that escapes a crash.
constexpr uintptr_t kEscapeStackGap = 0x1000;
constexpr uintptr_t kPlausibleStackDepth = 0x100000;
constexpr DWORD kWatchdogTickMs = 50;
constexpr UINT kExitCannotUse = 1;

struct Guard {
    void* jump[5];  // __builtin_setjmp buffer
    Guard* outer;
    uintptr_t stackTop;
    uint16_t fpuControl;
    DWORD thread;  // the thread that entered it: only its faults may escape to it
    char message[kMessageBytes];
    char address[kAddressBytes];
};

Guard* active = nullptr;

// The bench's other threads (PNG writers, a new thread's attach call in the
// loader) never escape to a guard that the main thread holds: its jump buffer
// and stack are not theirs.
bool guardedHere() { return active != nullptr && active->thread == GetCurrentThreadId(); }

WatchBoard ownBoard = {};
WatchBoard* board = &ownBoard;  // a parent's, once the process was given one
std::atomic<HangHook> hangHook{nullptr};

// Says on the board why the process ends, for a parent that watches it;
// true when there is one, which then says it in its own words.
bool endsBecause(const char* why) {
    std::snprintf(board->why, WatchBoard::kTextBytes, "%s", why);
    board->ended.store(1);
    return board != &ownBoard;
}

[[noreturn]] void escape() { __builtin_longjmp(active->jump, 1); }

void describeInto(const void* address, char* out, size_t bytes) {
    HMODULE owner = nullptr;
    char path[MAX_PATH] = "";
    auto at = reinterpret_cast<uintptr_t>(address);
    // The owner must really hold the address: asked about 0, the loader
    // answers with the main program.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &owner) &&
        GetModuleFileNameA(owner, path, sizeof path) > 0) {
        auto base = reinterpret_cast<const BYTE*>(owner);
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        uintptr_t offset = at - reinterpret_cast<uintptr_t>(owner);
        if (at >= reinterpret_cast<uintptr_t>(owner) && offset < nt->OptionalHeader.SizeOfImage) {
            const char* file = path;
            for (const char* p = path; *p; ++p) {
                if (*p == '\\' || *p == '/') file = p + 1;
            }
            std::snprintf(out, bytes, "%s+0x%lx", file, static_cast<unsigned long>(offset));
            return;
        }
    }
    std::snprintf(out, bytes, "0x%08lx", static_cast<unsigned long>(at));
}

constexpr DWORD kWineStubCalled = 0x80000100;  // a function the system lacks, bound to a stub
constexpr DWORD kStackBufferOverrun = 0xc0000409;
constexpr DWORD kHeapCorruption = 0xc0000374;
constexpr DWORD kInvalidHandle = 0xc0000008;
constexpr DWORD kNoncontinuable = 0xc0000025;
constexpr DWORD kInvalidDisposition = 0xc0000026;
constexpr DWORD kGuardPage = 0x80000001;
constexpr DWORD kSingleStep = 0x80000004;
constexpr DWORD kSeverityMask = 0xc0000000;
constexpr DWORD kSeverityError = 0xc0000000;
constexpr DWORD kCustomerCode = 0x20000000;  // raised by a program for its own handlers

const char* exceptionName(DWORD code) {
    switch (code) {
    case kWineStubCalled: return "call of a system function that is only a stub";
    case kStackBufferOverrun: return "stack buffer overrun";
    case kHeapCorruption: return "heap corruption";
    case kInvalidHandle: return "invalid handle";
    case kNoncontinuable: return "continued after a noncontinuable exception";
    case kInvalidDisposition: return "invalid exception disposition";
    case kGuardPage: return "guard page violation";
    case kSingleStep: return "single step";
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

// What a guard takes for a crash: every exception it can name, and every
// other error the system raises. A program's own codes (C++ exceptions of
// system libraries among them) and informational ones (debug output) are
// left to the handlers that expect them.
bool isCrash(DWORD code) {
    return exceptionName(code) != nullptr || ((code & kSeverityMask) == kSeverityError && !(code & kCustomerCode));
}

// "access violation", or "exception 0xc0000123" for a code without a name.
void exceptionText(DWORD code, char* out, size_t bytes) {
    if (const char* name = exceptionName(code)) {
        std::snprintf(out, bytes, "%s", name);
    } else {
        std::snprintf(out, bytes, "exception 0x%08lx", static_cast<unsigned long>(code));
    }
}

bool plausibleStack(uintptr_t sp) { return sp < active->stackTop && sp > active->stackTop - kPlausibleStackDepth; }

// What the crash was, in words, and where it happened. Execution at an
// address outside every module is a call or jump to it: the return address
// on the stack then says where it came from.
void describeCrash(const EXCEPTION_RECORD& r, const CONTEXT& c) {
    char name[64];
    exceptionText(r.ExceptionCode, name, sizeof name);
    describeInto(r.ExceptionAddress, active->address, kAddressBytes);
    bool executing = r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2 &&
                     r.ExceptionInformation[0] == 8;
    if (executing && active->address[0] == '0' && plausibleStack(c.Esp)) {
        const void* from = *reinterpret_cast<void* const*>(static_cast<uintptr_t>(c.Esp));
        describeInto(from, active->address, kAddressBytes);
        std::snprintf(active->message, kMessageBytes, "crashed: called address 0x%08lx, which is not code",
                      static_cast<unsigned long>(r.ExceptionInformation[1]));
    } else if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
        const char* access = r.ExceptionInformation[0] == 0 ? "reading" : executing ? "executing" : "writing";
        std::snprintf(active->message, kMessageBytes, "crashed: %s %s 0x%08lx", name, access,
                      static_cast<unsigned long>(r.ExceptionInformation[1]));
    } else {
        std::snprintf(active->message, kMessageBytes, "crashed: %s", name);
    }
}

void noteLoaderCrash(const EXCEPTION_RECORD& r);

// A crash inside a guarded call resumes at escape(), on the stack below the
// guard's frame, which then unwinds to the guard.
LONG CALLBACK onCrash(EXCEPTION_POINTERS* info) {
    if (!isCrash(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    if (!guardedHere()) {
        noteLoaderCrash(*info->ExceptionRecord);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    CONTEXT& c = *info->ContextRecord;
    describeCrash(*info->ExceptionRecord, c);
    uintptr_t sp = c.Esp;
    sp = plausibleStack(sp) ? sp - 0x100 : active->stackTop - kEscapeStackGap;
    c.Esp = static_cast<DWORD>((sp & ~uintptr_t{15}) - 4);
    c.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&escape));
    c.EFlags &= ~0x400u;  // direction flag clear, as compiled code expects
    return EXCEPTION_CONTINUE_EXECUTION;
}

// A crash no guard was there to catch: reported, and the process ends
// instead of waiting for a debugger.
LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    char where[kAddressBytes], name[64], why[WatchBoard::kTextBytes];
    describeInto(info->ExceptionRecord->ExceptionAddress, where, sizeof where);
    exceptionText(info->ExceptionRecord->ExceptionCode, name, sizeof name);
    std::snprintf(why, sizeof why, "crashed: %s at %s (exception 0x%08lx)", name, where,
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    if (endsBecause(why)) TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    std::fflush(stdout);
    std::fprintf(stderr, "gaugebench: crashed (exception 0x%08lx, %s, at %s)\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode), name, where);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    return EXCEPTION_EXECUTE_HANDLER;
}

void noteException(const char* what) {
    std::snprintf(active->message, kMessageBytes, "failed: the bench threw a C++ exception under it (%s)", what);
    active->address[0] = '\0';
}

// An exception that no frame could be unwound to (it crossed code without
// unwind tables) ends here: inside a guard it fails the guarded call.
[[noreturn]] void onTerminate() {
    if (guardedHere()) {
        noteException("not caught");
        escape();
    }
    if (endsBecause("stopped by an uncaught C++ exception")) TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    std::fflush(stdout);
    std::fprintf(stderr, "gaugebench: stopped by an uncaught C++ exception\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    for (;;) {
    }
}

// ----------------------------------------------------------------- watchdog

DWORD WINAPI watchdog(void* running) {
    if (running != nullptr) SetEvent(static_cast<HANDLE>(running));
    for (;;) {
        Sleep(kWatchdogTickMs);
        DWORD since = board->since.load();
        // Signed: the start is marked odd, so it may lie a tick ahead of the clock.
        if (since == 0 || static_cast<int32_t>(GetTickCount() - since) < static_cast<int32_t>(kModuleCallLimitMs)) {
            continue;
        }
        if (HangHook hook = hangHook.load()) hook(board->call);
        char why[64];
        std::snprintf(why, sizeof why, "did not return within %u s", kModuleCallLimitMs / 1000);
        if (endsBecause(why)) TerminateProcess(GetCurrentProcess(), kExitCannotUse);
        std::fflush(stdout);
        std::fprintf(stderr, "cannot use this module: %s %s\n", board->call, why);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    }
}

// A crash inside a watched call that no guard covers: the loader's, which
// catches it itself. The first one is kept for the watched call to report.
struct LoaderCrash {
    bool seen;
    char what[kMessageBytes];
    char address[kAddressBytes];
};
LoaderCrash loaderCrash = {};

// Returns once the watchdog runs. A process that ends while one of its
// threads is still starting can crash under Wine (a segmentation fault of
// the whole process, after the program had finished): the bench often ends
// within milliseconds of its start, after wrong arguments or --help.
void startWatchdogOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, watchdog, running, 0, nullptr);
    if (thread != nullptr && running != nullptr) {
        // Or until it ended, should it fail to start.
        HANDLE either[] = {running, thread};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);
    }
    if (thread != nullptr) CloseHandle(thread);
    if (running != nullptr) CloseHandle(running);
}

void installHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    protectProcess();
    AddVectoredExceptionHandler(1, onCrash);
    std::set_terminate(onTerminate);
}

// ------------------------------------------------------------------- traps

const char* trapModuleName = "";  // named when a trap is called outside any guard

void failGuardedCall(const GuardFault& fault) {
    if (!guardedHere()) {
        std::fprintf(stderr, "gaugebench: %s at %s outside any guard\n", fault.what.c_str(), fault.address.c_str());
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kExitCannotUse);
    }
    std::snprintf(active->message, kMessageBytes, "%s", fault.what.c_str());
    std::snprintf(active->address, kAddressBytes, "%s", fault.address.c_str());
    escape();
}

template <uint32_t Slot>
void escapingTrap() {
    if (!guardedHere()) {
        char why[80];
        std::snprintf(why, sizeof why, "called host table slot %u, which a module must never use", Slot);
        if (endsBecause(why)) TerminateProcess(GetCurrentProcess(), 70);
        std::fprintf(stderr, "FATAL: module %s called host table slot %u, which it must never use\n",
                     trapModuleName, Slot);
        std::fflush(stderr);
        ExitProcess(70);
    }
    std::snprintf(active->message, kMessageBytes,
                  "called host table slot %u (byte offset %u), which a module must never use", Slot, Slot * 4);
    describeInto(__builtin_return_address(0), active->address, kAddressBytes);
    escape();
}

template <uint32_t... Slots>
void installTraps(HostTable& table, std::integer_sequence<uint32_t, Slots...>) {
    ((table.slots[Slots] = reinterpret_cast<void*>(&escapingTrap<Slots>)), ...);
}

// fn(context), with any C++ exception thrown under it noted in the guard.
bool runCatching(void (*fn)(void*), void* context) {
    try {
        fn(context);
        return true;
    } catch (const std::exception& e) {
        noteException(e.what());
    } catch (...) {
        noteException("not a std::exception");
    }
    return false;
}

}  // namespace

std::string describeCodeAddress(const void* address) {
    char text[kAddressBytes];
    describeInto(address, text, sizeof text);
    return text;
}

std::string exceptionCodeText(uint32_t code) {
    char text[64];
    exceptionText(code, text, sizeof text);
    return text;
}

void setHangHook(HangHook hook) { hangHook.store(hook); }

bool runWatched(void (*fn)(void*), void* context, const char* what, GuardFault* fault) {
    installHandlersOnce();
    startWatchdogOnce();
    DWORD outerWatch = board->since.load();
    char outerCall[WatchBoard::kTextBytes];
    std::memcpy(outerCall, board->call, sizeof outerCall);
    LoaderCrash outerCrash = loaderCrash;
    loaderCrash.seen = false;
    std::snprintf(board->call, WatchBoard::kTextBytes, "%s", what);
    board->since.store(GetTickCount() | 1);
    fn(context);
    board->since.store(outerWatch);
    std::memcpy(board->call, outerCall, sizeof outerCall);
    bool crashed = loaderCrash.seen;
    if (crashed) *fault = {loaderCrash.what, loaderCrash.address};
    loaderCrash = outerCrash;
    return !crashed;
}

bool runGuarded(void (*fn)(void*), void* context, GuardFault* fault, const char* moduleCall) {
    installHandlersOnce();
    Guard guard;
    guard.outer = active;
    guard.stackTop = reinterpret_cast<uintptr_t>(&guard);
    guard.thread = GetCurrentThreadId();
    guard.message[0] = '\0';
    guard.address[0] = '\0';
    asm volatile("fnstcw %0" : "=m"(guard.fpuControl));
    DWORD outerWatch = board->since.load();
    if (moduleCall != nullptr) {
        startWatchdogOnce();
        std::snprintf(board->call, WatchBoard::kTextBytes, "%s", moduleCall);
        board->since.store(GetTickCount() | 1);
    }
    active = &guard;
    volatile bool returned = false;
    if (__builtin_setjmp(guard.jump) == 0) returned = runCatching(fn, context);
    active = guard.outer;
    board->since.store(outerWatch);
    if (returned) return true;
    // The failed code may have left values on the x87 stack.
    asm volatile("fninit\n\tfldcw %0" : : "m"(guard.fpuControl));
    *fault = {guard.message, guard.address};
    return false;
}

namespace {

void noteLoaderCrash(const EXCEPTION_RECORD& r) {
    if (board->since.load() == 0 || loaderCrash.seen) return;
    char name[64];
    exceptionText(r.ExceptionCode, name, sizeof name);
    loaderCrash.seen = true;
    if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
        ULONG_PTR kind = r.ExceptionInformation[0];
        const char* access = kind == 0 ? "reading" : kind == 8 ? "executing" : "writing";
        std::snprintf(loaderCrash.what, kMessageBytes, "crashed: %s %s 0x%08lx", name, access,
                      static_cast<unsigned long>(r.ExceptionInformation[1]));
    } else {
        std::snprintf(loaderCrash.what, kMessageBytes, "crashed: %s", name);
    }
    describeInto(r.ExceptionAddress, loaderCrash.address, kAddressBytes);
}

WatchBoard* mapBoard(HANDLE mapping) {
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(WatchBoard));
    if (view == nullptr) CloseHandle(mapping);
    return static_cast<WatchBoard*>(view);
}

// A board's name lasts as long as a handle to it: the creator keeps one.
std::mutex boardsLock;
std::map<WatchBoard*, HANDLE> createdBoards;

}  // namespace

WatchBoard* createWatchBoard(const char* name) {
    // Fresh pages are zero: no call, not ended.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(WatchBoard), name);
    WatchBoard* created = mapBoard(mapping);
    if (created != nullptr) {
        std::lock_guard<std::mutex> hold(boardsLock);
        createdBoards[created] = mapping;
    }
    return created;
}

bool useWatchBoard(const char* name) {
    WatchBoard* shared = mapBoard(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name));
    if (shared == nullptr) return false;
    board = shared;
    return true;
}

void closeWatchBoard(WatchBoard* b) {
    if (b == nullptr) return;
    UnmapViewOfFile(b);
    std::lock_guard<std::mutex> hold(boardsLock);
    auto found = createdBoards.find(b);
    if (found == createdBoards.end()) return;
    CloseHandle(found->second);
    createdBoards.erase(found);
}

void installTrapSlots(HostTable& table, const char* moduleName) {
    trapModuleName = moduleName;
    installTraps(table, std::make_integer_sequence<uint32_t, kHostTableSlots>{});
}

void protectProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onUnhandled);
}

namespace {
// Every program that links the host layer is protected from its start, not
// only from its first guarded call. The watchdog thread starts here too,
// before any module is loaded: a thread that starts later calls every loaded
// module's entry point (thread attach), and a module whose start-up code
// writes its data then would change that data at a moment of the thread's
// choosing, under a check that compares it.
const bool protectedFromStart = (protectProcess(), startWatchdogOnce(), true);
}  // namespace
