// A loaded module as the host layer names it: the base address of its
// image, which the Windows loader hands out as the module's handle. On the
// emulated host it is the base in the machine's memory, which the host maps
// at the same address, so both read the image through it alike.
#pragma once

#ifdef _WIN32
#include <windows.h>
using ModuleImage = HMODULE;
#else
struct ModuleImageBase;
using ModuleImage = ModuleImageBase*;
#endif
