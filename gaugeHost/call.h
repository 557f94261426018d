// Calls into a module with 32-bit arguments pushed right to left, the way the
// host does, and reports whether the callee kept the convention: a callee
// that removes its own arguments leaves the stack where it found it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct CallOutcome {
    uint32_t eax;
    uint32_t edx;
    int32_t stackDelta;   // 0 when the callee removed exactly its arguments
    uint16_t fpuStatus;   // x87 status word right after the call
    double st0;           // the 64-bit result, when one was taken off the x87 stack
    bool preservedRegisters;  // ebx, esi, edi and ebp came back as they went in
    // The callee removed exactly its arguments and kept the caller's registers.
    bool balanced() const { return stackDelta == 0 && preservedRegisters; }
    // A function that returns a double leaves exactly one value on the x87 stack.
    bool leftOneFloat() const { return ((fpuStatus >> 11) & 7) == 7; }
};

// What a call that is not balanced() did wrong, in words.
std::string conventionFault(const CallOutcome& outcome);

CallOutcome callChecked(const void* function, std::initializer_list<uint32_t> args,
                        bool returnsDouble);

template <class Fn>
const void* codeAddress(Fn function) {
    return reinterpret_cast<const void*>(function);
}

inline uint32_t word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
