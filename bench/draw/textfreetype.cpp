// The native build's text rasteriser: FreeType, from the font files that
// Wine's GDI draws with (the system's fonts), sized and placed as GDI places
// a font made for a cell height: the em scaled so that the face's Windows
// ascent plus descent fill the cell, the baseline at the ascent below the
// box's top, an average width given by scaling the em across. Glyphs are
// hinted and drawn in two levels, as GDI under Wine draws them here (with
// antialiasing asked for, Wine's GDI here draws these faces unsmoothed).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "textdraw.h"

namespace {

// Where the system keeps its fonts (what fontconfig offers Wine).
const char* const kFontFolders[] = {"/usr/share/fonts", "/usr/local/share/fonts"};
// GDI takes a weight above this as a request for the bold face.
constexpr int kBoldFrom = 551;
constexpr int kFullLevel = 255;
constexpr long kSubpixels = 64;     // FreeType's sizes are in 1/64 pixel
constexpr FT_UInt kDotsPerInch = 72;  // so that a point is a pixel
constexpr FT_Fixed kUnitScale = 0x10000;  // 1.0 in FreeType's 16.16 matrices

struct FontFile {
    std::string family;
    bool bold;
    std::string path;
    FT_Long index;
};

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return lib;
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void addFaces(const std::string& path, std::vector<FontFile>* files) {
    FT_Long count = 1;
    for (FT_Long i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(library(), path.c_str(), i, &face) != 0) return;
        count = face->num_faces;
        bool upright = (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        if (face->family_name != nullptr && upright && FT_IS_SCALABLE(face)) {
            files->push_back({face->family_name, (face->style_flags & FT_STYLE_FLAG_BOLD) != 0, path, i});
        }
        FT_Done_Face(face);
    }
}

// Every upright scalable face of the system's font files, in path order.
const std::vector<FontFile>& fontFiles() {
    static const std::vector<FontFile> files = [] {
        std::vector<std::string> paths;
        for (const char* folder : kFontFolders) {
            std::error_code failed;
            for (auto it = std::filesystem::recursive_directory_iterator(folder, failed);
                 !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
                std::string ext = lowered(it->path().extension().string());
                if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") paths.push_back(it->path().string());
            }
        }
        std::sort(paths.begin(), paths.end());
        std::vector<FontFile> found;
        if (library() == nullptr) return found;
        for (const std::string& p : paths) addFaces(p, &found);
        return found;
    }();
    return files;
}

// The file for a family and weight: the bold or regular face as asked,
// else the other; a family not installed maps to the first face found.
const FontFile* fileFor(const std::string& family, int weight) {
    bool bold = weight >= kBoldFrom;
    const FontFile* other = nullptr;
    for (const FontFile& f : fontFiles()) {
        if (lowered(f.family) != lowered(family)) continue;
        if (f.bold == bold) return &f;
        if (other == nullptr) other = &f;
    }
    if (other == nullptr && !fontFiles().empty()) other = &fontFiles().front();
    return other;
}

// ANSI text as the code page the gauges' charsets draw: Windows-1252.
uint32_t codePoint(unsigned char c) {
    static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

long mulDiv(long a, long b, long c) { return c == 0 ? 0 : (a * b + c / 2) / c; }

}  // namespace

struct TextSurface::Rasteriser {
    FT_Face face = nullptr;
    int ascent = 0;
    std::vector<uint8_t> levels;
};

TextSurface::TextSurface(int w, int h, const TextStyle& style)
    : width(std::max(w, 1)), height(std::max(h, 1)), rasteriser_(std::make_unique<Rasteriser>()) {
    Rasteriser& r = *rasteriser_;
    r.levels.assign(static_cast<size_t>(width) * height, 0);
    FontFace chosen = faceFor(style.face);
    const FontFile* file = fileFor(chosen.name, style.weight);
    if (file == nullptr || FT_New_Face(library(), file->path.c_str(), file->index, &r.face) != 0) {
        r.face = nullptr;
        return;
    }
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
    long ascender = os2 != nullptr ? os2->usWinAscent : r.face->ascender;
    long cell = os2 != nullptr ? os2->usWinAscent + os2->usWinDescent : r.face->ascender - r.face->descender;
    long ppem = std::max(1L, mulDiv(r.face->units_per_EM, style.cellHeight, cell));
    // The em hinted as tall as it is high, then scaled across so that the
    // face's average width, in whole pixels at this size, becomes the one
    // asked for (the narrowed faces).
    long across = ppem * kSubpixels;
    if (chosen.widthPerHeight > 0 && os2 != nullptr && os2->xAvgCharWidth > 0) {
        long average = std::lround(style.cellHeight * chosen.widthPerHeight);
        long faceAverage = std::max(1L, mulDiv(os2->xAvgCharWidth, ppem, r.face->units_per_EM));
        across = std::max(1L, mulDiv(ppem * kSubpixels, average, faceAverage));
    }
    FT_Set_Char_Size(r.face, ppem * kSubpixels, ppem * kSubpixels, kDotsPerInch, kDotsPerInch);
    FT_Matrix narrowing = {mulDiv(across, kUnitScale, ppem * kSubpixels), 0, 0, kUnitScale};
    FT_Set_Transform(r.face, &narrowing, nullptr);
    r.ascent = static_cast<int>((FT_MulFix(ascender, r.face->size->metrics.y_scale) + 32) >> 6);
}

TextSurface::~TextSurface() {
    if (rasteriser_->face != nullptr) FT_Done_Face(rasteriser_->face);
}

bool TextSurface::ready() const { return rasteriser_->face != nullptr; }

void TextSurface::draw(const std::string& text) {
    Rasteriser& r = *rasteriser_;
    std::fill(r.levels.begin(), r.levels.end(), 0);
    if (r.face == nullptr) return;
    int pen = 0;
    for (unsigned char c : text) {
        FT_UInt glyph = FT_Get_Char_Index(r.face, codePoint(c));
        if (FT_Load_Glyph(r.face, glyph, FT_LOAD_TARGET_MONO) != 0) continue;
        FT_GlyphSlot slot = r.face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& b = slot->bitmap;
            int left = pen + slot->bitmap_left, top = r.ascent - slot->bitmap_top;
            for (unsigned row = 0; row < b.rows; ++row) {
                int y = top + static_cast<int>(row);
                if (y < 0 || y >= height) continue;
                const unsigned char* bits = b.buffer + static_cast<long>(row) * b.pitch;
                for (unsigned col = 0; col < b.width; ++col) {
                    int x = left + static_cast<int>(col);
                    bool ink = (bits[col >> 3] & (0x80 >> (col & 7))) != 0;
                    if (ink && x >= 0 && x < width) r.levels[static_cast<size_t>(y) * width + x] = kFullLevel;
                }
            }
        }
        pen += static_cast<int>((slot->advance.x + 32) >> 6);
    }
}

uint8_t TextSurface::level(int x, int y) const { return rasteriser_->levels[static_cast<size_t>(y) * width + x]; }

int TextSurface::advance(const std::string& text) {
    Rasteriser& r = *rasteriser_;
    if (r.face == nullptr) return 0;
    int pen = 0;
    for (unsigned char c : text) {
        if (FT_Load_Glyph(r.face, FT_Get_Char_Index(r.face, codePoint(c)), FT_LOAD_TARGET_MONO) != 0) continue;
        pen += static_cast<int>((r.face->glyph->advance.x + 32) >> 6);
    }
    return pen;
}

std::vector<std::string> installedFaces() {
    std::set<std::string> families;
    for (const FontFile& f : fontFiles()) families.insert(f.family);
    return {families.begin(), families.end()};
}
