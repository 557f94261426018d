/*
 * Turns a host signal, a fault the emulated machine reports or a C++ exception into a failed
 * guarded call, and keeps the board where a parent process reads what this one is doing.
 * runGuarded makes a Guard on its own stack, links it as the thread's innermost one and sets its
 * jump point; the signal and terminate handlers and failGuardedCall write their text into that
 * guard and jump back to it. With no guard on the thread they end the process through endProcess,
 * which leaves the reason on the board first. Everything reaches the board through one pointer, so
 * useWatchBoard has to run before the calls a parent should see.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "guard.h"
#include "emuprocess.h"

// The guard of the emulated host. Module code runs in the machine, which
// reports its faults itself; what a guard catches here is the host's own
// reads and writes of module memory (the same addresses in the host) that
// fault, turned into the words the Windows guard uses.

namespace {

constexpr size_t kMessageBytes = 256;
constexpr size_t kAddressBytes = 260 + 32;  // a path as long as Windows allows, and the offset
constexpr int kExitCannotUse = 1;
constexpr uint64_t kPageFaultWrite = 2;  // the page fault error code's write bit

// Lives in the frame of one runGuarded call, so `jump` is good only until that call returns. The
// texts are plain arrays, filled before the jump and made into strings only after it.
struct Guard {
    sigjmp_buf jump;  // no signal mask kept: the handlers do not block their signal (SA_NODEFER)
    Guard* outer;
    char message[kMessageBytes];
    char address[kAddressBytes];
};

// Only the thread that entered a guard escapes to it.
thread_local Guard* active = nullptr;

WatchBoard ownBoard = {};
WatchBoard* board = &ownBoard;  // a parent's, once the process was given one
HangHook hangHook = nullptr;

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days. Callers set the lowest
// bit (1000 becomes 1001), because 0 on the board means that no call is running.
uint32_t tickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The text is written before `ended` is set, so a parent that sees 1 finds it whole. True means a
// parent's board is in use and the caller need not print.
bool endsBecause(const char* why) {
    std::snprintf(board->why, WatchBoard::kTextBytes, "%s", why);
    board->ended.store(1);
    return board != &ownBoard;
}

// An address in a module image as the Windows guard names it; a host
// address by the host file that holds it.
void describeInto(const void* address, char* out, size_t bytes) {
    auto at = reinterpret_cast<uintptr_t>(address);
    // The machine's addresses are 32 bits wide; anything higher, or any address while there is no
    // emulated process, is looked up among the host's own files.
    emu::Process* p = at <= UINT32_MAX ? emu::process() : nullptr;
    if (p != nullptr) {
        std::snprintf(out, bytes, "%s", p->machine.describe(static_cast<uint32_t>(at)).c_str());
        return;
    }
    Dl_info info;
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fbase != nullptr) {
        // Directories are dropped: offset 0x1a2b in "/opt/lib/libx.so" gives "libx.so+0x1a2b".
        const char* file = std::strrchr(info.dli_fname, '/');
        std::snprintf(out, bytes, "%s+0x%lx", file ? file + 1 : info.dli_fname,
                      static_cast<unsigned long>(at - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return;
    }
    std::snprintf(out, bytes, "0x%08lx", static_cast<unsigned long>(at));
}

// SIGFPE also stands for integer faults, so the signal's code tells them apart; all its other
// codes share the floating-point text.
const char* signalName(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS: return "access violation";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return code == FPE_INTDIV ? "integer division by zero" : code == FPE_INTOVF ? "integer overflow" : "floating-point invalid operation";
    default: return "exception";
    }
}

// The instruction that was interrupted, from the registers saved with the signal. REG_RIP ties
// this to x86-64.
uintptr_t programCounter(const void* context) {
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

void describeCrash(int signal, const siginfo_t& info, const void* context, char* what, char* where) {
    describeInto(reinterpret_cast<const void*>(programCounter(context)), where, kAddressBytes);
    const char* name = signalName(signal, info.si_code);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // Error code 6 has the write bit set and gives "writing"; 4 has it clear and gives
        // "reading".
        auto error = static_cast<uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR]);
        std::snprintf(what, kMessageBytes, "crashed: %s %s 0x%08lx", name, (error & kPageFaultWrite) ? "writing" : "reading",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.si_addr)));
    } else {
        std::snprintf(what, kMessageBytes, "crashed: %s", name);
    }
}

// _exit flushes no streams and runs no exit handlers, hence the explicit flushes; stdout goes
// first so that the report follows the program's output.
[[noreturn]] void endProcess(const char* why, const char* report) {
    if (endsBecause(why)) _exit(kExitCannotUse);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report);
    std::fflush(stderr);
    _exit(kExitCannotUse);
}

void onCrash(int signal, siginfo_t* info, void* context) {
    if (active != nullptr) {
        describeCrash(signal, *info, context, active->message, active->address);
        // Returning instead would run the faulting instruction again.
        siglongjmp(active->jump, 1);
    }
    char what[kMessageBytes], where[kAddressBytes], why[WatchBoard::kTextBytes], report[kMessageBytes + kAddressBytes];
    describeCrash(signal, *info, context, what, where);
    // The precisions keep the signal number from being cut off: 160 + 4 + 120 characters and "
    // (signal 11)" make 296, within the board's 320.
    std::snprintf(why, sizeof why, "%.160s at %.120s (signal %d)", what, where, signal);
    std::snprintf(report, sizeof report, "gaugebench: crashed (signal %d, %s, at %s)", signal,
                  signalName(signal, info->si_code), where);
    endProcess(why, report);
}

// Needs an active guard. The empty address makes guarded() leave out the " at " part.
void noteException(const char* what) {
    std::snprintf(active->message, kMessageBytes, "failed: the bench threw a C++ exception under it (%s)", what);
    active->address[0] = '\0';
}

[[noreturn]] void onTerminate() {
    if (active != nullptr) {
        noteException("not caught");
        siglongjmp(active->jump, 1);
    }
    endProcess("stopped by an uncaught C++ exception", "gaugebench: stopped by an uncaught C++ exception");
}

// No exception may pass runGuarded: it would skip the lines that unlink the guard, leaving
// `active` pointing into a dead frame.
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

void installHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    protectProcess();
    std::set_terminate(onTerminate);
}

// ------------------------------------------------------------------- traps

const char* trapModuleName = "";

// One host function per slot, made once: every call of one fails the call.
uint32_t trapFor(uint32_t slot) {
    static uint32_t traps[kHostTableSlots] = {};
    emu::Process* p = emu::process();
    if (p == nullptr) return 0;
    if (traps[slot] == 0) {
        traps[slot] = p->machine.hostFunction(0, [slot](emu::Machine& m, uint32_t args, uint32_t*) {
            uint32_t from = 0;
            // The word below the arguments is the return address, so the fault names the module
            // code that made the call.
            m.readWord(args - 4, &from);
            char what[kMessageBytes];
            std::snprintf(what, sizeof what, "called host table slot %u (byte offset %u), which a module must never use", slot,
                          slot * 4);
            m.fail({what, m.describe(from)});
            return false;
        });
    }
    return traps[slot];
}

// A board's name, as the system's shared memory wants it: one leading slash, no other.
std::string sharedName(const char* name) {
    // "bench/42" becomes "/bench_42". Creator and opener both convert here, so they arrive at the
    // same name.
    std::string shared = "/";
    for (const char* c = name; *c; ++c) shared += (*c == '/' || *c == '\\') ? '_' : *c;
    return shared;
}

// Takes over `fd` and closes it either way, as the mapping outlives it. A negative one gives null,
// so the result of shm_open can be passed straight in.
WatchBoard* mapBoard(int fd) {
    if (fd < 0) return nullptr;
    void* view = mmap(nullptr, sizeof(WatchBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return view == MAP_FAILED ? nullptr : static_cast<WatchBoard*>(view);
}

std::mutex boardsLock;
// Holds just the boards this process created, with the names to unlink; boardsLock guards it.
std::map<WatchBoard*, std::string> createdBoards;

}  // namespace

std::string describeCodeAddress(const void* address) {
    char text[kAddressBytes];
    describeInto(address, text, sizeof text);
    return text;
}

std::string exceptionCodeText(uint32_t code) {
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(code));
    return text;
}

void setHangHook(HangHook hook) { hangHook = hook; }

void endHungCall() {
    // The hook runs first because endProcess does not come back.
    if (hangHook != nullptr) hangHook(board->call);
    char why[64], report[WatchBoard::kTextBytes + 96];
    std::snprintf(why, sizeof why, "did not return within %u s", kModuleCallLimitMs / 1000);
    std::snprintf(report, sizeof report, "cannot use this module: %s %s", board->call, why);
    endProcess(why, report);
}

void endUndeliverableFault() {
    // Windows ends such a process with the exception's code, an access
    // violation's; an exit status here keeps its low byte.
    constexpr uint32_t kAccessViolation = 0xC0000005;
    std::fflush(stdout);
    std::fflush(stderr);
    // The status is 5. The board's `ended` stays unset, which leaves `call` as the parent's only
    // clue.
    _exit(static_cast<int>(kAccessViolation & 0xff));
}

bool runWatched(void (*fn)(void*), void* context, const char* what, GuardFault*) {
    installHandlersOnce();
    uint32_t outerWatch = board->since.load();
    char outerCall[WatchBoard::kTextBytes];
    // Saved and put back around fn, so that a nested call leaves the outer call's name and start
    // on the board.
    std::memcpy(outerCall, board->call, sizeof outerCall);
    std::snprintf(board->call, WatchBoard::kTextBytes, "%s", what);
    board->since.store(tickCount() | 1);
    fn(context);
    board->since.store(outerWatch);
    std::memcpy(board->call, outerCall, sizeof outerCall);
    return true;  // the System reports an entry point's fault itself
}

void failGuardedCall(const GuardFault& fault) {
    if (active == nullptr) {
        char report[kMessageBytes + kAddressBytes];
        std::snprintf(report, sizeof report, "gaugebench: %.200s at %.200s outside any guard", fault.what.c_str(),
                      fault.address.c_str());
        endProcess(fault.what.c_str(), report);
    }
    // Both texts are copied before the jump abandons the frames that may own `fault`.
    std::snprintf(active->message, kMessageBytes, "%s", fault.what.c_str());
    std::snprintf(active->address, kAddressBytes, "%s", fault.address.c_str());
    siglongjmp(active->jump, 1);
}

bool runGuarded(void (*fn)(void*), void* context, GuardFault* fault, const char* moduleCall) {
    installHandlersOnce();
    Guard guard;
    guard.outer = active;
    guard.message[0] = '\0';
    guard.address[0] = '\0';
    // Saved even without a `moduleCall`: a jump out of a watched call nested in fn skips that
    // call's own restore, and the store below makes up for it.
    uint32_t outerWatch = board->since.load();
    if (moduleCall != nullptr) {
        std::snprintf(board->call, WatchBoard::kTextBytes, "%s", moduleCall);
        board->since.store(tickCount() | 1);
    }
    active = &guard;
    // Volatile, since a local changed after sigsetjmp is otherwise indeterminate once siglongjmp
    // returns there. After a jump sigsetjmp yields 1, the assignment is skipped and this stays
    // false.
    volatile bool returned = false;
    if (sigsetjmp(guard.jump, 0) == 0) returned = runCatching(fn, context);
    active = guard.outer;
    board->since.store(outerWatch);
    if (returned) return true;
    *fault = {guard.message, guard.address};
    return false;
}

WatchBoard* createWatchBoard(const char* name) {
    std::string shared = sharedName(name);
    // O_EXCL makes a name already in use fail rather than share another creator's board.
    int fd = shm_open(shared.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    // A new object has size zero, and touching a mapping past its end raises SIGBUS, so it is
    // sized before it is mapped. On failure the name is removed, or the next attempt at it would
    // find it taken.
    if (fd >= 0 && ftruncate(fd, sizeof(WatchBoard)) != 0) {
        close(fd);
        shm_unlink(shared.c_str());
        return nullptr;
    }
    WatchBoard* created = mapBoard(fd);  // fresh pages are zero: no call, not ended
    if (created == nullptr) {
        // mapBoard has closed `fd` by now; its value only tells whether the name was created.
        if (fd >= 0) shm_unlink(shared.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(boardsLock);
    createdBoards[created] = shared;
    return created;
}

// Call it outside guarded and watched calls: they save from and restore to whatever `board` points
// at, and would carry one board's values into the other. On failure the current board stays.
bool useWatchBoard(const char* name) {
    WatchBoard* shared = mapBoard(shm_open(sharedName(name).c_str(), O_RDWR, 0));
    if (shared == nullptr) return false;
    board = shared;
    return true;
}

void closeWatchBoard(WatchBoard* b) {
    if (b == nullptr) return;
    munmap(b, sizeof(WatchBoard));
    std::lock_guard<std::mutex> hold(boardsLock);
    auto found = createdBoards.find(b);
    // A board that was only opened has no entry, and its name is left to its creator.
    if (found == createdBoards.end()) return;
    shm_unlink(found->second.c_str());
    createdBoards.erase(found);
}

void installTrapSlots(HostTable& table, const char* moduleName) {
    trapModuleName = moduleName;
    // The emulated process must exist by now, as trapFor gives 0 without one.
    for (uint32_t slot = 0; slot < kHostTableSlots; ++slot) table.slots[slot].address = trapFor(slot);
}

void protectProcess() {
    struct sigaction action = {};
    action.sa_sigaction = onCrash;
    // The jump out of onCrash restores no signal mask, so without SA_NODEFER the signal would stay
    // blocked and a second crash would kill the process unreported.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}

namespace {
// Protected from the start, as on Windows.
const bool protectedFromStart = (protectProcess(), true);
}  // namespace
