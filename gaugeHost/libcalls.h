// Counts a module's own calls of the four library-loading functions: on
// Windows by pointing its import slots at counting wrappers that forward to
// the system, on the emulated host where the System answers them.
#pragma once

#include "callrecords.h"
#include "moduleimage.h"

LibraryCallCounts& libraryCalls();
void resetLibraryCalls();

// Redirects whichever of the four the module imports; returns how many it imports.
int countLibraryCallsOf(ModuleImage module);
