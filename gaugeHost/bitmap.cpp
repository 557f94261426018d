/*
 * Unpacks an 8-bit uncompressed bitmap resource into a palette and top-down pixel rows.
 * bitmapLayout measures the header, and both the reported fields and the read offsets come from
 * its result. The output holds copies, so it outlives the resource memory.
 */
#include "bitmap.h"

#include <cstring>

#include "filecheck.h"

namespace {
constexpr uint32_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
}

void decodeBitmap8(const uint8_t* data, uint32_t bytes, Bitmap8* out) {
    Bitmap8& bitmap = *out;
    bitmap.dataBytes = bytes;
    if (bitmap.dataBytes < kInfoHeaderBytes) return;
    bitmap.found = true;

    // Nothing in the header is trusted: every extent is checked against the
    // resource's size before a byte past the header is read.
    BitmapLayout layout = bitmapLayout({data, bitmap.dataBytes});
    bitmap.headerSize = layout.headerSize;
    bitmap.width = layout.width;
    bitmap.height = layout.height;
    bitmap.planes = layout.planes;
    bitmap.bitCount = layout.bitCount;
    bitmap.compression = layout.compression;
    bitmap.paletteEntries = layout.paletteEntries;
    bitmap.problem = layout.problem;
    // The header fields stay filled in on this return, while palette and pixels are left as they
    // were.
    if (!layout.problem.empty() || layout.bitCount != 8 || layout.compression != kUncompressedBitmap) return;

    const uint8_t* quads = data + layout.paletteOffset;
    // Entries the resource lacks stay black, so any 8-bit pixel index finds a colour.
    bitmap.palette.assign(256, Rgb{0, 0, 0});
    for (uint32_t i = 0; i < layout.paletteEntries && i < 256; ++i) {
        bitmap.palette[i] = {quads[i * 4 + 2], quads[i * 4 + 1], quads[i * 4 + 0]};
    }
    const uint8_t* bits = data + layout.pixelOffset;
    size_t width = static_cast<size_t>(layout.width);
    bitmap.pixels.resize(width * layout.rows);
    for (uint32_t y = 0; y < layout.rows; ++y) {
        // With 3 rows stored bottom-up, y 0 copies file row 2. The stride steps over row padding
        // that width leaves out.
        uint32_t fileRow = bitmap.bottomUp() ? layout.rows - 1 - y : y;
        std::memcpy(&bitmap.pixels[y * width], bits + size_t{layout.stride} * fileRow, width);
    }
}
