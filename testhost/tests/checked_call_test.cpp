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
