#include "bitmap.h"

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
