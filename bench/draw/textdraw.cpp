#include "textdraw.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// A stand-in face; `widthPerHeight` above 0 narrows its characters to that
// average width per pixel of cell height.
struct Candidate {
    const char* face;
    double widthPerHeight;
};

struct Fallback {
    const char* requested;
    std::vector<Candidate> candidates;
};

// Clock digits are narrow: whatever face stands in for the digital one is
// narrowed so that two digits fit the clock's windows.
constexpr double kNarrowDigits = 0.42;

const Fallback kFallbacks[] = {
    {"Arial", {{"Liberation Sans", 0}, {"Arimo", 0}, {"DejaVu Sans", 0}}},
    {"Courier New", {{"Liberation Mono", 0}, {"Cousine", 0}, {"DejaVu Sans Mono", 0}}},
    {"Quartz", {{"Liberation Mono", kNarrowDigits}, {"DejaVu Sans Mono", kNarrowDigits}}},
};
const std::vector<Candidate> kOtherFallbacks = {{"DejaVu Sans", 0}};

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int CALLBACK collectFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM into) {
    reinterpret_cast<std::set<std::string>*>(into)->insert(font->lfFaceName);
    return 1;
}

const std::set<std::string>& faceSet() {
    static std::set<std::string> faces = [] {
        std::set<std::string> found;
        HDC dc = CreateCompatibleDC(nullptr);
        LOGFONTA query = {};
        query.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExA(dc, &query, collectFace, reinterpret_cast<LPARAM>(&found), 0);
        DeleteDC(dc);
        return found;
    }();
    return faces;
}

bool installed(const std::string& face) {
    std::string want = lowered(face);
    for (const std::string& f : faceSet()) {
        if (lowered(f) == want) return true;
    }
    return false;
}


}  // namespace

TextSurface::TextSurface(int w, int h, const TextStyle& style) : width(std::max(w, 1)), height(std::max(h, 1)) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<uint32_t*>(pixels);
    if (bits != nullptr) std::memset(bits, 0, static_cast<size_t>(width) * height * 4);
    oldBitmap = SelectObject(dc, bitmap);
    FontFace face = faceFor(style.face);
    int averageWidth = static_cast<int>(std::lround(style.cellHeight * face.widthPerHeight));
    font = CreateFontA(style.cellHeight, averageWidth, 0, 0, style.weight, FALSE, FALSE, FALSE,
                       static_cast<BYTE>(style.charset), OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, DEFAULT_PITCH, face.name.c_str());
    oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
}

TextSurface::~TextSurface() {
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

std::vector<std::string> installedFaces() {
    return {faceSet().begin(), faceSet().end()};
}

FontFace faceFor(const std::string& requested) {
    static std::map<std::string, FontFace> chosen;
    auto known = chosen.find(requested);
    if (known != chosen.end()) return known->second;

    FontFace face = {requested, 0};
    if (!installed(requested)) {
        const std::vector<Candidate>* list = &kOtherFallbacks;
        for (const Fallback& f : kFallbacks) {
            if (lowered(f.requested) == lowered(requested)) list = &f.candidates;
        }
        for (const Candidate& c : *list) {
            if (installed(c.face)) {
                face = {c.face, c.widthPerHeight};
                break;
            }
        }
    }
    chosen[requested] = face;
    return face;
}

void drawText(Canvas& canvas, const std::string& text, int x, int y, int width, int height,
              const TextStyle& style) {
    if (text.empty() || width <= 0 || height <= 0) return;
    TextSurface surface(width, height, style);
    if (surface.bits == nullptr) return;
    RECT box = {0, 0, width, height};
    ExtTextOutA(surface.dc, 0, 0, ETO_CLIPPED, &box, text.data(), static_cast<UINT>(text.size()), nullptr);
    GdiFlush();

    Rgb colour = {static_cast<uint8_t>(style.colour & 0xFF), static_cast<uint8_t>((style.colour >> 8) & 0xFF),
                  static_cast<uint8_t>((style.colour >> 16) & 0xFF)};
    for (int yy = 0; yy < height; ++yy) {
        for (int xx = 0; xx < width; ++xx) {
            uint32_t p = surface.bits[static_cast<size_t>(yy) * width + xx];
            int level = std::max({int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)});
            if (level > 0) blend(canvas, x + xx, y + yy, colour, level / 255.0);
        }
    }
}

int textWidth(const std::string& text, const TextStyle& style) {
    TextSurface surface(1, 1, style);
    SIZE size = {};
    GetTextExtentPoint32A(surface.dc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}
