// Loads a gauge module the way the simulator does and walks its records.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "moduleimage.h"
#include "records.h"

struct GuardFault;

struct GaugeModule {
    ModuleImage handle = nullptr;
    std::string path;            // as given
    std::string name;            // file name without directory and ".gau"
    Linkage* linkage = nullptr;  // export "Linkage"
    struct ImportTable* importTable = nullptr;  // export "ImportTable"
    GaugeHeader* gauge = nullptr;
};

// Windows form of a path; Unix paths map to Wine's Z: drive. The emulated
// host keeps paths as they are.
std::string toWindowsPath(const std::string& path);

// "navdisc" for ".../navdisc.gau".
std::string fileStem(const std::string& path);

// The image base a module file asks for, read from its headers; 0 when they
// cannot be read. For a caller that takes that address before loading it.
uint32_t preferredImageBase(const std::string& path);

// The file check alone, as loading runs it first: for a process that
// hands the loading to another.
bool checkGaugeFile(const std::string& path, std::string* error);

// Whether a library Windows carries has the function (by `name`, or by
// `ordinal` when it is null): the check refuses an import it lacks.
bool systemLibraryHas(const char* library, const char* name, uint16_t ordinal);
// The file read whole and checked (checkGaugeFile), with its full path.
bool readCheckedModuleFile(const std::string& path, std::string* fullPath, std::vector<uint8_t>* bytes,
                           std::string* error);

// Loads by file name and finds both exports by name; `error` says what failed.
bool loadGaugeModule(const std::string& path, GaugeModule* module, std::string* error);
// The fault of the entry point at process detach, if it crashed; "" else.
std::string unloadGaugeModule(GaugeModule* module);
// For the loaders: keeps the two exports the host reads, as the loader's
// lookup found them, and the gauge they name; with either missing, unloads
// the module and says so.
bool takeGaugeExports(GaugeModule* module, struct Linkage* linkage, struct ImportTable* importTable, std::string* error);

// Takes an address range of the process, so that a module that prefers it
// must be loaded elsewhere; null when it cannot be taken.
void* reserveAddressRange(void* base, uint32_t size);
void releaseAddressRange(void* range);

// Whether a module of that file name ("navdisc.gau") is loaded in the process.
bool moduleLoaded(const std::string& file);
// "navdisc process attach crashed: ... at navdisc.gau+0x1a2b"
std::string entryPointFault(const std::string& phase, const GuardFault& fault);

// "1.0.0" from the fixed part of the module's version resource; a fourth
// part only when it is not 0. None when it has no version resource.
std::optional<std::string> fileVersionOf(const GaugeModule& module);

// Stores the host's table address, as the host does right after loading.
void installHostTable(GaugeModule& module, HostTable* table);

// The element chain from the root, following each element's first child.
// Stops after `limit` elements so that a looping chain cannot hang the caller.
std::vector<ElementHeader*> elementChain(const GaugeHeader* gauge, size_t limit = 64);

// One value callback of an element with the record field that holds it.
struct ElementCallback {
    const char* field;  // "value_callback", "x_callback", ...
    ValueCallback callback;
};
std::vector<ElementCallback> valueCallbacksOf(ElementHeader* element);

// The host variable records inside an element, with their field names.
struct ElementSource {
    const char* field;
    VarRecord* record;
};
std::vector<ElementSource> sourcesOf(ElementHeader* element);

// The most points of a scale table that are read: a longer one is a wild
// count, not a table.
inline constexpr uint32_t kMostScalePointsRead = 64;
// A needle's scale table as far as it can be believed: every point inside
// the module's image and at most kMostScalePointsRead of them; else empty.
std::span<const ScalePoint> scaleTableOf(ModuleImage module, const NeedleElement& needle);

// Mouse-area entries up to and including the first of kind 0 (at most `limit`).
std::vector<MouseArea*> mouseAreas(const GaugeHeader* gauge, size_t limit = 64);

const char* elementKindName(uint32_t kind);
