/*
 * Four wrappers each raise a counter and pass the call on with its arguments and result unchanged.
 * countLibraryCallsOf puts their addresses in one module's import slots, so only calls made
 * through those slots are counted. The counters are one static set shared by all patched modules,
 * and a reset clears them for all.
 */
#include "libcalls.h"

#include "pe.h"

namespace {

LibraryCallCounts counts;

HMODULE WINAPI countedLoadLibraryA(LPCSTR name) {
    ++counts.loadLibrary;
    HMODULE handle = LoadLibraryA(name);
    // Three loads of which one returns null leave loadLibrary at 3 and loadedSound at 2.
    if (handle != nullptr) ++counts.loadedSound;
    return handle;
}

HMODULE WINAPI countedGetModuleHandleA(LPCSTR name) {
    ++counts.getModuleHandle;
    return GetModuleHandleA(name);
}

FARPROC WINAPI countedGetProcAddress(HMODULE module, LPCSTR name) {
    ++counts.getProcAddress;
    return GetProcAddress(module, name);
}

BOOL WINAPI countedFreeLibrary(HMODULE module) {
    ++counts.freeLibrary;
    return FreeLibrary(module);
}

}  // namespace

LibraryCallCounts& libraryCalls() { return counts; }
void resetLibraryCalls() { counts = {}; }

int countLibraryCallsOf(ModuleImage module) {
    // Each comparison with null adds 1 or 0.
    int patched = 0;
    patched += patchImport(module, "KERNEL32.dll", "LoadLibraryA",
                           reinterpret_cast<void*>(&countedLoadLibraryA)) != nullptr;
    patched += patchImport(module, "KERNEL32.dll", "GetModuleHandleA",
                           reinterpret_cast<void*>(&countedGetModuleHandleA)) != nullptr;
    patched += patchImport(module, "KERNEL32.dll", "GetProcAddress",
                           reinterpret_cast<void*>(&countedGetProcAddress)) != nullptr;
    patched += patchImport(module, "KERNEL32.dll", "FreeLibrary",
                           reinterpret_cast<void*>(&countedFreeLibrary)) != nullptr;
    return patched;
}
