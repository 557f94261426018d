#include "call.h"

#include <cstring>

namespace {

struct RawOutcome {
    uint32_t eax;        // +0
    uint32_t edx;        // +4
    int32_t stackDelta;  // +8
    uint16_t fpuStatus;  // +12
    uint16_t pad;
    double st0;          // +16
    uint32_t ebx;        // +24, registers the callee had to preserve,
    uint32_t esi;        // +28  as they came back
    uint32_t edi;        // +32
    uint32_t ebp;        // +36
};
static_assert(__builtin_offsetof(RawOutcome, st0) == 16);
static_assert(__builtin_offsetof(RawOutcome, ebp) == 36);

}  // namespace

// What the thunk keeps outside registers, so that a callee that breaks the
// convention cannot take the caller's state with it.
extern "C" {
uint32_t gaugeCallSavedEsp, gaugeCallSavedEbp;
uint32_t gaugeCallEax, gaugeCallEdx, gaugeCallEsp, gaugeCallEbx, gaugeCallEsi, gaugeCallEdi, gaugeCallEbp;
}

// Register values handed to the callee; it must give them back unchanged.
constexpr uint32_t kSentinelEbx = 0x1B1B1B1B;
constexpr uint32_t kSentinelEsi = 0x5E5E5E5E;
constexpr uint32_t kSentinelEdi = 0xD1D1D1D1;

// cdecl: (function, args, count, outcome, popDouble). The stack pointer and
// frame pointer are kept in memory across the call, the callee-saved
// registers are loaded with sentinels, and everything the callee returned
// or left behind is recorded before the caller's state is restored.
extern "C" void rawCheckedCall(const void* function, const uint32_t* args, uint32_t count,
                               RawOutcome* outcome, uint32_t popDouble);
asm(R"(
    .text
    .globl _rawCheckedCall
_rawCheckedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, _gaugeCallSavedEsp
    movl %ebp, _gaugeCallSavedEbp
    movl 12(%ebp), %edx
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  movl 8(%ebp), %eax
    movl $0x1B1B1B1B, %ebx
    movl $0x5E5E5E5E, %esi
    movl $0xD1D1D1D1, %edi
    call *%eax
    movl %eax, _gaugeCallEax
    movl %edx, _gaugeCallEdx
    movl %esp, _gaugeCallEsp
    movl %ebx, _gaugeCallEbx
    movl %esi, _gaugeCallEsi
    movl %edi, _gaugeCallEdi
    movl %ebp, _gaugeCallEbp
    movl _gaugeCallSavedEbp, %ebp
    movl _gaugeCallSavedEsp, %esp
    movl 20(%ebp), %edi
    movl _gaugeCallEax, %eax
    movl %eax, 0(%edi)
    movl _gaugeCallEdx, %eax
    movl %eax, 4(%edi)
    movl _gaugeCallEsp, %eax
    subl _gaugeCallSavedEsp, %eax
    movl %eax, 8(%edi)
    fnstsw %ax
    movw %ax, 12(%edi)
    cmpl $0, 24(%ebp)
    je 3f
    fstpl 16(%edi)
3:  movl _gaugeCallEbx, %eax
    movl %eax, 24(%edi)
    movl _gaugeCallEsi, %eax
    movl %eax, 28(%edi)
    movl _gaugeCallEdi, %eax
    movl %eax, 32(%edi)
    movl _gaugeCallEbp, %eax
    movl %eax, 36(%edi)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

CallOutcome callChecked(const void* function, std::initializer_list<uint32_t> args,
                        bool returnsDouble) {
    uint32_t words[8] = {};
    uint32_t count = 0;
    for (uint32_t a : args) {
        if (count < 8) words[count++] = a;
    }
    RawOutcome raw = {};
    rawCheckedCall(function, words, count, &raw, returnsDouble ? 1u : 0u);
    bool preserved = raw.ebx == kSentinelEbx && raw.esi == kSentinelEsi && raw.edi == kSentinelEdi &&
                     raw.ebp == gaugeCallSavedEbp;
    return {raw.eax, raw.edx, raw.stackDelta, raw.fpuStatus, raw.st0, preserved};
}
