#include "bitmap.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

Bitmap8 readBitmap(HMODULE module, uint32_t id) {
    Bitmap8 bitmap;
    bitmap.id = id;
    HRSRC resource = FindResourceExA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id), kEnglishUs);
    bitmap.englishUs = resource != nullptr;
    if (resource == nullptr) resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    if (resource == nullptr) return bitmap;
    HGLOBAL loaded = LoadResource(module, resource);
    auto* data = static_cast<const BYTE*>(LockResource(loaded));
    if (data != nullptr) decodeBitmap8(data, SizeofResource(module, resource), &bitmap);
    return bitmap;
}

void decodeBitmap8(const BYTE* data, uint32_t bytes, Bitmap8* out) {
    Bitmap8& bitmap = *out;
    bitmap.dataBytes = bytes;
    if (bitmap.dataBytes < sizeof(BITMAPINFOHEADER)) return;
    bitmap.found = true;

    BITMAPINFOHEADER info;
    std::memcpy(&info, data, sizeof(info));
    bitmap.headerSize = info.biSize;
    bitmap.width = info.biWidth;
    bitmap.height = info.biHeight;
    bitmap.planes = info.biPlanes;
    bitmap.bitCount = info.biBitCount;
    bitmap.compression = info.biCompression;
    if (info.biBitCount != 8 || info.biCompression != BI_RGB || info.biWidth <= 0) return;

    // Every size from the header is checked against the resource in 64-bit
    // arithmetic, so a huge field cannot wrap into a small one. A bitmap
    // that does not fit its resource counts as not found, like a truncated one.
    bitmap.paletteEntries = info.biClrUsed ? info.biClrUsed : 256;
    uint64_t paletteBytes = uint64_t{bitmap.paletteEntries} * 4;
    uint64_t rows = info.biHeight < 0 ? uint64_t{0} - static_cast<int64_t>(info.biHeight) : uint64_t(info.biHeight);
    uint64_t stride = (uint64_t(info.biWidth) + 3) & ~uint64_t{3};
    uint64_t needed = uint64_t{info.biSize} + paletteBytes + stride * rows;
    if (info.biSize < sizeof(BITMAPINFOHEADER) || rows > uint64_t{INT32_MAX} || needed > bitmap.dataBytes) {
        bitmap.found = false;
        return;
    }
    const BYTE* quads = data + info.biSize;
    bitmap.palette.assign(256, Rgb{0, 0, 0});
    for (uint32_t i = 0; i < bitmap.paletteEntries && i < 256; ++i) {
        bitmap.palette[i] = {quads[i * 4 + 2], quads[i * 4 + 1], quads[i * 4 + 0]};
    }
    const BYTE* bits = quads + paletteBytes;
    bitmap.pixels.resize(static_cast<size_t>(info.biWidth) * rows);
    for (int y = 0; y < static_cast<int>(rows); ++y) {
        int fileRow = bitmap.bottomUp() ? static_cast<int>(rows) - 1 - y : y;
        std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * info.biWidth], bits + stride * fileRow,
                    info.biWidth);
    }
}
