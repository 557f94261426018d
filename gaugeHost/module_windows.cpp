/*
 * Loads and unloads gauge libraries through the Windows loader and answers questions about them.
 * Loading has the file checked first, then maps it by the full path that check gave back, and last
 * passes the Linkage and ImportTable exports to takeGaugeExports. Library entry points run inside
 * LoadLibraryA and FreeLibrary, so both calls go through watched, and a fault there becomes error
 * text. GaugeModule carries the state between calls: unloading tests its handle and then clears
 * it.
 */
#include <windows.h>

#include "guard.h"
#include "module.h"
#include "pe.h"

// Loading by the system loader.

// Whether a library Windows carries has the function: the loader would bind
// a missing one to a stub that faults when called. Other libraries are the
// loader's to find or refuse.
bool systemLibraryHas(const char* library, const char* name, uint16_t ordinal) {
    if (!isSystemLibrary(library)) return true;
    HMODULE handle = LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A library that cannot be opened counts as having the function, because false is kept for a
    // library that was searched without a match.
    if (handle == nullptr) return true;
    // A null name selects the lookup by ordinal, which GetProcAddress takes as a number in place
    // of the name pointer.
    bool found = GetProcAddress(handle, name ? name : MAKEINTRESOURCEA(ordinal)) != nullptr;
    FreeLibrary(handle);
    return found;
}

bool loadGaugeModule(const std::string& path, GaugeModule* module, std::string* error) {
    *module = GaugeModule{};
    module->path = path;
    module->name = fileStem(path);
    std::string fullPath;
    std::vector<uint8_t> bytes;
    if (!readCheckedModuleFile(path, &fullPath, &bytes, error)) return false;
    // The entry point runs inside the loader: timed, and a crash there,
    // which the loader swallows, named.
    GuardFault attach;
    DWORD loadError = 0;
    std::string phase = module->name + " process attach";
    bool attached = watched([&] {
        module->handle = LoadLibraryA(fullPath.c_str());
        // Read directly after the load, inside the watched call, because a later API call may
        // replace the thread's last error.
        loadError = GetLastError();
    }, phase.c_str(), &attach);
    if (!attached) {
        *error = entryPointFault(phase, attach);
        // The handle can be set although the call was reported as failed. The fault text of this
        // unload is dropped, so the caller sees the attach fault.
        if (module->handle != nullptr) unloadGaugeModule(module);
        return false;
    }
    if (module->handle == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(loadError) + ")";
        return false;
    }
    return takeGaugeExports(module, reinterpret_cast<Linkage*>(GetProcAddress(module->handle, "Linkage")),
                            reinterpret_cast<ImportTable*>(GetProcAddress(module->handle, "ImportTable")), error);
}

std::string unloadGaugeModule(GaugeModule* module) {
    std::string fault;
    if (module->handle != nullptr) {
        GuardFault detach;
        std::string phase = module->name + " process detach";
        if (!watched([&] { FreeLibrary(module->handle); }, phase.c_str(), &detach)) {
            fault = entryPointFault(phase, detach);
        }
    }
    // Cleared even when the detach faulted, so a second call skips FreeLibrary and returns an
    // empty string.
    module->handle = nullptr;
    module->linkage = nullptr;
    module->importTable = nullptr;
    module->gauge = nullptr;
    return fault;
}

bool moduleLoaded(const std::string& file) { return GetModuleHandleA(file.c_str()) != nullptr; }

// Reserves addresses without committing memory. With a base given, the result is null if that
// range is already taken.
void* reserveAddressRange(void* base, uint32_t size) { return VirtualAlloc(base, size, MEM_RESERVE, PAGE_NOACCESS); }
// MEM_RELEASE requires a size of 0 and frees the whole reservation, so the range must be the
// address the reservation returned.
void releaseAddressRange(void* range) { VirtualFree(range, 0, MEM_RELEASE); }

// The system's version reader, on the module's file.
std::optional<std::string> fileVersionOf(const GaugeModule& module) {
    std::string file = toWindowsPath(module.path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(file.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
        return std::nullopt;
    }
    std::string text = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(HIWORD(fixed->dwFileVersionLS));
    if (LOWORD(fixed->dwFileVersionLS) != 0) text += "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    return text;
}
