// Counts a module's own calls of the four library-loading functions by
// pointing its import slots at counting wrappers that forward to the system.
#pragma once

#include <windows.h>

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

LibraryCallCounts& libraryCalls();
void resetLibraryCalls();

// Redirects whichever of the four the module imports; returns how many it imports.
int countLibraryCallsOf(HMODULE module);
