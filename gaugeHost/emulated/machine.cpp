#include "machine.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace emu {

namespace {

constexpr uint32_t kPage = 0x1000;
// Thunks and return stubs, then the words those stubs store.
constexpr uint32_t kHostCode = 0x00100000;
constexpr uint32_t kHostCodeBytes = 0x10000;
constexpr uint32_t kThunkBytes = 8;
constexpr uint32_t kStubPlain = kHostCode + kHostCodeBytes - 0x100;
constexpr uint32_t kStubDouble = kStubPlain + 0x20;
constexpr uint32_t kStubFpuReset = kStubPlain + 0x40;
// Every stub ends here, in a trap that stops the emulation. The emulator
// throws away the code it translated at a run's stop address after every
// run (and all of it when the stop address moves), so a run is given a stop
// address that no code reaches and ends at the trap instead.
constexpr uint32_t kStubEnd = kStubPlain + 0x60;
constexpr uint32_t kNeverReached = kStubEnd + 0x10;
// Module code runs in user mode, as on Windows, so that the processor itself
// refuses what only a system may do (port input and output, cli, hlt, loads
// of system registers). The descriptor table lies in the host's code, where
// module code cannot write; the one iret that leaves kernel mode, beside it.
constexpr uint32_t kEnterUserMode = kStubPlain + 0x80;
constexpr uint32_t kDescriptorTable = kStubPlain + 0xC0;
// Windows' flat segments: kernel code and data, then user code and data
// with the requested privilege 3 in their selectors.
constexpr uint16_t kKernelData = 0x10, kUserCode = 0x1B, kUserData = 0x23;
constexpr uint64_t kFlatKernelCode = 0x00CF9B000000FFFF, kFlatKernelData = 0x00CF93000000FFFF;
constexpr uint64_t kFlatUserCode = 0x00CFFB000000FFFF, kFlatUserData = 0x00CFF3000000FFFF;
constexpr uint64_t kDescriptors[] = {0, kFlatKernelCode, kFlatKernelData, kFlatUserCode, kFlatUserData};
constexpr uint8_t kIret = 0xCF;
constexpr uint32_t kHostWords = kHostCode + kHostCodeBytes;
constexpr uint32_t kStatusWord = kHostWords;
constexpr uint32_t kResultDouble = kHostWords + 8;
constexpr uint32_t kControlWord = kHostWords + 16;
constexpr uint8_t kHostTrap = 0x80;    // the interrupt a thunk raises
constexpr uint8_t kReturnTrap = 0x81;  // the one that ends every stub
// The x87 control word module code runs with on the Wine host: 64-bit
// precision, all exceptions masked, as the bench's mingw start-up code's
// fninit leaves it (a program started by the system C runtime has 0x27F,
// 53-bit precision, and some results differ in their last bit).
constexpr uint16_t kHostFpuControl = 0x037F;
constexpr uint32_t kInitialFlags = 0x202;  // interrupts on, direction flag clear
constexpr uint32_t kCallFlags = kInitialFlags | 0x44;  // and zero and parity set, by a test of 0
constexpr uint64_t kFpuResetInstructions = 16;  // the reset stub runs four

// Register values handed to the callee; it must give them back unchanged.
constexpr uint32_t kSentinelEbx = 0x1B1B1B1B;
constexpr uint32_t kSentinelEsi = 0x5E5E5E5E;
constexpr uint32_t kSentinelEdi = 0xD1D1D1D1;
constexpr uint32_t kStackTopGap = 64;  // above the arguments: the caller's frame
// What the system writes below the stack pointer to deliver an exception:
// the exception record, the thread's context and the dispatcher's frame.
constexpr uint32_t kExceptionFrameBytes = 0x400;

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

void put32(std::vector<uint8_t>& code, uint32_t value) {
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Software interrupts that Windows lets user code raise: int 3, and the
// debug service, which it reports one byte past the instruction's end.
constexpr uint8_t kIntBreakpoint = 3, kIntOverflow = 4, kIntDebugService = 0x2D;
constexpr uint8_t kIntOpcode = 0xCD;
// Processor exceptions by vector.
constexpr uint32_t kDivideError = 0, kBreakpoint = 3, kOverflow = 4, kBoundRange = 5, kInvalidOpcode = 6,
                   kGeneralProtection = 13, kX87Error = 16, kAlignmentCheck = 17;
// What Windows reports for user code that breaks the protection without
// touching memory: a read of the last address.
constexpr const char* kProtectionFault = "access violation reading 0xffffffff";

// The name the native guard gives a processor exception by vector.
const char* exceptionName(uint32_t vector) {
    switch (vector) {
    case kDivideError: return "integer division by zero";
    case kBreakpoint: return "breakpoint";
    case kOverflow: return "integer overflow";
    case kBoundRange: return "array bounds exceeded";
    case kInvalidOpcode: return "illegal instruction";
    case kX87Error: return "x87 stack fault";
    case kAlignmentCheck: return "misaligned access";
    default: return kProtectionFault;
    }
}

// What an instruction is to Windows when user code runs it, where the
// emulator's answer differs from the processor's.
enum class UserInstruction {
    Plain,
    // Port input and output, cli, sti, hlt, moves to and from control and
    // debug registers: reported as privileged rather than as an access violation.
    Privileged,
    LockedPort,      // a lock prefix on port input or output: illegal before privileged
    DebugTrap,       // the one-byte int 1, a single step past it
    CounterRead,     // rdpmc, refused in user mode
};

UserInstruction classify(std::span<const uint8_t> code) {
    auto prefix = [](uint8_t b) {
        return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
               b == 0xF0 || b == 0xF2 || b == 0xF3;
    };
    size_t i = 0;
    bool locked = false;
    for (; i < code.size() && prefix(code[i]); ++i) locked = locked || code[i] == 0xF0;
    if (i >= code.size()) return UserInstruction::Plain;
    uint8_t op = code[i];
    uint8_t next = i + 1 < code.size() ? code[i + 1] : 0;
    bool port = (op >= 0x6C && op <= 0x6F) || (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF);
    if (port && locked) return UserInstruction::LockedPort;
    if (op == 0xF1) return UserInstruction::DebugTrap;
    if (op == 0x0F && next == 0x33) return UserInstruction::CounterRead;
    bool privileged = port || op == 0xFA || op == 0xFB || op == 0xF4 || (op == 0x0F && next >= 0x20 && next <= 0x23);
    return privileged ? UserInstruction::Privileged : UserInstruction::Plain;
}

UserInstruction instructionAt(const Machine& m, uint32_t eip) {
    uint8_t code[16];
    size_t bytes = sizeof code;
    while (bytes > 0 && !m.read(eip, code, bytes)) --bytes;
    return classify({code, bytes});
}

}  // namespace

struct Machine::Region {
    uint32_t base;
    uint32_t size;
    uint32_t protection;
    std::string name;
    uint8_t* bytes;
    std::vector<uint8_t> pages;  // each page's protection
    bool sameAddress;            // mapped at `base` in the host too
    ~Region() {
        if (sameAddress) {
            munmap(bytes, size);
        } else {
            std::free(bytes);
        }
    }
};

namespace {

// Host memory for a region: at the region's own address for a same-address
// machine, never over anything the host already has there.
uint8_t* hostBytes(uint32_t base, uint32_t size, bool sameAddress) {
    if (!sameAddress) return static_cast<uint8_t*>(std::aligned_alloc(kPage, size));
    void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(base));
    void* got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    if (got != want) {  // a kernel that does not know the flag treats it as a hint
        munmap(got, size);
        return nullptr;
    }
    return static_cast<uint8_t*>(got);
}

// The host side of a same-address region follows the module's protection,
// so that a host write where the module may not write faults as on Windows.
int hostProtection(uint32_t protection) {
    return (protection & kWrite) ? PROT_READ | PROT_WRITE : (protection & (kRead | kExecute)) ? PROT_READ : PROT_NONE;
}

}  // namespace

Machine* Machine::process() {
    static Machine* machine = [] {
        auto* m = new Machine(true);
        return m->ready() ? m : nullptr;
    }();
    return machine;
}

Machine::Machine() : Machine(false) {}

Machine::Machine(bool sameAddress) : sameAddress_(sameAddress) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &engine_) != UC_ERR_OK) {
        engine_ = nullptr;
        return;
    }
    uc_hook interrupts, accesses, portIn, portOut;
    bool hooked = uc_hook_add(engine_, &interrupts, UC_HOOK_INTR, reinterpret_cast<void*>(&onInterrupt), this, 1, 0) == UC_ERR_OK &&
                  uc_hook_add(engine_, &accesses, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&onBadAccess), this, 1, 0) == UC_ERR_OK &&
                  uc_hook_add(engine_, &portIn, UC_HOOK_INSN, reinterpret_cast<void*>(&onPortIn), this, 1, 0, UC_X86_INS_IN) == UC_ERR_OK &&
                  uc_hook_add(engine_, &portOut, UC_HOOK_INSN, reinterpret_cast<void*>(&onPortOut), this, 1, 0, UC_X86_INS_OUT) == UC_ERR_OK;
    if (!hooked || !map(kStackBase, kStackBytes, kRead | kWrite, "stack") || !setUpHostPage() || !enterUserMode()) {
        uc_close(engine_);
        engine_ = nullptr;
        return;
    }
    resetFpu();
}

Machine::~Machine() {
    if (engine_ != nullptr) uc_close(engine_);
}

bool Machine::setUpHostPage() {
    if (!map(kHostCode, kHostCodeBytes, kRead | kExecute, "host code") ||
        !map(kHostWords, kPage, kRead | kWrite, "host words")) {
        return false;
    }
    // fnstsw [status]; then fstp qword [result] for a double; fninit; fldcw [control].
    std::vector<uint8_t> plain = {0xDD, 0x3D}, dbl = {0xDD, 0x3D}, reset = {0xDB, 0xE3, 0xD9, 0x2D};
    put32(plain, kStatusWord);
    put32(dbl, kStatusWord);
    dbl.push_back(0xDD);
    dbl.push_back(0x1D);
    put32(dbl, kResultDouble);
    put32(reset, kControlWord);
    // jmp kStubEnd
    auto jumpToEnd = [](std::vector<uint8_t>& stub, uint32_t at) {
        stub.push_back(0xE9);
        put32(stub, kStubEnd - (at + static_cast<uint32_t>(stub.size()) + 4));
    };
    jumpToEnd(plain, kStubPlain);
    jumpToEnd(dbl, kStubDouble);
    jumpToEnd(reset, kStubFpuReset);
    Region* code = const_cast<Region*>(regionAt(kHostCode, kHostCodeBytes));
    std::memcpy(code->bytes + (kStubPlain - kHostCode), plain.data(), plain.size());
    std::memcpy(code->bytes + (kStubDouble - kHostCode), dbl.data(), dbl.size());
    std::memcpy(code->bytes + (kStubFpuReset - kHostCode), reset.data(), reset.size());
    const uint8_t end[] = {0xCD, kReturnTrap};  // int kReturnTrap
    std::memcpy(code->bytes + (kStubEnd - kHostCode), end, sizeof end);
    code->bytes[kEnterUserMode - kHostCode] = kIret;
    std::memcpy(code->bytes + (kDescriptorTable - kHostCode), kDescriptors, sizeof kDescriptors);
    uint16_t control = kHostFpuControl;
    return write(kControlWord, &control, sizeof control);
}

// An iret from kernel mode to the stubs' end in user code, on the user
// stack; the processor stays in user mode for every later run. The data
// segments are loaded first: the privilege change would empty them.
bool Machine::enterUserMode() {
    uc_x86_mmr table = {.selector = 0, .base = kDescriptorTable, .limit = sizeof kDescriptors - 1, .flags = 0};
    uint32_t top = kStackBase + kStackBytes - kStackTopGap;
    const uint32_t frame[] = {kStubEnd, kUserCode, kInitialFlags, top, kUserData};
    uint32_t esp = top - sizeof frame;
    uint16_t data = kUserData;
    if (uc_reg_write(engine_, UC_X86_REG_GDTR, &table) != UC_ERR_OK || !write(esp, frame, sizeof frame) ||
        uc_reg_write(engine_, UC_X86_REG_ESP, &esp) != UC_ERR_OK) {
        return false;
    }
    // A 32-bit kernel stack for the iret to take its frame from.
    uint16_t kernelData = kKernelData;
    if (uc_reg_write(engine_, UC_X86_REG_SS, &kernelData) != UC_ERR_OK) return false;
    for (int segment : {UC_X86_REG_DS, UC_X86_REG_ES}) {
        if (uc_reg_write(engine_, segment, &data) != UC_ERR_OK) return false;
    }
    returned_ = false;
    uc_emu_start(engine_, kEnterUserMode, kNeverReached, 0, 2);
    uint32_t cs = 0, ss = 0;
    uc_reg_read(engine_, UC_X86_REG_CS, &cs);
    uc_reg_read(engine_, UC_X86_REG_SS, &ss);
    return returned_ && cs == kUserCode && ss == kUserData;
}

// With a count, as every call runs: the emulator adds or drops its counting
// hook when a run with a count follows one without, and then throws away
// all the code it translated (on the first time, touching its whole 1 GiB
// translation buffer: seconds).
void Machine::resetFpu() { uc_emu_start(engine_, kStubFpuReset, kNeverReached, 0, kFpuResetInstructions); }

bool Machine::map(uint32_t base, uint32_t size, uint32_t protection, const std::string& name) {
    size = (size + kPage - 1) & ~(kPage - 1);
    if (size == 0 || base % kPage != 0 || uint64_t{base} + size > (uint64_t{1} << 32)) return false;
    for (const auto& r : regions_) {
        if (base < r->base + r->size && r->base < base + size) return false;
    }
    auto region = std::make_unique<Region>(Region{base, size, protection, name, nullptr,
                                                  std::vector<uint8_t>(size / kPage, static_cast<uint8_t>(protection)), sameAddress_});
    region->bytes = hostBytes(base, size, sameAddress_);
    if (region->bytes == nullptr) return false;
    std::memset(region->bytes, 0, size);
    // A range the host only reserves faults in the host too, as the Windows host's does.
    if (region->sameAddress && protection == 0) mprotect(region->bytes, size, PROT_NONE);
    if (uc_mem_map_ptr(engine_, base, size, protection, region->bytes) != UC_ERR_OK) return false;
    regions_.push_back(std::move(region));
    return true;
}

bool Machine::protect(uint32_t base, uint32_t size, uint32_t protection) {
    size = (size + kPage - 1) & ~(kPage - 1);
    Region* r = const_cast<Region*>(regionAt(base, size));
    if (r == nullptr || uc_mem_protect(engine_, base, size, protection) != UC_ERR_OK) return false;
    for (uint32_t page = (base - r->base) / kPage; page < (base - r->base + size) / kPage; ++page) {
        r->pages[page] = static_cast<uint8_t>(protection);
    }
    if (r->sameAddress) mprotect(r->bytes + (base - r->base), size, hostProtection(protection));
    uc_ctl_remove_cache(engine_, base, uint64_t{base} + size);
    return true;
}

void Machine::unmap(uint32_t base) {
    for (size_t i = 0; i < regions_.size(); ++i) {
        if (regions_[i]->base != base) continue;
        uc_mem_unmap(engine_, base, regions_[i]->size);
        regions_.erase(regions_.begin() + static_cast<long>(i));
        return;
    }
}

uint32_t Machine::freeBase(uint32_t from, uint32_t size) const {
    size = (size + kPage - 1) & ~(kPage - 1);
    uint64_t at = (uint64_t{from} + kPage - 1) & ~uint64_t{kPage - 1};
    for (bool moved = true; moved && at + size <= (uint64_t{1} << 32);) {
        moved = false;
        for (const auto& r : regions_) {
            if (at < uint64_t{r->base} + r->size && r->base < at + size) {
                at = uint64_t{r->base} + r->size;
                moved = true;
            }
        }
    }
    return at + size <= (uint64_t{1} << 32) ? static_cast<uint32_t>(at) : 0;
}

const Machine::Region* Machine::regionAt(uint32_t address, size_t bytes) const {
    for (const auto& r : regions_) {
        if (address >= r->base && bytes <= r->size && address - r->base <= r->size - bytes) return r.get();
    }
    return nullptr;
}

bool Machine::read(uint32_t address, void* out, size_t bytes) const {
    const Region* r = regionAt(address, bytes);
    if (r == nullptr) return false;
    for (uint64_t page = (address - r->base) / kPage; bytes > 0 && page <= (address - r->base + bytes - 1) / kPage; ++page) {
        if (!(r->pages[page] & (kRead | kWrite | kExecute))) return false;
    }
    std::memcpy(out, r->bytes + (address - r->base), bytes);
    return true;
}

// The host writes only where the module itself could, page by page as
// the image protects its sections.
bool Machine::write(uint32_t address, const void* bytes, size_t count) {
    Region* r = const_cast<Region*>(regionAt(address, count));
    if (r == nullptr) return false;
    bool code = false;
    for (uint64_t page = (address - r->base) / kPage; count > 0 && page <= (address - r->base + count - 1) / kPage; ++page) {
        if (!(r->pages[page] & kWrite)) return false;
        code = code || (r->pages[page] & kExecute);
    }
    std::memcpy(r->bytes + (address - r->base), bytes, count);
    // Code the emulator translated before is translated again.
    if (code) uc_ctl_remove_cache(engine_, address, uint64_t{address} + count);
    return true;
}

bool Machine::readString(uint32_t address, size_t limit, std::string* out) const {
    out->clear();
    for (size_t i = 0; i < limit; ++i) {
        char c;
        if (!read(address + static_cast<uint32_t>(i), &c, 1)) return false;
        if (c == '\0') return true;
        out->push_back(c);
    }
    return true;
}

void Machine::nameImage(uint32_t base, uint32_t size, const std::string& file) { images_.push_back({base, size, file}); }

void Machine::forgetImage(uint32_t base) {
    for (size_t i = 0; i < images_.size(); ++i) {
        if (images_[i].base == base) images_.erase(images_.begin() + static_cast<long>(i--));
    }
}

std::string Machine::describe(uint32_t address) const {
    for (const Image& image : images_) {
        if (address >= image.base && address - image.base < image.size) {
            char text[64];
            std::snprintf(text, sizeof text, "+0x%x", address - image.base);
            return image.file + text;
        }
    }
    return hex8(address);
}

uint32_t Machine::hostFunction(uint32_t argBytes, HostHandler handler) {
    if ((nextThunk_ + 1) * kThunkBytes > kStubPlain - kHostCode) return 0;
    uint32_t at = kHostCode + nextThunk_ * kThunkBytes;
    // int 0x80; ret argBytes
    uint8_t thunk[kThunkBytes] = {0xCD, kHostTrap, 0xC2, static_cast<uint8_t>(argBytes), static_cast<uint8_t>(argBytes >> 8),
                                  0x90, 0x90, 0x90};
    Region* code = const_cast<Region*>(regionAt(kHostCode, kHostCodeBytes));
    std::memcpy(code->bytes + (at - kHostCode), thunk, sizeof thunk);
    handlers_.push_back(std::move(handler));
    ++nextThunk_;
    return at;
}

uint32_t Machine::codeStub(std::span<const uint8_t> code) {
    // As many slots like a host function's as the code needs, one after
    // another, whose traps no one ever reaches.
    uint32_t slots = static_cast<uint32_t>((code.size() + kThunkBytes - 1) / kThunkBytes);
    if (slots == 0 || (nextThunk_ + slots) * kThunkBytes > kStubPlain - kHostCode) return 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        uint32_t slot = hostFunction(0, [](Machine&, uint32_t, uint32_t*) { return false; });
        if (i == 0) at = slot;
    }
    uint8_t* bytes = const_cast<Region*>(regionAt(kHostCode, kHostCodeBytes))->bytes + (at - kHostCode);
    std::memset(bytes, 0x90, slots * kThunkBytes);
    std::memcpy(bytes, code.data(), code.size());
    return at;
}

void Machine::fail(Fault fault) {
    if (!failed_) fault_ = std::move(fault);
    failed_ = true;
    uc_emu_stop(engine_);
}

// Windows delivers an exception by writing its record and the thread's
// context below the stack pointer; where those bytes cannot be written, the
// process ends. A stack overflow is the guard page's own case.
bool Machine::exceptionDeliverable() const {
    uint32_t esp = 0;
    uc_reg_read(engine_, UC_X86_REG_ESP, &esp);
    if (esp >= kStackBase - kStackGuardBytes && esp <= kStackBase + kExceptionFrameBytes) return true;
    if (esp < kExceptionFrameBytes) return false;
    const Region* r = regionAt(esp - kExceptionFrameBytes, kExceptionFrameBytes);
    if (r == nullptr) return false;
    for (uint32_t page = (esp - kExceptionFrameBytes - r->base) / kPage; page <= (esp - 1 - r->base) / kPage; ++page) {
        if (!(r->pages[page] & kWrite)) return false;
    }
    return true;
}

bool Machine::stackPointerInStack(uint32_t esp) const {
    return esp >= kStackBase && esp <= kStackBase + kStackBytes;
}

void Machine::onInterrupt(uc_struct* engine, uint32_t number, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint32_t eip = 0, esp = 0;
    uc_reg_read(engine, UC_X86_REG_EIP, &eip);
    uc_reg_read(engine, UC_X86_REG_ESP, &esp);
    // A trap raised from a thunk or the stubs' end leaves eip just past its two bytes.
    if (number == kReturnTrap && eip == kStubEnd + 2) {
        m->returned_ = true;
        uc_emu_stop(engine);
        return;
    }
    uint32_t thunk = eip - 2 - kHostCode;
    if (number != kHostTrap || eip < kHostCode + 2 || thunk % kThunkBytes != 0 || thunk / kThunkBytes >= m->handlers_.size()) {
        m->fail(m->describeException(number, eip));
        return;
    }
    if (!m->stackPointerInStack(esp)) {
        m->fail({"crashed: stack pointer " + hex8(esp) + " outside its stack", ""});
        return;
    }
    uint32_t eax = 0;
    if (!m->handlers_[thunk / kThunkBytes](*m, esp + 4, &eax)) {
        if (!m->failed_) m->fail({"failed in a host function", ""});
        return;
    }
    uc_reg_write(engine, UC_X86_REG_EAX, &eax);
}

// A processor exception or software interrupt in module code, worded and
// placed as the Wine host reports it. A software interrupt leaves eip past
// its two bytes; a fault leaves it at the faulting instruction.
Fault Machine::describeException(uint32_t vector, uint32_t eip) const {
    uint8_t before[2] = {};
    bool software = read(eip - 2, before, 2) && before[0] == kIntOpcode && before[1] == vector;
    if (software && vector == kIntDebugService) return {"crashed: breakpoint", describe(eip + 1)};
    if (software && vector != kIntBreakpoint && vector != kIntOverflow) {
        return {std::string("crashed: ") + kProtectionFault, describe(eip - 2)};
    }
    if (vector == kBreakpoint) return {"crashed: breakpoint", describe(eip - 1)};
    if (vector == kInvalidOpcode) return invalidInstruction(eip);
    if (vector == kGeneralProtection && instructionAt(*this, eip) == UserInstruction::Privileged) {
        return {"crashed: privileged instruction", describe(eip)};
    }
    return {std::string("crashed: ") + exceptionName(vector), describe(eip)};
}

// An instruction the emulator does not run: as Windows reports those it
// knows otherwise.
Fault Machine::invalidInstruction(uint32_t eip) const {
    switch (instructionAt(*this, eip)) {
    case UserInstruction::DebugTrap: return {"crashed: single step", describe(eip + 1)};
    case UserInstruction::CounterRead: return {std::string("crashed: ") + kProtectionFault, describe(eip)};
    default: return {"crashed: illegal instruction", describe(eip)};
    }
}

// The emulator runs port input and output even in user mode, where the
// processor refuses them: the instruction faults here instead.
uint32_t Machine::onPortIn(uc_struct* engine, uint32_t, int, void* self) {
    onPortOut(engine, 0, 0, 0, self);
    return 0;
}

void Machine::onPortOut(uc_struct* engine, uint32_t, int, uint32_t, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint32_t eip = 0;
    uc_reg_read(engine, UC_X86_REG_EIP, &eip);
    bool locked = instructionAt(*m, eip) == UserInstruction::LockedPort;
    m->fail({locked ? "crashed: illegal instruction" : "crashed: privileged instruction", m->describe(eip)});
}

bool Machine::onBadAccess(uc_struct*, int type, uint64_t address, int, int64_t, void* self) {
    auto* m = static_cast<Machine*>(self);
    m->badAccessType_ = type;
    m->badAccessAddress_ = static_cast<uint32_t>(address);
    return false;
}

Fault Machine::describeStop(int error, std::optional<uint32_t>* calledNoCode) {
    uint32_t eip = 0, esp = 0;
    uc_reg_read(engine_, UC_X86_REG_EIP, &eip);
    uc_reg_read(engine_, UC_X86_REG_ESP, &esp);
    uint32_t at = badAccessAddress_;
    bool inGuard = at < kStackBase && at >= kStackBase - kStackGuardBytes;
    switch (error) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_WRITE_PROT: {
        if (inGuard) return {"crashed: stack overflow", describe(eip)};
        // String port input and output touch memory before the port: the
        // processor would have refused the instruction first.
        if (instructionAt(*this, eip) == UserInstruction::Privileged) {
            return {"crashed: privileged instruction", describe(eip)};
        }
        bool reading = error == UC_ERR_READ_UNMAPPED || error == UC_ERR_READ_PROT;
        return {std::string("crashed: access violation ") + (reading ? "reading " : "writing ") + hex8(at), describe(eip)};
    }
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: {
        // Execution outside every image is a call or jump to there: the
        // return address on the stack says where it came from.
        uint32_t from = 0;
        std::string where = describe(at);
        if (where[0] == '0' && stackPointerInStack(esp) && readWord(esp, &from)) {
            *calledNoCode = at;
            return {"crashed: called address " + hex8(at) + ", which is not code", describe(from)};
        }
        return {"crashed: access violation executing " + hex8(at), where};
    }
    case UC_ERR_INSN_INVALID: return invalidInstruction(eip);
    default: return {std::string("crashed: ") + uc_strerror(static_cast<uc_err>(error)), describe(eip)};
    }
}

CallOutcome Machine::call(uint32_t code, std::span<const uint32_t> args, bool returnsDouble, uint64_t budget) {
    CallOutcome out;
    uint32_t top = kStackBase + kStackBytes - kStackTopGap;
    uint32_t stub = returnsDouble ? kStubDouble : kStubPlain;

    std::vector<uint32_t> frame = {stub};
    frame.insert(frame.end(), args.begin(), args.end());
    uint32_t esp = top - static_cast<uint32_t>(4 * frame.size());
    write(esp, frame.data(), 4 * frame.size());
    // The scratch registers as the checked-call thunk hands them over: it
    // calls through eax, its argument count ran down to 0 in ecx, edx points
    // at the argument words, and the count's last test left zero set.
    uint32_t zero = 0, flags = kCallFlags, ebx = kSentinelEbx, esi = kSentinelEsi, edi = kSentinelEdi, words = esp + 4;
    int ids[] = {UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                 UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EFLAGS};
    void* values[] = {&esp, &top, &ebx, &esi, &edi, &code, &zero, &words, &flags};
    uc_reg_write_batch(engine_, ids, values, 9);
    failed_ = false;
    returned_ = false;
    badAccessAddress_ = 0;
    uc_err error = uc_emu_start(engine_, code, kNeverReached, 0, budget);
    if (failed_ || error != UC_ERR_OK || !returned_) {
        out.ranOutOfBudget = !failed_ && error == UC_ERR_OK;
        out.undeliverable = !out.ranOutOfBudget && !exceptionDeliverable();
        out.fault = failed_ ? fault_
                    : error != UC_ERR_OK
                        ? describeStop(error, &out.calledNoCode)
                        : Fault{"never returned (still running after " + std::to_string(budget) + " instructions)", describe(code)};
        resetFpu();
        return out;
    }
    uint32_t endEsp, endEbp;
    int backIds[] = {UC_X86_REG_EAX, UC_X86_REG_EDX, UC_X86_REG_ESP, UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
    void* back[] = {&out.eax, &out.edx, &endEsp, &ebx, &esi, &edi, &endEbp};
    uc_reg_read_batch(engine_, backIds, back, 7);
    out.returned = true;
    out.stackDelta = static_cast<int32_t>(endEsp - top);
    out.preservedRegisters = ebx == kSentinelEbx && esi == kSentinelEsi && edi == kSentinelEdi && endEbp == top;
    read(kStatusWord, &out.fpuStatus, sizeof out.fpuStatus);
    if (returnsDouble) read(kResultDouble, &out.st0, sizeof out.st0);
    return out;
}

}  // namespace emu
