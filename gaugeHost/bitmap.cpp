#include "bitmap.h"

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
    bitmap.dataBytes = SizeofResource(module, resource);
    if (data == nullptr || bitmap.dataBytes < sizeof(BITMAPINFOHEADER)) return bitmap;
    bitmap.found = true;

    BITMAPINFOHEADER info;
    std::memcpy(&info, data, sizeof(info));
    bitmap.headerSize = info.biSize;
    bitmap.width = info.biWidth;
    bitmap.height = info.biHeight;
    bitmap.planes = info.biPlanes;
    bitmap.bitCount = info.biBitCount;
    bitmap.compression = info.biCompression;
    if (info.biBitCount != 8 || info.biCompression != BI_RGB || info.biWidth <= 0) return bitmap;

    bitmap.paletteEntries = info.biClrUsed ? info.biClrUsed : 256;
    const BYTE* quads = data + info.biSize;
    bitmap.palette.assign(256, Rgb{0, 0, 0});
    for (uint32_t i = 0; i < bitmap.paletteEntries && i < 256; ++i) {
        bitmap.palette[i] = {quads[i * 4 + 2], quads[i * 4 + 1], quads[i * 4 + 0]};
    }
    const BYTE* bits = quads + bitmap.paletteEntries * 4;
    int rows = bitmap.rows();
    size_t stride = (static_cast<size_t>(info.biWidth) + 3) & ~size_t{3};
    if (bits + stride * rows > data + bitmap.dataBytes) {
        bitmap.found = false;  // truncated resource
        return bitmap;
    }
    bitmap.pixels.resize(static_cast<size_t>(info.biWidth) * rows);
    for (int y = 0; y < rows; ++y) {
        int fileRow = bitmap.bottomUp() ? rows - 1 - y : y;
        std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * info.biWidth], bits + stride * fileRow,
                    info.biWidth);
    }
    return bitmap;
}
