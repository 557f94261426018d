/*
 * Reads the headers, exports, imports and resources of a 32-bit module image that is already
 * mapped, and on Windows can redirect an import slot. Most records refer to each other by rva, an
 * offset from the image base, and at and rvaOf convert between rvas and pointers. The import
 * queries share the walk in forEachImport, while the resource queries descend a tree whose
 * directory offsets count from the start of the tree. The walks follow the counts and terminators
 * in the image itself, so it has to be well formed and stay mapped during a call.
 */
#include "pe.h"

#include <cctype>
#include <cstring>
#include <set>

#include "peformat.h"

namespace {

const IMAGE_NT_HEADERS32* ntHeaders(ModuleImage module) {
    auto base = reinterpret_cast<const uint8_t*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is a file offset, but it holds in memory too, because the headers are mapped
    // unchanged at the image base.
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

template <class T>
T* at(ModuleImage module, uint32_t rva) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& directory(ModuleImage module, int index) {
    return ntHeaders(module)->OptionalHeader.DataDirectory[index];
}

uint32_t rvaOf(ModuleImage module, const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(address) -
                                 reinterpret_cast<const uint8_t*>(module));
}

// Calls visit once per imported library with a null slot and an empty name, then once for each
// function imported by name, with the slot that holds its address. Callers tell the two kinds of
// visit apart by the null slot.
template <class Visit>
void forEachImport(ModuleImage module, Visit visit) {
    const IMAGE_DATA_DIRECTORY& dir = directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir.VirtualAddress == 0) return;
    // The list ends at a descriptor whose Name is 0; the directory's Size is not consulted.
    for (auto* desc = at<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name != 0;
         ++desc) {
        const char* dll = at<const char>(module, desc->Name);
        // After loading, the FirstThunk slots hold function addresses, so the names are read from
        // the parallel OriginalFirstThunk table when the descriptor has one.
        uint32_t lookupRva = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
        auto* lookup = at<IMAGE_THUNK_DATA32>(module, lookupRva);
        auto* slots = at<IMAGE_THUNK_DATA32>(module, desc->FirstThunk);
        visit(dll, static_cast<IMAGE_THUNK_DATA32*>(nullptr), "");
        // Both pointers advance together, also when an import by ordinal is skipped, so a slot
        // stays paired with its own name.
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slots) {
            if (lookup->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            auto* byName = at<IMAGE_IMPORT_BY_NAME>(module, lookup->u1.AddressOfData);
            visit(dll, slots, reinterpret_cast<const char*>(byName->Name));
        }
    }
}

}  // namespace

// Without an export directory the result keeps its defaults, with present false. An export that
// has an ordinal but no name is counted in addressCount and does not appear in names.
ExportDirectory exportsOf(ModuleImage module) {
    ExportDirectory result;
    const IMAGE_DATA_DIRECTORY& dir = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return result;
    auto* exports = at<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    result.present = true;
    result.libraryName = at<const char>(module, exports->Name);
    result.ordinalBase = exports->Base;
    result.addressCount = exports->NumberOfFunctions;
    auto* functions = at<uint32_t>(module, exports->AddressOfFunctions);
    auto* names = at<uint32_t>(module, exports->AddressOfNames);
    auto* ordinals = at<uint16_t>(module, exports->AddressOfNameOrdinals);
    for (uint32_t i = 0; i < exports->NumberOfNames; ++i) {
        // The ordinals table holds indexes into functions, not public ordinals. With Base 5 and
        // ordinals[i] 2, the address is functions[2] and the public ordinal is 7.
        uint32_t rva = functions[ordinals[i]];
        result.names.push_back({at<const char>(module, names[i]), exports->Base + ordinals[i], rva,
                                inExecutableSection(module, at<const void>(module, rva))});
    }
    return result;
}

// Keeps the null-slot visits, so a library imported purely by ordinal is listed too, and one with
// two descriptors appears twice.
std::vector<std::string> importedLibraries(ModuleImage module) {
    std::vector<std::string> dlls;
    forEachImport(module, [&](const char* dll, IMAGE_THUNK_DATA32* slot, const char*) {
        if (slot == nullptr) dlls.push_back(dll);
    });
    return dlls;
}

std::vector<std::string> importedFunctions(ModuleImage module) {
    std::vector<std::string> functions;
    forEachImport(module, [&](const char* dll, IMAGE_THUNK_DATA32* slot, const char* name) {
        if (slot != nullptr) functions.push_back(std::string(dll) + "!" + name);
    });
    return functions;
}

// One comparison covers both ends of the image, because an address just below the base wraps to a
// large number: base 0x10000000 and address 0x0FFFFFFF give 0xFFFFFFFF.
bool imageContains(ModuleImage module, const void* address) {
    return rvaOf(module, address) < ntHeaders(module)->OptionalHeader.SizeOfImage;
}

bool imageHolds(ModuleImage module, const void* address, uint64_t bytes) {
    auto at = reinterpret_cast<uintptr_t>(address), base = reinterpret_cast<uintptr_t>(module);
    // The base is compared first so that the subtraction cannot go below zero, and the sum is made
    // in 64 bits so that it does not wrap at 32. In an image of 0x5000 bytes, 16 bytes at offset
    // 0x4FF0 fit and 17 do not.
    return at >= base && uint64_t{at - base} + bytes <= ntHeaders(module)->OptionalHeader.SizeOfImage;
}

// Finds the section that covers the address and tests its execute flag. An address outside the
// sections, such as one in the headers, gives false.
bool inExecutableSection(ModuleImage module, const void* address) {
    const IMAGE_NT_HEADERS32* nt = ntHeaders(module);
    uint32_t rva = rvaOf(module, address);
    // The section table starts where the optional header ends, and the file header states that
    // length; the size of the struct is not assumed.
    auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    for (uint16_t i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // A VirtualSize of 0 would make the section empty, so the raw size stands in for it.
        uint32_t size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
            return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
        }
    }
    return false;
}

const void* entryPointOf(ModuleImage module) {
    uint32_t rva = ntHeaders(module)->OptionalHeader.AddressOfEntryPoint;
    // An rva of 0 means there is no entry point; converting it would give the image base instead
    // of null.
    return rva ? at<const void>(module, rva) : nullptr;
}

const void* exportByOrdinal(ModuleImage module, uint32_t ordinal) {
#ifdef _WIN32
    return reinterpret_cast<const void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
#else
    const IMAGE_DATA_DIRECTORY& dir = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return nullptr;
    auto* exports = at<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    uint32_t index = ordinal - exports->Base;
    // The subtraction above wraps for an ordinal below Base, so that case is refused before the
    // index is used. With Base 5, ordinal 7 reads entry 2 and ordinal 4 is refused.
    if (ordinal < exports->Base || index >= exports->NumberOfFunctions) return nullptr;
    uint32_t rva = at<uint32_t>(module, exports->AddressOfFunctions)[index];
    // A zero entry marks an ordinal the table leaves unused, and it must not turn into the image
    // base.
    return rva == 0 ? nullptr : at<const void>(module, rva);
#endif
}

#ifdef _WIN32
// Walks the named imports and replaces every slot that matches. If several match, the address
// returned is the one the last of them held.
void* patchImport(ModuleImage module, const char* dll, const char* function, void* replacement) {
    void* original = nullptr;
    forEachImport(module, [&](const char* name, IMAGE_THUNK_DATA32* slot, const char* fn) {
        // The library name is compared without regard to case, the function name exactly, as
        // Windows treats them.
        if (slot == nullptr || _stricmp(name, dll) != 0 || std::strcmp(fn, function) != 0) return;
        DWORD oldProtect = 0;
        // The page with the slot may be read-only once the module is loaded, so it is made
        // writable for the store alone.
        VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &oldProtect);
        original = reinterpret_cast<void*>(slot->u1.Function);
        slot->u1.Function = reinterpret_cast<DWORD>(replacement);
        // Puts the former protection back. VirtualProtect needs somewhere to write the protection
        // it replaces, so oldProtect serves for both.
        VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), oldProtect, &oldProtect);
    });
    return original;
}
#endif

bool isSystemLibrary(const std::string& name) {
    static const std::set<std::string> kSystemLibraries = {
        "kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll", "msvcrt.dll",
        "ntdll.dll",    "winmm.dll",  "ole32.dll",    "oleaut32.dll", "shell32.dll",
        "shlwapi.dll",  "comctl32.dll", "comdlg32.dll", "version.dll", "ws2_32.dll",
    };
    // The set holds lower-case names with their extension, so "KERNEL32.dll" matches after
    // folding, while "kernel32" or a name with a directory does not.
    std::string lower = name;
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return kSystemLibraries.count(lower) > 0;
}

namespace {

constexpr uint32_t kEnglishUs = 1033;
using ResourceEntry = IMAGE_RESOURCE_DIRECTORY_ENTRY;

// The entries of the directory at `offset` in the resource tree.
const ResourceEntry* resourceEntries(const uint8_t* tree, uint32_t offset, uint32_t* count) {
    auto* dir = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(tree + offset);
    *count = uint32_t{dir->NumberOfNamedEntries} + dir->NumberOfIdEntries;
    // The entries follow the directory record directly, those with string names before those with
    // ids, and the count covers both groups.
    return reinterpret_cast<const ResourceEntry*>(dir + 1);
}

bool isSubdirectory(const ResourceEntry& e) { return (e.OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) != 0; }
bool hasNumericId(const ResourceEntry& e) { return (e.Name & IMAGE_RESOURCE_NAME_IS_STRING) == 0; }
// A numeric entry's id is the low word of its name, as the system's lookup
// compares it; the high word, meant to be 0, is not looked at.
uint32_t idOf(const ResourceEntry& e) { return e.Name & 0xFFFF; }

// The subdirectory of the entry with numeric id `id`, or 0.
uint32_t resourceSubdirectory(const uint8_t* tree, uint32_t offset, uint32_t id) {
    uint32_t count = 0;
    const ResourceEntry* entries = resourceEntries(tree, offset, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (hasNumericId(entries[i]) && idOf(entries[i]) == id && isSubdirectory(entries[i])) {
            // The top bit is the flag and the rest is the offset from the start of the tree:
            // 0x80000120 gives 0x120.
            return entries[i].OffsetToData & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY;
        }
    }
    // 0 can stand for no match because offset 0 is the root directory itself.
    return 0;
}

const uint8_t* resourceTree(ModuleImage module) {
    const IMAGE_DATA_DIRECTORY& dir = directory(module, IMAGE_DIRECTORY_ENTRY_RESOURCE);
    return dir.VirtualAddress == 0 ? nullptr : at<const uint8_t>(module, dir.VirtualAddress);
}

}  // namespace

std::span<const uint8_t> resourceInImage(ModuleImage module, uint32_t type, uint32_t id, bool* englishUs) {
    if (englishUs != nullptr) *englishUs = false;
    const uint8_t* tree = resourceTree(module);
    // The tree has three levels: type, id, language. A failed step must stop the descent, since
    // passing its 0 on as an offset would search the root again.
    uint32_t ofType = tree == nullptr ? 0 : resourceSubdirectory(tree, 0, type);
    uint32_t named = ofType == 0 ? 0 : resourceSubdirectory(tree, ofType, id);
    if (named == 0) return {};
    uint32_t count = 0;
    const ResourceEntry* languages = resourceEntries(tree, named, &count);
    const ResourceEntry* chosen = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (isSubdirectory(languages[i])) continue;
        if (hasNumericId(languages[i]) && idOf(languages[i]) == kEnglishUs) {
            chosen = &languages[i];
            if (englishUs != nullptr) *englishUs = true;
            break;
        }
        // Remembers the first language that leads to data, while the search goes on for English
        // (US), which replaces it and ends the loop.
        if (chosen == nullptr) chosen = &languages[i];
    }
    if (chosen == nullptr) return {};
    auto* data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(tree + chosen->OffsetToData);
    // The data entry was found by an offset within the tree, but its own OffsetToData counts from
    // the image base, hence the change to at.
    return {at<const uint8_t>(module, data->OffsetToData), data->Size};
}

std::vector<uint32_t> resourceIdsInImage(ModuleImage module, uint32_t type) {
    std::vector<uint32_t> ids;
    const uint8_t* tree = resourceTree(module);
    uint32_t ofType = tree == nullptr ? 0 : resourceSubdirectory(tree, 0, type);
    if (ofType == 0) return ids;
    uint32_t count = 0;
    const ResourceEntry* entries = resourceEntries(tree, ofType, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // Resources named by a string have no numeric id and are left out; the others keep the
        // order of the tree.
        if (hasNumericId(entries[i]) && isSubdirectory(entries[i])) ids.push_back(idOf(entries[i]));
    }
    return ids;
}
