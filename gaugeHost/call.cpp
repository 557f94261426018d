#include "call.h"

#include <cstring>

namespace {

struct RawOutcome {
    uint32_t eax;       // +0
    uint32_t edx;       // +4
    int32_t stackDelta; // +8
    uint16_t fpuStatus; // +12
    uint16_t pad;
    double st0;         // +16
};
static_assert(__builtin_offsetof(RawOutcome, st0) == 16);

}  // namespace

// cdecl: (function, args, count, outcome, popDouble). The stack pointer is
// kept in ebx (callee-saved) across the call, compared afterwards and then
// restored, so a callee with the wrong convention is reported, not fatal.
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
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl %ebx, %esp
    movl 20(%ebp), %edi
    movl %eax, 0(%edi)
    movl %edx, 4(%edi)
    movl %ecx, 8(%edi)
    fnstsw %ax
    movw %ax, 12(%edi)
    cmpl $0, 24(%ebp)
    je 3f
    fstpl 16(%edi)
3:  popl %edi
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
    return {raw.eax, raw.edx, raw.stackDelta, raw.fpuStatus, raw.st0};
}
