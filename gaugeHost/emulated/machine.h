// A 32-bit x86 machine in the emulator that module code runs in: memory
// regions the host owns and reads with bounds checks, host functions that
// module code calls through small trapping thunks, and calls into module
// code with __stdcall frames that report what the callee did to the stack,
// the registers and the x87 stack, as the checked-call thunk does natively.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "callrecords.h"

struct uc_struct;

namespace emu {

enum Protection : uint32_t { kRead = 1, kWrite = 2, kExecute = 4 };

// Instructions one call into module code may run before it is given up as
// hung: far beyond any callback (a few hundred) and a second or so of work.
inline constexpr uint64_t kCallBudget = 400'000'000;

// What a call into module code ran into, worded as the native guard words it.
struct Fault {
    std::string what;     // "crashed: access violation reading 0x00000010"
    std::string address;  // "navdisc.gau+0x1a2b"; empty when not known
};

// What the call did to the stack and the registers, as the host records it
// natively, and whether it returned at all.
struct CallOutcome : ::CallOutcome {
    bool returned = false;  // false: it faulted, called a trap or ran out of budget
    bool ranOutOfBudget = false;  // still running when its instructions were spent: hung
    Fault fault;            // set when it did not return
    // Set for a call or jump to an address that holds no code, which the
    // fault words from where the call came: the address the exception names.
    std::optional<uint32_t> calledNoCode;
    // The fault came with the stack pointer where the system could not push
    // the exception's record: Windows cannot deliver it and ends the process.
    bool undeliverable = false;
};
// What a returned call that is not balanced() did wrong, in words.
using ::conventionFault;

class Machine;
// A host function's work: its arguments start at `args` in emulated memory.
// It returns false, after fail(), to stop the call it was called from.
using HostHandler = std::function<bool(Machine& machine, uint32_t args, uint32_t* eax)>;

class Machine {
public:
    // Private memory: the machine's bytes lie wherever the host allocates them.
    Machine();
    // The process's one machine, whose memory is host memory at the same
    // addresses (below 4 GiB, so the host must be position-independent): an
    // address a module holds is the host's pointer to the same bytes. Null
    // when the emulator cannot start or the addresses are taken.
    static Machine* process();
    bool sameAddress() const { return sameAddress_; }
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool ready() const { return engine_ != nullptr; }

    // Memory the host owns, page-aligned; false when it overlaps or cannot be mapped.
    bool map(uint32_t base, uint32_t size, uint32_t protection, const std::string& name);
    // The lowest page-aligned base at or above `from` where `size` bytes fit, 0 when none does.
    uint32_t freeBase(uint32_t from, uint32_t size) const;
    bool protect(uint32_t base, uint32_t size, uint32_t protection);
    void unmap(uint32_t base);
    // Bounds-checked access: false unless the whole range lies in one region
    // (and, for writes, one the module may write).
    bool read(uint32_t address, void* out, size_t bytes) const;
    bool write(uint32_t address, const void* bytes, size_t count);
    bool readWord(uint32_t address, uint32_t* value) const { return read(address, value, 4); }
    bool writeWord(uint32_t address, uint32_t value) { return write(address, &value, 4); }
    // Up to `limit` bytes from `address`, stopping at a NUL; false when it runs off mapped memory first.
    bool readString(uint32_t address, size_t limit, std::string* out) const;

    // A module image, for naming addresses: "navdisc.gau+0x1a2b".
    void nameImage(uint32_t base, uint32_t size, const std::string& file);
    void forgetImage(uint32_t base);
    std::string describe(uint32_t address) const;

    // A callable address that runs `handler` and removes `argBytes` of
    // arguments, as a Windows library function does.
    uint32_t hostFunction(uint32_t argBytes, HostHandler handler);
    // A callable address holding `code` (x86, in the host's code, where
    // module code cannot write): small functions of the host's own, such as
    // the empty callbacks that time a bare call, and the loader's call of an
    // entry point. 0 when the host page is full.
    uint32_t codeStub(std::span<const uint8_t> code);
    // From a handler: what stopped the call.
    void fail(Fault fault);

    // Calls `code` with 32-bit arguments pushed right to left; a function
    // that returns a 64-bit float has it taken off the x87 stack.
    CallOutcome call(uint32_t code, std::span<const uint32_t> args, bool returnsDouble,
                     uint64_t budget = kCallBudget);

    // The stack every call runs on; a stack pointer outside it is a fault.
    static constexpr uint32_t kStackBase = 0x00200000;
    static constexpr uint32_t kStackBytes = 0x00100000;
    static constexpr uint32_t kStackGuardBytes = 0x00010000;  // below the stack: "stack overflow"

private:
    explicit Machine(bool sameAddress);
    struct Region;
    struct Image {
        uint32_t base, size;
        std::string file;
    };
    const Region* regionAt(uint32_t address, size_t bytes) const;
    bool setUpHostPage();
    bool enterUserMode();
    void resetFpu();
    bool stackPointerInStack(uint32_t esp) const;
    bool exceptionDeliverable() const;
    Fault describeStop(int error, std::optional<uint32_t>* calledNoCode);
    Fault describeException(uint32_t vector, uint32_t eip) const;
    Fault invalidInstruction(uint32_t eip) const;
    static void onInterrupt(uc_struct* engine, uint32_t number, void* self);
    static uint32_t onPortIn(uc_struct* engine, uint32_t port, int size, void* self);
    static void onPortOut(uc_struct* engine, uint32_t port, int size, uint32_t value, void* self);
    static bool onBadAccess(uc_struct* engine, int type, uint64_t address, int size, int64_t value, void* self);

    bool sameAddress_ = false;
    uc_struct* engine_ = nullptr;
    std::vector<std::unique_ptr<Region>> regions_;
    std::vector<Image> images_;
    std::vector<HostHandler> handlers_;
    uint32_t nextThunk_ = 0;
    bool failed_ = false;
    bool returned_ = false;  // the call came back to the stubs' end
    Fault fault_;
    int badAccessType_ = 0;
    uint32_t badAccessAddress_ = 0;
};

}  // namespace emu
