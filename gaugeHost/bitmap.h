// Reads a module's bitmap resources as the host draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moduleimage.h"

// The header's compression field of an uncompressed bitmap.
inline constexpr uint32_t kUncompressedBitmap = 0;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
    int brightness() const { return (r + g + b) / 3; }
};

struct Bitmap8 {
    uint32_t id = 0;
    bool found = false;            // a bitmap resource with this id exists
    bool englishUs = false;        // ... under language 1033
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;            // negative in the file means top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t paletteEntries = 0;   // entries present in the resource
    uint32_t dataBytes = 0;        // size of the resource
    std::string problem;           // why the header does not fit the resource; no pixels then
    std::vector<Rgb> palette;
    std::vector<uint8_t> pixels;   // top row first, `width` per row

    bool bottomUp() const { return height > 0; }
    int rows() const { return height == INT32_MIN ? 0 : height < 0 ? -height : height; }
    uint8_t index(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Rgb colour(int x, int y) const { return palette[index(x, y)]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < rows(); }
    // The standard format every gauge bitmap must have.
    bool isStandard8Bit() const {
        return found && problem.empty() && headerSize == 40 && planes == 1 && bitCount == 8 &&
               compression == kUncompressedBitmap && paletteEntries == 256 && bottomUp();
    }
};

// The bitmap resource `id` of a loaded module, English (US) first as the host looks it up.
Bitmap8 readBitmap(ModuleImage module, uint32_t id);
// How many bitmap resources a loaded module holds, and their bytes.
struct BitmapTotals {
    uint64_t bytes = 0;
    uint32_t count = 0;
};
BitmapTotals bitmapTotals(ModuleImage module);
// The bitmap in a resource's `bytes`: `found` stays false for fewer bytes than
// a header, and turns false again when the header's sizes do not fit them.
void decodeBitmap8(const uint8_t* data, uint32_t bytes, Bitmap8* bitmap);
