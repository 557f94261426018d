// Rules every module keeps whatever its gauge, as plain predicates that the
// test suite and the gauge bench both apply: which bitmaps an element draws
// from, what a value callback may do to the image_flags words, and a
// snapshot of the module's writable data to tell whether a call changed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moduleimage.h"
#include "records.h"

// A bitmap an element draws from, and whether it must be present.
struct NeededBitmap {
    uint32_t id;
    bool required;     // false: an icon image that only some values select
    const char* role;  // "bitmap", "mask", "icon image"
};
std::vector<NeededBitmap> bitmapsNeeded(const ElementHeader* element);

// What a value callback did wrong to one element's image_flags, or null when
// it kept the convention: on its own element bit 2 set (when `marks`), the
// host's bits 0, 1, 7 and 14 kept, nothing beyond bits 2 and 30 changed, and
// every other element left as it was.
const char* imageFlagsFault(uint32_t before, uint32_t after, bool ownElement, bool marks);

// The module's writable sections as loaded, in section order.
struct DataSection {
    uint8_t* start;
    uint32_t rva;
    uint32_t size;
    std::string name;
};
std::vector<DataSection> writableSections(ModuleImage module);

// The bytes of every writable section, concatenated in section order.
std::string writableData(ModuleImage module);
