// What a loaded module's image declares: exports, imports, its extent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "moduleimage.h"

struct ExportedName {
    std::string name;
    uint32_t ordinal;
    uint32_t rva;
    bool pointsIntoCode;  // the address lies in an executable section
};

struct ExportDirectory {
    bool present = false;
    std::string libraryName;  // the name the export directory gives the module
    uint32_t ordinalBase = 0;
    uint32_t addressCount = 0;
    std::vector<ExportedName> names;
};

ExportDirectory exportsOf(ModuleImage module);
std::vector<std::string> importedLibraries(ModuleImage module);
// "DLL!function" for every named import.
std::vector<std::string> importedFunctions(ModuleImage module);

bool imageContains(ModuleImage module, const void* address);
// Whether [address, address + bytes) lies inside the module's image.
bool imageHolds(ModuleImage module, const void* address, uint64_t bytes);
bool inExecutableSection(ModuleImage module, const void* address);
// The library entry point the loader calls, or null.
const void* entryPointOf(ModuleImage module);

// The address of the export with that ordinal, as the loader resolves it; null when there is none.
const void* exportByOrdinal(ModuleImage module, uint32_t ordinal);

#ifdef _WIN32
// Points the module's import slot for dll!function at `replacement`; returns
// the address the slot held, or null when the module does not import it.
void* patchImport(ModuleImage module, const char* dll, const char* function, void* replacement);
#endif

// A resource of the mapped image by numeric type and id, read from its
// resource tree as the loader's lookup reads it: English (US) first, else
// the first language there is; empty when there is none. `englishUs` (may be
// null) says which. The tree is trusted as the file check left it.
std::span<const uint8_t> resourceInImage(ModuleImage module, uint32_t type, uint32_t id, bool* englishUs = nullptr);
// The ids of every resource of `type` the image holds.
std::vector<uint32_t> resourceIdsInImage(ModuleImage module, uint32_t type);

// Whether every Windows installation carries the library ("KERNEL32.dll").
bool isSystemLibrary(const std::string& name);
