// What a call into module code came to, recorded alike by the host under
// Windows and the emulated one: plain records without Windows types, so that
// both builds share them and word a fault the same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Host variables by token, as the host supplies them; a token not given, and
// token 0, read 0.0.
using HostValues = std::map<uint32_t, double>;

// A fault in module code: which module, which of its functions, what
// happened and where.
struct ModuleFault {
    std::string module;   // "navdisc"
    std::string callee;   // "element 3 (needle) value_callback"
    std::string what;     // "crashed: access violation reading 0x00000010"
    std::string address;  // "navdisc.gau+0x1a2b"; empty when not known
};

// The fault without the module's name, for reports that are grouped by module.
inline std::string faultInModule(const ModuleFault& f) {
    std::string text = f.callee.empty() ? f.what : f.callee + " " + f.what;
    return f.address.empty() ? text : text + " at " + f.address;
}

// "navdisc element 3 (needle) value_callback crashed: ... at navdisc.gau+0x1a2b"
inline std::string faultText(const ModuleFault& f) { return f.module + " " + faultInModule(f); }

// What a call with 32-bit arguments pushed right to left did to the stack,
// the registers and the x87 stack: a callee that removes its own arguments
// leaves the stack where it found it.
struct CallOutcome {
    uint32_t eax = 0;
    uint32_t edx = 0;
    int32_t stackDelta = 0;   // 0 when the callee removed exactly its arguments
    uint16_t fpuStatus = 0;   // x87 status word right after the call
    double st0 = 0.0;         // the 64-bit result, when one was taken off the x87 stack
    bool preservedRegisters = true;  // ebx, esi, edi and ebp came back as they went in
    // The callee removed exactly its arguments and kept the caller's registers.
    bool balanced() const { return stackDelta == 0 && preservedRegisters; }
    // A function that returns a double leaves exactly one value on the x87 stack.
    bool leftOneFloat() const { return ((fpuStatus >> 11) & 7) == 7; }
};

// What a call that is not balanced() did wrong, in words.
inline std::string conventionFault(const CallOutcome& out) {
    std::string fault;
    if (out.stackDelta < 0) {
        fault = "left " + std::to_string(-out.stackDelta) + " bytes of its arguments on the stack";
    } else if (out.stackDelta > 0) {
        fault = "removed " + std::to_string(out.stackDelta) + " bytes more than its arguments from the stack";
    }
    if (!out.preservedRegisters) {
        fault += std::string(fault.empty() ? "" : " and ") + "did not preserve ebx, esi, edi and ebp";
    }
    return fault;
}

// A module's own calls of the four library-loading functions, counted from
// after its entry point's process attach.
struct LibraryCallCounts {
    int loadLibrary = 0;       // LoadLibraryA calls
    int loadedSound = 0;       // of which returned a handle
    int getModuleHandle = 0;   // GetModuleHandleA calls
    int getProcAddress = 0;    // GetProcAddress calls
    int freeLibrary = 0;       // FreeLibrary calls
    int total() const { return loadLibrary + getModuleHandle + getProcAddress + freeLibrary; }
    // References the module holds: successful loads minus releases.
    int referencesHeld() const { return loadedSound - freeLibrary; }
};
