// Counts a module's own calls of the four library-loading functions by
// pointing its import slots at counting wrappers that forward to the system.
#pragma once

#include <windows.h>

#include "callrecords.h"

LibraryCallCounts& libraryCalls();
void resetLibraryCalls();

// Redirects whichever of the four the module imports; returns how many it imports.
int countLibraryCallsOf(HMODULE module);
