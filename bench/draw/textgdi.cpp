// The Windows build's text rasteriser: GDI into a 32-bit DIB section, which
// works under Wine without a display.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "textdraw.h"

// Keeps the GDI objects alive between draws, together with the two objects the context held at
// first, so that the destructor can put them back. bits points into memory owned by bitmap and
// stays null when the DIB section could not be made, which is what ready() tests.
struct TextSurface::Rasteriser {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    uint32_t* bits = nullptr;
};

namespace {

// Returning nonzero keeps the enumeration going; the set absorbs a face that is reported once for
// each of several character sets.
int CALLBACK collectFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM into) {
    reinterpret_cast<std::set<std::string>*>(into)->insert(font->lfFaceName);
    return 1;
}

}  // namespace

TextSurface::TextSurface(int w, int h, const TextStyle& style)
    : width(std::max(w, 1)), height(std::max(h, 1)), rasteriser_(std::make_unique<Rasteriser>()) {
    Rasteriser& r = *rasteriser_;
    r.dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    r.bitmap = CreateDIBSection(r.dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    r.bits = static_cast<uint32_t*>(pixels);
    if (r.bits != nullptr) std::memset(r.bits, 0, static_cast<size_t>(width) * height * 4);
    r.oldBitmap = SelectObject(r.dc, r.bitmap);
    FontFace face = faceFor(style.face);
    // A cell height of 20 with widthPerHeight 0.45 gives a width of 9; a result of 0 would leave
    // the width to GDI.
    int averageWidth = static_cast<int>(std::lround(style.cellHeight * face.widthPerHeight));
    r.font = CreateFontA(style.cellHeight, averageWidth, 0, 0, style.weight, FALSE, FALSE, FALSE,
                         static_cast<BYTE>(style.charset), OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                         ANTIALIASED_QUALITY, DEFAULT_PITCH, face.name.c_str());
    r.oldFont = SelectObject(r.dc, r.font);
    SetTextColor(r.dc, RGB(255, 255, 255));
    SetBkMode(r.dc, TRANSPARENT);
    SetTextAlign(r.dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
}

// Each object is deselected before it is deleted, because GDI does not free one that is still
// selected into a context.
TextSurface::~TextSurface() {
    Rasteriser& r = *rasteriser_;
    SelectObject(r.dc, r.oldFont);
    DeleteObject(r.font);
    SelectObject(r.dc, r.oldBitmap);
    DeleteObject(r.bitmap);
    DeleteDC(r.dc);
}

bool TextSurface::ready() const { return rasteriser_->bits != nullptr; }

void TextSurface::draw(const std::string& text) {
    Rasteriser& r = *rasteriser_;
    if (r.bits == nullptr) return;
    // The background mode is transparent, so without this clearing the old text would show through
    // the new.
    std::memset(r.bits, 0, static_cast<size_t>(width) * height * 4);
    RECT box = {0, 0, width, height};
    ExtTextOutA(r.dc, 0, 0, ETO_CLIPPED, &box, text.data(), static_cast<UINT>(text.size()), nullptr);
    // GDI may batch drawing calls, so they are flushed before level() reads the pixels directly.
    GdiFlush();
}

// Takes the brightest of the three colour channels: 0x00204060 gives 0x60, or 96. x must be in 0
// to width - 1, y in 0 to height - 1, and ready() must be true.
uint8_t TextSurface::level(int x, int y) const {
    uint32_t p = rasteriser_->bits[static_cast<size_t>(y) * width + x];
    return static_cast<uint8_t>(std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF}));
}

int TextSurface::advance(const std::string& text) {
    SIZE size = {};
    GetTextExtentPoint32A(rasteriser_->dc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

std::vector<std::string> installedFaces() {
    std::set<std::string> found;
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA query = {};
    query.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(dc, &query, collectFace, reinterpret_cast<LPARAM>(&found), 0);
    DeleteDC(dc);
    return {found.begin(), found.end()};
}
