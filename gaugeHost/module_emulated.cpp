#include <algorithm>

#include "guard.h"
#include "module.h"
#include "pe.h"
#include "emuprocess.h"

// Loading by the emulated machine's System: the image mapped at its
// preferred base or the next free one, its entry point run in the machine,
// every failure worded as the Windows loader's is.

namespace {

// What LoadLibrary reports when a library's entry point refuses to load.
constexpr int kErrorDllInitFailed = 1114;

std::string fileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t baseOf(ModuleImage handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

template <class T>
T* exportNamed(ModuleImage handle, const char* name) {
    for (const ExportedName& e : exportsOf(handle).names) {
        if (e.name == name && e.rva != 0) return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(handle) + e.rva);
    }
    return nullptr;
}

// "crashed: ... at navdisc.gau+0x1a2b" from the System, as the guard's two parts.
GuardFault splitFault(const std::string& text) {
    size_t at = text.rfind(" at ");
    if (at == std::string::npos) return {text, ""};
    return {text.substr(0, at), text.substr(at + 4)};
}

// Runs the loader's call of an entry point as the watchdog's named call; an
// entry point that spends its budget ends the process as a hang, as the
// watchdog ends one that never returns on Windows.
template <class Body>
void watchedEntry(const std::string& phase, Body&& body) {
    GuardFault unused;
    watched([&] {
        body();
        if (emu::process()->system.entryHung()) endHungCall();
    }, phase.c_str(), &unused);
}

}  // namespace

// The emulated System offers only the four functions of the sound binding
// and refuses the rest when it maps the image; the file check leaves
// system libraries to it.
bool systemLibraryHas(const char*, const char*, uint16_t) { return true; }

bool loadGaugeModule(const std::string& path, GaugeModule* module, std::string* error) {
    *module = GaugeModule{};
    module->path = path;
    module->name = fileStem(path);
    std::string fullPath;
    std::vector<uint8_t> bytes;
    if (!readCheckedModuleFile(path, &fullPath, &bytes, error)) return false;
    emu::Process* p = emu::process();
    if (p == nullptr) return *error = "cannot load " + path + " (the emulated machine cannot start)", false;
    auto image = std::make_unique<emu::Image>();
    std::string why, phase = module->name + " process attach";
    bool loaded = false;
    watchedEntry(phase, [&] { loaded = p->system.load(bytes, fileNameOf(fullPath), 0, image.get(), &why); });
    if (!loaded) {
        const std::string entry = "its entry point ";
        if (why.rfind(entry + "refused", 0) == 0) {
            *error = "cannot load " + path + " (error " + std::to_string(kErrorDllInitFailed) + ")";
        } else if (why.rfind(entry, 0) == 0) {
            *error = entryPointFault(module->name + " process attach", splitFault(why.substr(entry.size())));
        } else {
            *error = "cannot use " + path + ": " + why;
        }
        return false;
    }
    module->handle = reinterpret_cast<ModuleImage>(static_cast<uintptr_t>(image->base));
    p->images.push_back(std::move(image));
    return takeGaugeExports(module, exportNamed<Linkage>(module->handle, "Linkage"),
                            exportNamed<ImportTable>(module->handle, "ImportTable"), error);
}

std::string unloadGaugeModule(GaugeModule* module) {
    std::string fault;
    emu::Process* p = emu::process();
    if (module->handle != nullptr && p != nullptr) {
        auto found = std::find_if(p->images.begin(), p->images.end(),
                                  [&](const auto& image) { return image->base == baseOf(module->handle); });
        if (found != p->images.end()) {
            std::string detach;
            watchedEntry(module->name + " process detach", [&] { p->system.unload(found->get(), &detach); });
            if (!detach.empty()) fault = entryPointFault(module->name + " process detach", splitFault(detach));
            p->images.erase(found);
        }
    }
    module->handle = nullptr;
    module->linkage = nullptr;
    module->importTable = nullptr;
    module->gauge = nullptr;
    return fault;
}

bool moduleLoaded(const std::string& file) {
    emu::Process* p = emu::process();
    return p != nullptr && p->system.moduleLoaded(file);
}

void* reserveAddressRange(void* base, uint32_t size) {
    emu::Process* p = emu::process();
    // Reserved and not accessible, as the Windows host reserves it: a read
    // through a pointer into it faults.
    if (p == nullptr || !p->machine.map(baseOf(static_cast<ModuleImage>(base)), size, 0, "taken")) return nullptr;
    return base;
}

void releaseAddressRange(void* range) {
    if (emu::Process* p = emu::process()) p->machine.unmap(baseOf(static_cast<ModuleImage>(range)));
}

namespace {

constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionId = 1;
constexpr size_t kVersionNodeHeader = 6;  // length, value length, type; then the key
constexpr size_t kFixedFileInfoBytes = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xfeef04bd;

uint32_t wordAt(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t halfAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The root node of the version resource as the system's reader takes it:
// its key, then its value, the fixed part, on the next 4-byte boundary.
std::optional<std::string> fileVersionOf(const GaugeModule& module) {
    std::span<const uint8_t> info = resourceInImage(module.handle, kVersionType, kVersionId);
    if (info.size() < kVersionNodeHeader || halfAt(info.data() + 2) < kFixedFileInfoBytes) return std::nullopt;
    size_t key = kVersionNodeHeader;
    while (key + 2 <= info.size() && halfAt(info.data() + key) != 0) key += 2;
    size_t fixed = (key + 2 + 3) & ~size_t{3};
    if (fixed + kFixedFileInfoBytes > info.size() || wordAt(info.data() + fixed) != kFixedFileInfoSignature) {
        return std::nullopt;
    }
    uint32_t ms = wordAt(info.data() + fixed + 8), ls = wordAt(info.data() + fixed + 12);
    std::string text = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xffff) + "." + std::to_string(ls >> 16);
    if ((ls & 0xffff) != 0) text += "." + std::to_string(ls & 0xffff);
    return text;
}
