/*
 * Applies the shared module rules to an element's kind, its flag words and the mapped PE headers.
 * The flag check compares two values the caller took before and after a callback. writableData
 * copies the sections that writableSections finds, so two snapshots can be compared to see whether
 * a call changed them.
 */
#include "conventions.h"

#include <cstring>

#include "peformat.h"

std::vector<NeededBitmap> bitmapsNeeded(const ElementHeader* e) {
    switch (e->kind) {
    case kStaticImage:
    case kNeedle:
    case kSlider:
        return {{e->resource_id, true, "bitmap"}};
    case kSprite:
    case kMovingImage:
        return {{e->resource_id, true, "bitmap"}, {e->resource_id + 1, true, "mask"}};
    case kIcon: {
        // The first image is always shown; the others only for values that select them.
        auto* icon = reinterpret_cast<const IconElement*>(e);
        std::vector<NeededBitmap> images;
        for (uint32_t i = 0; i < icon->icon_count; ++i) {
            images.push_back({e->resource_id + i, i == 0, "icon image"});
        }
        return images;
    }
    default:
        return {};
    }
}

// The first broken rule decides the message, and for the callback's own element the host bits come
// first. With marks set, 0x83 becoming 0x87 passes, while 0x83 staying 0x83 fails for the missing
// bit 2. Without marks even the hidden bit must not change.
const char* imageFlagsFault(uint32_t before, uint32_t after, bool ownElement, bool marks) {
    constexpr uint32_t kHostOwned = kImageFlagsDefault | kImageFlagBit14;
    constexpr uint32_t kModuleOwned = kImageFlagUpdated | kImageFlagHidden;
    if (!ownElement) return after == before ? nullptr : "touched the image_flags of another element";
    if ((after & kHostOwned) != (before & kHostOwned)) return "changed host bits of image_flags";
    if (!marks) return after == before ? nullptr : "changed image_flags";
    if (!(after & kImageFlagUpdated)) return "did not set bit 2 of image_flags";
    if ((after & ~kModuleOwned) != (before & ~kModuleOwned)) {
        return "changed image_flags beyond bits 2 and 30";
    }
    return nullptr;
}

std::vector<DataSection> writableSections(ModuleImage module) {
    auto base = reinterpret_cast<uint8_t*>(module);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    // The section table follows the optional header, whose length the file header gives, so it is
    // not taken from sizeof.
    auto section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    std::vector<DataSection> sections;
    for (uint16_t i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE)) continue;
        // An eight-character section name has no terminator of its own, so the extra zero byte
        // ends it.
        char name[IMAGE_SIZEOF_SHORT_NAME + 1] = {};
        std::memcpy(name, section->Name, IMAGE_SIZEOF_SHORT_NAME);
        sections.push_back({base + section->VirtualAddress, section->VirtualAddress,
                            section->Misc.VirtualSize, name});
    }
    return sections;
}

std::string writableData(ModuleImage module) {
    std::string bytes;
    for (const DataSection& s : writableSections(module)) {
        bytes.append(reinterpret_cast<const char*>(s.start), s.size);
    }
    return bytes;
}
