// The emulated host on its own, without Wine: calls into hand-assembled code
// in a machine of their own (conventions, every kind of fault, the budget,
// host functions), and the shipped modules loaded, moved and driven by the
// driver (driver.h) with each form of the sound library. Agreement with the Wine host is agreement.py's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "emuprocess.h"
#include "libcalls.h"
#include "machine.h"
#include "module.h"
#include "soundstandin.h"

namespace {

constexpr uint32_t kCode = 0x01000000;

std::string buildDir() {
    const char* dir = std::getenv("GAUGE_BUILD_DIR");
    return dir != nullptr ? dir : "build";
}

std::string shipped(const std::string& gauge) { return buildDir() + "/modules/" + gauge + ".gau"; }

// A machine with `code` mapped at kCode, executable and read-only, named "code.bin".
struct CodeMachine {
    emu::Machine machine;
    explicit CodeMachine(const std::vector<uint8_t>& code) {
        EXPECT_TRUE(machine.ready());
        EXPECT_TRUE(machine.map(kCode, 0x1000, emu::kRead | emu::kWrite, "code"));
        load(code);
        machine.nameImage(kCode, 0x1000, "code.bin");
    }
    void load(const std::vector<uint8_t>& code) {
        EXPECT_TRUE(machine.protect(kCode, 0x1000, emu::kRead | emu::kWrite));
        EXPECT_TRUE(machine.write(kCode, code.data(), code.size()));
        EXPECT_TRUE(machine.protect(kCode, 0x1000, emu::kRead | emu::kExecute));
    }
    emu::CallOutcome call(std::vector<uint32_t> args, bool returnsDouble = false, uint64_t budget = emu::kCallBudget) {
        return machine.call(kCode, args, returnsDouble, budget);
    }
};

std::vector<uint8_t> withWord(std::vector<uint8_t> code, uint32_t word) {
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return code;
}

TEST(EmulatedMachine, CallsKeepOrBreakTheConvention) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int32_t stackDelta;
        bool preserved;
        const char* fault;
    } cases[] = {
        // mov eax, [esp+4]; add eax, [esp+8]; ret 8
        {"stdcall", {0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC2, 0x08, 0x00}, 0, true, ""},
        {"caller cleans up", {0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC3}, -8, true,
         "left 8 bytes of its arguments on the stack"},
        {"removes too much", {0xC2, 0x0C, 0x00}, 4, true, "removed 4 bytes more than its arguments from the stack"},
        // mov ebx, 1; ret 8
        {"clobbers ebx", {0xBB, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x08, 0x00}, 0, false,
         "did not preserve ebx, esi, edi and ebp"},
    };
    for (const Case& c : cases) {
        CodeMachine m(c.code);
        emu::CallOutcome out = m.call({40, 2});
        ASSERT_TRUE(out.returned) << c.name << ": " << out.fault.what;
        EXPECT_EQ(out.stackDelta, c.stackDelta) << c.name;
        EXPECT_EQ(out.preservedRegisters, c.preserved) << c.name;
        EXPECT_EQ(emu::conventionFault(out), c.fault) << c.name;
        if (c.preserved && c.stackDelta <= 0) {
            EXPECT_EQ(out.eax, 42u) << c.name;
        }
    }
}

// Code that reads a scratch register before it sets one sees what the
// checked-call thunk leaves there: the callee's address in eax, 0 in ecx,
// the argument words at edx, zero set.
TEST(EmulatedMachine, ScratchRegistersComeAsTheCheckedCallLeavesThem) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax;
    } cases[] = {
        {"eax", {0xC2, 0x04, 0x00}, kCode},
        // mov eax, ecx; ret 4
        {"ecx", {0x89, 0xC8, 0xC2, 0x04, 0x00}, 0},
        // mov eax, [edx]; ret 4
        {"edx", {0x8B, 0x02, 0xC2, 0x04, 0x00}, 77},
        // mov eax, 0; setz al; ret 4
        {"zero flag", {0xB8, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x94, 0xC0, 0xC2, 0x04, 0x00}, 1},
    };
    for (const Case& c : cases) {
        CodeMachine m(c.code);
        emu::CallOutcome out = m.call({77});
        ASSERT_TRUE(out.returned) << c.name << ": " << out.fault.what;
        EXPECT_EQ(out.eax, c.eax) << c.name;
    }
}

TEST(EmulatedMachine, DoubleResultsComeOffTheX87Stack) {
    // fld qword [esp+4]; fadd st0, st0; ret 8
    CodeMachine m({0xDD, 0x44, 0x24, 0x04, 0xD8, 0xC0, 0xC2, 0x08, 0x00});
    for (double value : {1.25, -3.5e100}) {
        uint32_t words[2];
        std::memcpy(words, &value, sizeof value);
        emu::CallOutcome out = m.call({words[0], words[1]}, true);
        ASSERT_TRUE(out.returned) << out.fault.what;
        EXPECT_EQ(out.st0, 2 * value);
        EXPECT_EQ((out.fpuStatus >> 11) & 7, 7) << "one value on the x87 stack before it was taken off";
    }
}

TEST(EmulatedMachine, FaultsAreWordedAsTheNativeGuardWordsThem) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* what;
        const char* address;
    } cases[] = {
        {"reads unmapped", {0xA1, 0x10, 0x00, 0x00, 0x00}, "crashed: access violation reading 0x00000010", "code.bin+0x0"},
        {"writes its code", withWord({0x90, 0xC7, 0x05}, kCode), "crashed: access violation writing 0x01000000", "code.bin+0x1"},
        // mov eax, 0x20; call eax
        {"calls no code", {0xB8, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xD0}, "crashed: called address 0x00000020, which is not code",
         "code.bin+0x7"},
        {"illegal", {0x90, 0x0F, 0x0B}, "crashed: illegal instruction", "code.bin+0x1"},
        // xor ecx, ecx; div ecx
        {"divides by zero", {0x31, 0xC9, 0xF7, 0xF1}, "crashed: integer division by zero", "code.bin+0x2"},
        {"recurses", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, "crashed: stack overflow", "code.bin+0x0"},
        {"runs away", {0xEB, 0xFE}, "never returned (still running after 1000000 instructions)", "code.bin+0x0"},
    };
    for (const Case& c : cases) {
        CodeMachine m(c.code);
        emu::CallOutcome out = m.call({}, false, 1000000);
        EXPECT_FALSE(out.returned) << c.name;
        EXPECT_EQ(out.fault.what, c.what) << c.name;
        EXPECT_EQ(out.fault.address, c.address) << c.name;
        // The machine is still usable after the fault, x87 stack cleared.
        CodeMachine after({0xD9, 0xE8, 0xC3});  // fld1; ret
        EXPECT_EQ(after.call({}, true).st0, 1.0) << c.name;
    }
}

// Module code runs in user mode: what only a system may do faults, worded
// and placed as the Wine host reports each of these (measured there, each
// as a module's first bytes); what user code may do runs on to the ret.
TEST(EmulatedMachine, UserCodeCannotRunWhatOnlyTheSystemMay) {
    constexpr const char* kPrivileged = "crashed: privileged instruction";
    constexpr const char* kProtection = "crashed: access violation reading 0xffffffff";
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // followed by ret
        const char* what;           // "" when it runs on
        const char* address;
    } cases[] = {
        {"out dx, al", {0xEE}, kPrivileged, "code.bin+0x0"},
        {"out dx, eax", {0xEF}, kPrivileged, "code.bin+0x0"},
        {"in al, dx", {0x90, 0xEC}, kPrivileged, "code.bin+0x1"},
        {"in al, 0", {0xE4, 0x00}, kPrivileged, "code.bin+0x0"},
        {"out 0, al with operand size", {0x66, 0xE6, 0x00}, kPrivileged, "code.bin+0x0"},
        // mov esi, esp; outsb: it reads memory before the port
        {"outsb", {0x89, 0xE6, 0x6E}, kPrivileged, "code.bin+0x2"},
        {"insb to nowhere", {0x6C}, kPrivileged, "code.bin+0x0"},
        {"lock out", {0xF0, 0xEE}, "crashed: illegal instruction", "code.bin+0x0"},
        {"cli", {0xFA}, kPrivileged, "code.bin+0x0"},
        {"sti", {0xFB}, kPrivileged, "code.bin+0x0"},
        {"hlt", {0xF4}, kPrivileged, "code.bin+0x0"},
        {"mov eax, cr0", {0x0F, 0x20, 0xC0}, kPrivileged, "code.bin+0x0"},
        {"mov dr0, eax", {0x0F, 0x23, 0xC0}, kPrivileged, "code.bin+0x0"},
        {"wbinvd", {0x0F, 0x09}, kProtection, "code.bin+0x0"},
        {"wrmsr", {0x0F, 0x30}, kProtection, "code.bin+0x0"},
        {"rdpmc", {0x0F, 0x33}, kProtection, "code.bin+0x0"},
        {"lidt [eax]", {0x0F, 0x01, 0x18}, kProtection, "code.bin+0x0"},
        {"mov ss, ax", {0x8E, 0xD0}, kProtection, "code.bin+0x0"},
        {"iret", {0xCF}, kProtection, "code.bin+0x0"},
        {"int 0x21", {0x90, 0xCD, 0x21}, kProtection, "code.bin+0x1"},
        {"int 0x80 outside a host function", {0xCD, 0x80}, kProtection, "code.bin+0x0"},
        {"int3", {0xCC}, "crashed: breakpoint", "code.bin+0x0"},
        {"int 3", {0xCD, 0x03}, "crashed: breakpoint", "code.bin+0x1"},
        {"int 0x2d", {0xCD, 0x2D}, "crashed: breakpoint", "code.bin+0x3"},
        {"int 1, one byte", {0xF1}, "crashed: single step", "code.bin+0x1"},
        {"into with overflow", {0xB0, 0x7F, 0x04, 0x01, 0xCE}, "crashed: integer overflow", "code.bin+0x5"},
        {"rdtsc", {0x0F, 0x31}, "", ""},
        {"pushf; popf", {0x9C, 0x9D}, "", ""},
        {"smsw eax", {0x0F, 0x01, 0xE0}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code = c.code;
        code.push_back(0xC3);
        CodeMachine m(code);
        emu::CallOutcome out = m.call({}, false, 1000000);
        EXPECT_EQ(out.returned, *c.what == '\0') << c.name << ": " << out.fault.what;
        EXPECT_EQ(out.fault.what, c.what) << c.name;
        EXPECT_EQ(out.fault.address, c.address) << c.name;
    }
}

TEST(EmulatedMachine, HostFunctionsTakeTheirArgumentsAndCanStopTheCall) {
    CodeMachine m({});
    uint32_t sum = m.machine.hostFunction(8, [](emu::Machine& machine, uint32_t args, uint32_t* eax) {
        uint32_t a = 0, b = 0;
        machine.readWord(args, &a);
        machine.readWord(args + 4, &b);
        *eax = a * 10 + b;
        return true;
    });
    uint32_t refuse = m.machine.hostFunction(0, [](emu::Machine& machine, uint32_t, uint32_t*) {
        machine.fail({"refused", "here"});
        return false;
    });
    // push 5; push 7; mov eax, sum; call eax; ret
    std::vector<uint8_t> code = withWord({0x6A, 0x05, 0x6A, 0x07, 0xB8}, sum);
    code.insert(code.end(), {0xFF, 0xD0, 0xC3});
    m.load(code);
    emu::CallOutcome out = m.call({});
    ASSERT_TRUE(out.returned) << out.fault.what;
    EXPECT_EQ(out.eax, 75u);
    EXPECT_TRUE(out.balanced()) << "the host function removed its 8 bytes";

    code = withWord({0xB8}, refuse);
    code.insert(code.end(), {0xFF, 0xD0, 0xC3});
    m.load(code);
    out = m.call({});
    EXPECT_FALSE(out.returned);
    EXPECT_EQ(out.fault.what, "refused");

    // mov esp, <writable memory outside the stack>; call sum
    constexpr uint32_t kData = kCode + 0x1000;
    ASSERT_TRUE(m.machine.map(kData, 0x1000, emu::kRead | emu::kWrite, "data"));
    code = withWord({0xBC}, kData + 0x800);
    code.push_back(0xB8);
    code = withWord(code, sum);
    code.insert(code.end(), {0xFF, 0xD0, 0xC3});
    m.load(code);
    out = m.call({});
    EXPECT_FALSE(out.returned);
    EXPECT_EQ(out.fault.what, "crashed: stack pointer 0x010017fc outside its stack");
}

TEST(EmulatedMachine, HostReadsAndWritesStayInsideTheirRegion) {
    CodeMachine m(std::vector<uint8_t>(0x1000, 0x90));
    uint32_t word = 0;
    EXPECT_TRUE(m.machine.readWord(kCode + 0xFFC, &word));
    EXPECT_FALSE(m.machine.readWord(kCode + 0xFFD, &word)) << "runs off the region's end";
    EXPECT_FALSE(m.machine.readWord(0xFFFFFFFE, &word)) << "wraps around 4 GiB";
    EXPECT_FALSE(m.machine.writeWord(kCode, 0)) << "the code is read-only";
    std::string text;
    EXPECT_FALSE(m.machine.readString(kCode + 0xFFF, 16, &text)) << "runs off mapped memory before its NUL";
    constexpr uint32_t kReserved = kCode + 0x10000;
    ASSERT_TRUE(m.machine.map(kReserved, 0x1000, 0, "reserved"));
    EXPECT_FALSE(m.machine.readWord(kReserved, &word)) << "a reserved range cannot be read";
    m.load(withWord({0xA1}, kReserved));  // mov eax, [kReserved]
    EXPECT_EQ(m.call({}).fault.what, "crashed: access violation reading 0x01010000");
}

std::vector<double> needleResults(DrivenGauge& d, const HostValues& values) {
    std::vector<double> results;
    for (const ElementFrame& e : runFrame(d, values).elements) {
        results.insert(results.end(), e.results.begin(), e.results.end());
    }
    return results;
}

uint32_t baseOf(const DrivenGauge& d) { return word(d.module.handle); }

// The allocation step at the module's preferred base taken, as another
// module of the process could hold it: the loader must place it one step on.
constexpr uint32_t kAllocationStep = 0x10000;
struct PreferredBaseTaken {
    explicit PreferredBaseTaken(const std::string& path)
        : base(preferredImageBase(path)), range(reserveAddressRange(reinterpret_cast<void*>(uintptr_t{base}), kAllocationStep)) {}
    ~PreferredBaseTaken() {
        if (range != nullptr) releaseAddressRange(range);
    }
    uint32_t base;
    void* range;
};

TEST(EmulatedModules, RelocatedAwayFromTheirPreferredBaseTheyGiveTheSameResults) {
    const std::string path = shipped("navdisc");
    const HostValues values = {{81, 123.0}, {854, 200.0}, {40, -0.5}, {31, 12.5}};
    uint32_t preferred = preferredImageBase(path);
    DrivenGauge at;
    std::string error;
    ASSERT_TRUE(openGauge(path, &at, &error)) << error;
    EXPECT_EQ(baseOf(at), preferred);
    uint32_t gaugeThere = word(at.module.gauge);
    std::vector<double> expected = needleResults(at, values);
    closeGauge(at);

    PreferredBaseTaken taken(path);
    ASSERT_NE(taken.range, nullptr);
    DrivenGauge moved;
    ASSERT_TRUE(openGauge(path, &moved, &error)) << error;
    EXPECT_EQ(baseOf(moved), preferred + kAllocationStep);
    EXPECT_EQ(word(moved.module.gauge) - gaugeThere, 0x10000u) << "the Linkage's pointer was relocated";
    EXPECT_EQ(needleResults(moved, values), expected);
    EXPECT_FALSE(expected.empty());
    closeGauge(moved);
}

// The fault fixture linked as a gauge is (build/emulated/fixtures): its
// element 4 tells whether it was moved, element 5 hangs at token 39 = 4242.
// The driver ends the process at a hang, as the watchdog does on Windows;
// the machine's own budget stops the call here, made as the driver makes it.
TEST(EmulatedModules, ARunawayCallbackIsStoppedByTheBudgetAndTheModuleRunsOn) {
    constexpr uint64_t kBudget = 1000000;
    const std::string path = buildDir() + "/emulated/fixtures/faultygauge.gau";
    PreferredBaseTaken taken(path);
    ASSERT_NE(taken.range, nullptr);
    DrivenGauge d;
    std::string error;
    ASSERT_TRUE(openGauge(path, &d, &error)) << error;
    const Frame& first = runFrame(d, {{39, 0.0}});
    ASSERT_EQ(first.elements.size(), 8u);
    EXPECT_EQ(first.elements[4].results, std::vector<double>{1.0}) << "it sees that it was moved";

    ElementHeader* element = d.chain[5];
    fillSources(element, {{39, 4242.0}});
    std::vector<ElementCallback> callbacks = valueCallbacksOf(element);
    ASSERT_EQ(callbacks.size(), 1u);
    std::vector<uint32_t> args = {word(element)};
    emu::CallOutcome out = emu::process()->machine.call(word(callbacks[0].callback), args, true, kBudget);
    EXPECT_FALSE(out.returned);
    std::string fault = faultText({d.module.name, callbackName(d, element, callbacks[0].field), out.fault.what, out.fault.address});
    EXPECT_EQ(fault.rfind("faultygauge element 5 (needle) value_callback never returned (still running after 1000000 "
                          "instructions) at faultygauge.gau+0x", 0), 0u) << fault;

    const Frame& next = runFrame(d, {{39, 0.0}});
    ASSERT_EQ(next.callbackFaults.size(), 2u);
    EXPECT_NE(faultText(next.callbackFaults[1]).find("called host table slot 5"), std::string::npos);
    closeGauge(d);
}

// The shipped module with its entry point's first bytes replaced, written
// where the test may write.
std::string withEntryCode(const std::string& gauge, const std::vector<uint8_t>& code, const std::string& tag) {
    std::ifstream in(shipped(gauge), std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    uint32_t headers = word(0x3C), optional = headers + 24;
    uint32_t sections = static_cast<uint16_t>(word(headers + 6)), optionalBytes = static_cast<uint16_t>(word(headers + 20));
    uint32_t entry = word(optional + 16);
    for (uint32_t i = 0; i < sections; ++i) {
        uint32_t at = optional + optionalBytes + 40 * i, rva = word(at + 12), raw = word(at + 16), fileAt = word(at + 20);
        if (entry >= rva && entry - rva + code.size() <= raw) std::memcpy(file.data() + fileAt + (entry - rva), code.data(), code.size());
    }
    std::string path = testing::TempDir() + "/" + tag + "-" + gauge + ".gau";
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return path;
}

// The loader calls an entry point through a routine of its own that puts
// back the stack and the registers: a module whose entry point breaks the
// convention loads as it does on Windows, and a crash there is worded as
// the loader catches it (the Wine host's words for each).
TEST(EmulatedModules, TheLoaderRestoresWhatTheEntryPointBreaks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* error;  // "" when it loads
    } cases[] = {
        // mov eax, 1; ret 0x40c
        {"removes 1024 bytes too many", {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x04}, ""},
        // mov eax, 1; ret
        {"leaves its arguments", {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}, ""},
        // xor ebx, ebx; xor edi, edi; xor ebp, ebp; mov eax, 1; ret 12
        {"clobbers ebx, edi and ebp", {0x31, 0xDB, 0x31, 0xFF, 0x31, 0xED, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00}, ""},
        // xor eax, eax; leave; ret: out of the loader's routine with FALSE
        {"returns from the loader's frame", {0x31, 0xC0, 0xC9, 0xC3}, "(error 1114)"},
        // xor eax, eax; jmp eax
        {"jumps to no code", {0x31, 0xC0, 0xFF, 0xE0}, "crashed: access violation executing 0x00000000 at 0x00000000"},
        // out dx, al
        {"writes a port", {0xEE}, "crashed: privileged instruction at entry-timepiece.gau+0x1000"},
    };
    for (const Case& c : cases) {
        DrivenGauge d;
        std::string error;
        bool opened = openModule(withEntryCode("timepiece", c.code, "entry"), &d, &error);
        EXPECT_EQ(opened, *c.error == '\0') << c.name << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        if (opened) closeModule(&d);
    }
}

TEST(EmulatedModules, FilesThatCannotBeUsedAreRefusedWithTheReason) {
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {buildDir() + "/bench/fixtures/notamodule.gau", "cannot use"},
        {buildDir() + "/bench/fixtures/faultygauge.gau", "which the emulated host does not provide"},
        {buildDir() + "/no-such.gau", "does not exist"},
        {buildDir() + "/modules", "is a folder"},
    };
    for (const Case& c : cases) {
        DrivenGauge d;
        std::string error;
        EXPECT_FALSE(openModule(c.path, &d, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

TEST(EmulatedModules, TheSoundBindingMeetsEachFormOfTheStandIn) {
    struct Case {
        SoundOffer offer;
        int terminateCalls;
        int loaded;
        bool loadsAgainEachUpdate;
    } cases[] = {
        {SoundOffer::Full, 1, 1, false},
        {SoundOffer::WithoutTerminate, 0, 1, false},
        {SoundOffer::Absent, 0, 0, true},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        DrivenGauge d;
        std::string error;
        offerSound(c.offer);
        resetLibraryCalls();
        resetSoundTerminateCalls();
        ASSERT_TRUE(openModule(shipped("speeddial"), &d, &error)) << error;
        ASSERT_TRUE(runService(d, 4).ok());
        for (int i = 0; i < kFrames; ++i) runFrame(d, {});
        ASSERT_TRUE(runService(d, 12).ok());
        const LibraryCallCounts& calls = libraryCalls();
        EXPECT_EQ(soundTerminateCalls(), c.terminateCalls);
        EXPECT_EQ(calls.loadedSound, c.loaded);
        EXPECT_EQ(calls.freeLibrary, c.loaded) << "every reference it took is given back";
        EXPECT_EQ(calls.loadLibrary > 1, c.loadsAgainEachUpdate) << calls.loadLibrary << " loads";
        EXPECT_EQ(closeModule(&d), "");
        EXPECT_FALSE(soundLoaded());
    }
}

}  // namespace
