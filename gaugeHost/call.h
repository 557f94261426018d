// Calls into a module with 32-bit arguments pushed right to left, the way the
// host does, and reports whether the callee kept the convention: a callee
// that removes its own arguments leaves the stack where it found it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "callrecords.h"

CallOutcome callChecked(const void* function, std::initializer_list<uint32_t> args,
                        bool returnsDouble);

template <class Fn>
const void* codeAddress(Fn function) {
#if defined(__i386__)
    return reinterpret_cast<const void*>(function);
#else
    return function;  // a record's code address, where the machine runs it
#endif
}

inline uint32_t word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
