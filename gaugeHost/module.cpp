#include "module.h"

#include <filesystem>
#include <fstream>

#include "filecheck.h"
#include "guard.h"
#include "pe.h"

std::string toWindowsPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    if (!path.empty() && path[0] == '/') out = "Z:" + out;
    return out;
}

std::string fileStem(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Whether a library Windows carries has the function: the loader would bind
// a missing one to a stub that faults when called. Other libraries are the
// loader's to find or refuse.
static bool systemLibraryHas(const char* library, const char* name, uint16_t ordinal) {
    if (!isSystemLibrary(library)) return true;
    HMODULE handle = LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (handle == nullptr) return true;
    bool found = GetProcAddress(handle, name ? name : MAKEINTRESOURCEA(ordinal)) != nullptr;
    FreeLibrary(handle);
    return found;
}

// The system loader follows the file's headers unchecked and faults inside
// itself on bad ones, so the file is checked before it is handed over. The
// loader gets the same file by its full path: a bare name would send it
// searching the system folders.
static bool checkFileBeforeLoading(const std::string& path, std::string* fullPath, std::string* error) {
    constexpr uintmax_t kLargestModuleFile = 256u << 20;  // far above any gauge; the bytes are read whole
    std::error_code failed;
    std::string windowsPath = toWindowsPath(path);
    // The bench runs with the UTF-8 code page; the library's own narrow
    // conversion would not follow it.
    std::filesystem::path file =
        std::filesystem::absolute(std::filesystem::path(std::u8string(windowsPath.begin(), windowsPath.end())), failed);
    if (failed || !std::filesystem::exists(file, failed)) {
        *error = path + " does not exist";
        return false;
    }
    if (std::filesystem::is_directory(file, failed)) {
        *error = path + " is a folder, not a module file";
        return false;
    }
    uintmax_t size = std::filesystem::file_size(file, failed);
    if (failed || size > kLargestModuleFile) {
        *error = failed ? "cannot read " + path : path + " is too large to be a gauge module";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        *error = "cannot read " + path;
        return false;
    }
    FileCheck check = checkModuleFile(bytes, systemLibraryHas);
    if (!check.ok) *error = "cannot use " + path + ": " + check.reason;
    std::u8string full = file.u8string();
    *fullPath = std::string(full.begin(), full.end());
    return check.ok;
}

bool checkGaugeFile(const std::string& path, std::string* error) {
    std::string fullPath;
    return checkFileBeforeLoading(path, &fullPath, error);
}

bool loadGaugeModule(const std::string& path, GaugeModule* module, std::string* error) {
    *module = GaugeModule{};
    module->path = path;
    module->name = fileStem(path);
    std::string fullPath;
    if (!checkFileBeforeLoading(path, &fullPath, error)) return false;
    // The entry point runs inside the loader: timed, and a crash there,
    // which the loader swallows, named.
    GuardFault attach;
    DWORD loadError = 0;
    std::string phase = module->name + " process attach";
    bool attached = watched([&] {
        module->handle = LoadLibraryA(fullPath.c_str());
        loadError = GetLastError();
    }, phase.c_str(), &attach);
    if (!attached) {
        *error = phase + " " + attach.what + (attach.address.empty() ? "" : " at " + attach.address);
        if (module->handle != nullptr) unloadGaugeModule(module);
        return false;
    }
    if (module->handle == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(loadError) + ")";
        return false;
    }
    module->linkage = reinterpret_cast<Linkage*>(GetProcAddress(module->handle, "Linkage"));
    module->importTable =
        reinterpret_cast<ImportTable*>(GetProcAddress(module->handle, "ImportTable"));
    if (module->linkage == nullptr || module->importTable == nullptr) {
        *error = path + " does not export both Linkage and ImportTable";
        unloadGaugeModule(module);
        return false;
    }
    module->gauge = module->linkage->gauges[0];
    return true;
}

std::string unloadGaugeModule(GaugeModule* module) {
    std::string fault;
    if (module->handle != nullptr) {
        GuardFault detach;
        std::string phase = module->name + " process detach";
        if (!watched([&] { FreeLibrary(module->handle); }, phase.c_str(), &detach)) {
            fault = phase + " " + detach.what + (detach.address.empty() ? "" : " at " + detach.address);
        }
    }
    module->handle = nullptr;
    module->linkage = nullptr;
    module->importTable = nullptr;
    module->gauge = nullptr;
    return fault;
}

void installHostTable(GaugeModule& module, HostTable* table) {
    module.importTable->host_table = table;
}

std::vector<ElementHeader*> elementChain(const GaugeHeader* gauge, size_t limit) {
    std::vector<ElementHeader*> chain;
    ElementHeader* element = gauge->elements_list ? *gauge->elements_list : nullptr;
    while (element != nullptr && chain.size() < limit) {
        chain.push_back(element);
        element = element->next_list ? element->next_list[0] : nullptr;
    }
    return chain;
}

template <class Fn>
static ValueCallback generic(Fn fn) {
    return reinterpret_cast<ValueCallback>(fn);
}

std::vector<ElementCallback> valueCallbacksOf(ElementHeader* element) {
    switch (element->kind) {
    case kNeedle:
        return {{"value_callback", generic(reinterpret_cast<NeedleElement*>(element)->value_callback)}};
    case kString:
        return {{"value_callback", generic(reinterpret_cast<StringElement*>(element)->value_callback)}};
    case kSlider: {
        auto* e = reinterpret_cast<SliderElement*>(element);
        return {{"x_callback", generic(e->x_callback)}, {"y_callback", generic(e->y_callback)}};
    }
    case kIcon:
        return {{"value_callback", generic(reinterpret_cast<IconElement*>(element)->value_callback)}};
    case kMovingImage: {
        auto* e = reinterpret_cast<MovingImageElement*>(element);
        return {{"x_callback", generic(e->x_callback)}, {"y_callback", generic(e->y_callback)}};
    }
    case kSprite: {
        auto* e = reinterpret_cast<SpriteElement*>(element);
        return {{"x_callback", generic(e->x_callback)},
                {"y_callback", generic(e->y_callback)},
                {"angle_callback", generic(e->angle_callback)}};
    }
    default:
        return {};
    }
}

std::vector<ElementSource> sourcesOf(ElementHeader* element) {
    switch (element->kind) {
    case kNeedle:
        return {{"source", &reinterpret_cast<NeedleElement*>(element)->source}};
    case kString:
        return {{"source", &reinterpret_cast<StringElement*>(element)->source}};
    case kSlider: {
        auto* e = reinterpret_cast<SliderElement*>(element);
        return {{"x_source", &e->x_source}, {"y_source", &e->y_source}};
    }
    case kIcon:
        return {{"source", &reinterpret_cast<IconElement*>(element)->source}};
    case kMovingImage: {
        auto* e = reinterpret_cast<MovingImageElement*>(element);
        return {{"x_source", &e->x_source}, {"y_source", &e->y_source}};
    }
    case kSprite: {
        auto* e = reinterpret_cast<SpriteElement*>(element);
        return {{"x_source", &e->x_source}, {"y_source", &e->y_source},
                {"angle_source", &e->angle_source}};
    }
    default:
        return {};
    }
}

std::vector<MouseArea*> mouseAreas(const GaugeHeader* gauge, size_t limit) {
    std::vector<MouseArea*> areas;
    for (MouseArea* area = gauge->mouse_areas; area != nullptr && areas.size() < limit; ++area) {
        areas.push_back(area);
        if (area->kind == kMouseEnd) break;
    }
    return areas;
}

const char* elementKindName(uint32_t kind) {
    static const char* const names[] = {"static image", "needle", "string", "slider",
                                        "icon", "moving image", "sprite"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "unknown";
}

std::span<const ScalePoint> scaleTableOf(HMODULE module, const NeedleElement& n) {
    if (n.scale_table == nullptr || n.scale_count == 0 || n.scale_count > kMostScalePointsRead) return {};
    const auto* first = reinterpret_cast<const char*>(n.scale_table);
    const char* last = first + size_t{n.scale_count} * sizeof(ScalePoint) - 1;
    if (last < first || !imageContains(module, first) || !imageContains(module, last)) return {};
    return {n.scale_table, n.scale_count};
}
