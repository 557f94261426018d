#include "bitmap.h"

#include "pe.h"

namespace {
constexpr uint32_t kBitmapType = 2;
}

// The image's resource tree read where it is mapped (pe.h), as the loader's
// lookup reads it.
Bitmap8 readBitmap(ModuleImage module, uint32_t id) {
    Bitmap8 bitmap;
    bitmap.id = id;
    std::span<const uint8_t> data = resourceInImage(module, kBitmapType, id, &bitmap.englishUs);
    if (!data.empty()) decodeBitmap8(data.data(), static_cast<uint32_t>(data.size()), &bitmap);
    return bitmap;
}

BitmapTotals bitmapTotals(ModuleImage module) {
    BitmapTotals totals;
    for (uint32_t id : resourceIdsInImage(module, kBitmapType)) {
        totals.bytes += resourceInImage(module, kBitmapType, id).size();
        ++totals.count;
    }
    return totals;
}
