// The test host's own check of calling conventions must catch a callee that
// leaves its arguments on the stack, or it would pass wrong modules by luck.
#include "testhost.h"

namespace {

__attribute__((cdecl, noinline)) uint32_t callerCleansUp(uint32_t a, uint32_t b) { return a + b; }
__attribute__((stdcall, noinline)) uint32_t calleeCleansUp(uint32_t a, uint32_t b) { return a * b; }
__attribute__((stdcall, noinline)) double returnsDouble(uint32_t a) { return a / 2.0; }
__attribute__((stdcall, noinline)) void returnsNothing(uint32_t) {}

TEST(CheckedCall, TellsTheTwoConventionsApart) {
    CallOutcome cdeclCall = callChecked(codeAddress(&callerCleansUp), {2, 3}, false);
    EXPECT_EQ(cdeclCall.eax, 5u);
    EXPECT_EQ(cdeclCall.stackDelta, -8) << "arguments left on the stack must show";
    CallOutcome stdcallCall = callChecked(codeAddress(&calleeCleansUp), {2, 3}, false);
    EXPECT_EQ(stdcallCall.eax, 6u);
    EXPECT_TRUE(stdcallCall.balanced()) << conventionFault(stdcallCall);
}

// Overwrites ebx, which every callee must give back.
__attribute__((stdcall, noinline)) uint32_t clobbersEbx(uint32_t a) {
    asm volatile("movl $0, %%ebx" ::: "memory");  // no clobber listed: the fault is the point
    return a;
}

TEST(CheckedCall, CatchesACalleeThatDoesNotPreserveRegisters) {
    CallOutcome out = callChecked(codeAddress(&clobbersEbx), {7}, false);
    EXPECT_EQ(out.eax, 7u);
    EXPECT_EQ(out.stackDelta, 0);
    EXPECT_FALSE(out.preservedRegisters);
    EXPECT_FALSE(out.balanced());
    EXPECT_NE(conventionFault(out).find("ebx"), std::string::npos);
}

TEST(CheckedCall, TellsWhetherADoubleWasReturned) {
    CallOutcome withDouble = callChecked(codeAddress(&returnsDouble), {5}, true);
    EXPECT_TRUE(withDouble.leftOneFloat());
    EXPECT_EQ(withDouble.st0, 2.5);
    CallOutcome without = callChecked(codeAddress(&returnsNothing), {5}, false);
    EXPECT_FALSE(without.leftOneFloat());
}

}  // namespace

// The guard around module code: a crash, a jump to address 0 and a C++
// exception thrown by the host's own code under it each come back as a
// failed call that says what happened, and the process goes on.
__attribute__((stdcall, noinline)) void writesThroughNull(uint32_t) { *static_cast<volatile int*>(nullptr) = 1; }
__attribute__((stdcall, noinline)) void callsAddressZero(uint32_t) {
    reinterpret_cast<void(__attribute__((stdcall)) *)(uint32_t)>(static_cast<uintptr_t>(0))(0);
}

TEST(Guard, TurnsCrashesAndExceptionsIntoFailedCalls) {
    struct Case {
        const char* name;
        void (*body)();
        const char* what;
        bool namesCaller;  // the address names the test program
    } cases[] = {
        {"write through null", [] { callChecked(codeAddress(&writesThroughNull), {0}, false); },
         "crashed: access violation writing 0x00000000", true},
        {"call of address 0", [] { callChecked(codeAddress(&callsAddressZero), {0}, false); },
         "crashed: called address 0x00000000, which is not code", true},
        {"exception", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); },
         "failed: the bench threw a C++ exception under it", false},
        // What Wine raises when code calls a function it only has a stub for.
        {"stub called", [] { RaiseException(0x80000100, 0, 0, nullptr); },
         "crashed: call of a system function that is only a stub", false},
        {"error without a name", [] { RaiseException(0xc0001234, 0, 0, nullptr); },
         "crashed: exception 0xc0001234", false},
    };
    for (const Case& c : cases) {
        GuardFault fault;
        auto body = c.body;
        EXPECT_FALSE(guardedCall(body, &fault)) << c.name;
        EXPECT_EQ(fault.what.rfind(c.what, 0), 0u) << c.name << ": " << fault.what;
        if (c.namesCaller) {
            EXPECT_NE(fault.address.find(".exe+0x"), std::string::npos) << c.name << ": " << fault.address;
        }
    }
}
