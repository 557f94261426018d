/*
 * Finds a module's bitmap resources through the Win32 resource calls, either decoding one by id or
 * totalling the count and bytes of them all.
 */
#include "bitmap.h"

namespace {
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

Bitmap8 readBitmap(HMODULE module, uint32_t id) {
    Bitmap8 bitmap;
    bitmap.id = id;
    HRSRC resource = FindResourceExA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id), kEnglishUs);
    bitmap.englishUs = resource != nullptr;
    // Falls back to whatever language the module offers. This call takes the name before the type,
    // the reverse of FindResourceExA.
    if (resource == nullptr) resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    if (resource == nullptr) return bitmap;
    HGLOBAL loaded = LoadResource(module, resource);
    auto* data = static_cast<const BYTE*>(LockResource(loaded));
    if (data != nullptr) decodeBitmap8(data, SizeofResource(module, resource), &bitmap);
    return bitmap;
}

namespace {
BOOL CALLBACK addBitmapBytes(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR into) {
    auto* totals = reinterpret_cast<BitmapTotals*>(into);
    if (HRSRC resource = FindResourceA(module, name, type)) {
        totals->bytes += SizeofResource(module, resource);
        ++totals->count;
    }
    // TRUE keeps the enumeration going; FALSE would end it at this name.
    return TRUE;
}
}  // namespace

BitmapTotals bitmapTotals(ModuleImage module) {
    BitmapTotals totals;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(2), addBitmapBytes, reinterpret_cast<LONG_PTR>(&totals));
    return totals;
}
