#include "bitmap.h"

#include "peformat.h"

namespace {

constexpr uint32_t kBitmapType = 2;
constexpr uint32_t kEnglishUs = 1033;

using Entry = IMAGE_RESOURCE_DIRECTORY_ENTRY;

const uint8_t* imageAt(ModuleImage module, uint32_t rva) { return reinterpret_cast<const uint8_t*>(module) + rva; }

// The entries of the directory at `offset` in the resource tree.
const Entry* entriesOf(const uint8_t* tree, uint32_t offset, uint32_t* count) {
    auto* dir = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(tree + offset);
    *count = uint32_t{dir->NumberOfNamedEntries} + dir->NumberOfIdEntries;
    return reinterpret_cast<const Entry*>(dir + 1);
}

// The subdirectory of the entry with numeric id `id`, or 0.
uint32_t subdirectory(const uint8_t* tree, uint32_t offset, uint32_t id) {
    uint32_t count = 0;
    const Entry* entries = entriesOf(tree, offset, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!(entries[i].Name & IMAGE_RESOURCE_NAME_IS_STRING) && entries[i].Name == id &&
            (entries[i].OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY)) {
            return entries[i].OffsetToData & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY;
        }
    }
    return 0;
}

}  // namespace

// The image's resource tree read where it is mapped, as the loader's
// lookup reads it: type, then id, then language, English (US) first and
// else the first language there is.
Bitmap8 readBitmap(ModuleImage module, uint32_t id) {
    Bitmap8 bitmap;
    bitmap.id = id;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(imageAt(module, static_cast<uint32_t>(dos->e_lfanew)));
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (dir.VirtualAddress == 0) return bitmap;
    const uint8_t* tree = imageAt(module, dir.VirtualAddress);
    uint32_t type = subdirectory(tree, 0, kBitmapType);
    uint32_t named = type == 0 ? 0 : subdirectory(tree, type, id);
    if (named == 0) return bitmap;
    uint32_t count = 0;
    const Entry* languages = entriesOf(tree, named, &count);
    const Entry* chosen = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (languages[i].OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) continue;
        if (languages[i].Name == kEnglishUs) {
            chosen = &languages[i];
            bitmap.englishUs = true;
            break;
        }
        if (chosen == nullptr) chosen = &languages[i];
    }
    if (chosen == nullptr) return bitmap;
    auto* data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(tree + chosen->OffsetToData);
    decodeBitmap8(imageAt(module, data->OffsetToData), data->Size, &bitmap);
    return bitmap;
}
