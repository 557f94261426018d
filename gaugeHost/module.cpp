/*
 * Prepares a module file for loading and reads the records of a loaded module through its own
 * pointers. readCheckedModuleFile runs before the load and hands on the bytes and full path;
 * takeGaugeExports runs after it and sets the pointers that installHostTable and the record walks
 * start from. The walks stop at a limit, and the per-kind functions trust an element's kind to
 * choose the record type they cast to. What they return mostly points into the module's memory, so
 * it must not be used after unloading.
 */
#include "module.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "filecheck.h"
#include "guard.h"
#include "pe.h"
#include "peformat.h"

std::string toWindowsPath(const std::string& path) {
#ifdef _WIN32
    std::string out = path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    // Tests the original path, because the slashes in the copy are already turned: "/opt/a.gau"
    // becomes "Z:\opt\a.gau", while a relative path gets no drive.
    if (!path.empty() && path[0] == '/') out = "Z:" + out;
    return out;
#else
    return path;  // the emulated host opens files by their own paths
#endif
}

// The folder is cut off first so that a dot in its name is not taken for the extension. Only the
// last dot counts: "x.y/a.b.gau" gives "a.b".
std::string fileStem(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

uint32_t preferredImageBase(const std::string& path) {
    constexpr size_t kHeaderBytes = 4096;  // the headers' page
    std::ifstream in(toWindowsPath(path), std::ios::binary);
    std::vector<char> head(kHeaderBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the page makes the read fail but still delivers its bytes, so the count
    // decides what is usable, not the stream state.
    size_t got = static_cast<size_t>(in.gcount());
    IMAGE_DOS_HEADER dos;
    if (got < sizeof dos) return 0;
    std::memcpy(&dos, head.data(), sizeof dos);
    // A negative offset would turn into a huge size_t in the cast, and the sum below could wrap
    // past the bounds test.
    if (dos.e_lfanew < 0) return 0;
    // The optional header lies 24 bytes into the NT headers and ImageBase 28 bytes into that, so
    // an e_lfanew of 128 puts the field at byte 180.
    size_t at = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase);
    uint32_t base = 0;
    if (at + sizeof base > got) return 0;
    std::memcpy(&base, head.data() + at, sizeof base);
    return base;
}

// The system loader follows the file's headers unchecked and faults inside
// itself on bad ones, so the file is checked before it is handed over. The
// loader gets the same file by its full path: a bare name would send it
// searching the system folders.
bool readCheckedModuleFile(const std::string& path, std::string* fullPath, std::vector<uint8_t>* read, std::string* error) {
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
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (failed || size > kLargestModuleFile) {
        *error = failed ? "cannot read " + path : path + " is too large to be a gauge module";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Fails too when the file did not open or has become shorter than the size just taken. An
    // empty file passes here and is left to checkModuleFile.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        *error = "cannot read " + path;
        return false;
    }
    FileCheck check = checkModuleFile(bytes, systemLibraryHas);
    // A refused file still fills fullPath and read below, so a caller must go by the return value,
    // not by whether they are set.
    if (!check.ok) *error = "cannot use " + path + ": " + check.reason;
    std::u8string full = file.u8string();
    *fullPath = std::string(full.begin(), full.end());
    *read = std::move(bytes);
    return check.ok;
}

bool checkGaugeFile(const std::string& path, std::string* error) {
    std::string fullPath;
    std::vector<uint8_t> bytes;
    return readCheckedModuleFile(path, &fullPath, &bytes, error);
}

std::string entryPointFault(const std::string& phase, const GuardFault& fault) {
    return phase + " " + fault.what + (fault.address.empty() ? "" : " at " + fault.address);
}

// Needs a module that takeGaugeExports accepted: importTable is followed without a null test.
void installHostTable(GaugeModule& module, HostTable* table) {
    module.importTable->host_table = table;
}

// Only the first entry of each child list is followed, so siblings are not visited. In a loop of
// two elements both repeat until the limit is reached.
std::vector<ElementHeader*> elementChain(const GaugeHeader* gauge, size_t limit) {
    std::vector<ElementHeader*> chain;
    ElementHeader* element = gauge->elements_list ? *gauge->elements_list : nullptr;
    while (element != nullptr && chain.size() < limit) {
        chain.push_back(element);
        element = element->next_list ? element->next_list[0] : nullptr;
    }
    return chain;
}

// Gives callbacks of different signatures one type to be listed under. Only the address is kept,
// so a caller must use the kind and field to know the real signature.
template <class Fn>
static ValueCallback generic(Fn fn) {
#if defined(__i386__)
    return reinterpret_cast<ValueCallback>(fn);
#else
    return ValueCallback(fn.address);
#endif
}

// A callback the record leaves null is listed all the same, so test it before calling. Kinds
// without callbacks give an empty list.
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

// Lists fields in the same order as valueCallbacksOf, so equal indexes belong to the same axis.
// The pointers lead to the element's own records: writing through one changes what the module
// reads.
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

// The entries lie side by side as an array, ended by one of kind kMouseEnd that is included in the
// result. The limit stops the walk when that entry is absent.
std::vector<MouseArea*> mouseAreas(const GaugeHeader* gauge, size_t limit) {
    std::vector<MouseArea*> areas;
    for (MouseArea* area = gauge->mouse_areas; area != nullptr && areas.size() < limit; ++area) {
        areas.push_back(area);
        if (area->kind == kMouseEnd) break;
    }
    return areas;
}

// The kind is the index, so the names must stay in the order of the kind numbers: 6 is "sprite", 7
// and above "unknown".
const char* elementKindName(uint32_t kind) {
    static const char* const names[] = {"static image", "needle", "string", "slider",
                                        "icon", "moving image", "sprite"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "unknown";
}

std::span<const ScalePoint> scaleTableOf(ModuleImage module, const NeedleElement& n) {
    if (n.scale_table == nullptr || n.scale_count == 0 || n.scale_count > kMostScalePointsRead) return {};
    const ScalePoint* table = n.scale_table;
    const auto* first = reinterpret_cast<const char*>(table);
    // Address of the table's last byte, not one past it, so a table ending exactly at the image's
    // end is accepted. The count was capped above, which keeps the product small; a sum that still
    // wraps shows up as last below first.
    const char* last = first + size_t{n.scale_count} * sizeof(ScalePoint) - 1;
    if (last < first || !imageContains(module, first) || !imageContains(module, last)) return {};
    return {table, n.scale_count};
}

bool takeGaugeExports(GaugeModule* module, struct Linkage* linkage, struct ImportTable* importTable, std::string* error) {
    module->linkage = linkage;
    module->importTable = importTable;
    if (linkage == nullptr || importTable == nullptr) {
        *error = module->path + " does not export both Linkage and ImportTable";
        // The message is written first, and any detach fault the unload returns is dropped, so the
        // caller learns of the missing export.
        unloadGaugeModule(module);
        return false;
    }
    module->gauge = linkage->gauges[0];
    return true;
}
