// Text the host draws for string elements, rendered into a memory bitmap
// (with GDI under Wine, without a display; with FreeType natively) and
// blended onto the canvas.
//
// The text starts with its first character at the top-left corner of the
// box and is clipped at the box's edges. The font's cell height (ascent plus
// descent) is the box height. A face that is not installed is replaced by
// the first installed face of a fallback list chosen to look alike:
//   Arial        -> Liberation Sans, Arimo, DejaVu Sans
//   Courier New  -> Liberation Mono, Cousine, DejaVu Sans Mono
//   Quartz       -> Liberation Mono, DejaVu Sans Mono, both narrowed
//                   to an average width of 0.42 of the cell height, so that
//                   two digits fit each of the clock's windows
//   anything else -> DejaVu Sans
// and, when none of those is installed either, whatever the rasteriser maps
// the name to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster.h"

struct TextStyle {
    std::string face;        // as the record names it
    int weight = 400;        // 100 to 900
    uint32_t colour = 0xFFFFFF;  // 0x00BBGGRR
    uint32_t charset = 1;
    int cellHeight = 16;     // pixels
};

// A box that white text on black is drawn into, in the font of `style`,
// and read back as levels (0 to 255, row by row): both renderers draw their
// strings into one, made once per style and box. Its rasteriser is the
// build's own: GDI in the Windows build (textgdi.cpp), FreeType natively
// (textfreetype.cpp), both from the same font files.
class TextSurface {
public:
    TextSurface(int w, int h, const TextStyle& style);
    ~TextSurface();
    TextSurface(const TextSurface&) = delete;
    TextSurface& operator=(const TextSurface&) = delete;

    bool ready() const;  // false: no font or surface could be made; nothing is drawn
    // Clears the box and draws `text` from its top-left corner, clipped to it.
    void draw(const std::string& text);
    uint8_t level(int x, int y) const;
    int advance(const std::string& text);  // pixel width of `text`
    int width = 0, height = 0;

private:
    struct Rasteriser;
    std::unique_ptr<Rasteriser> rasteriser_;
};

// Font families the rasteriser offers in this process, sorted.
std::vector<std::string> installedFaces();

struct FontFace {
    std::string name;
    double widthPerHeight;  // 0: the face's own widths
};

// The face actually used for `requested`.
FontFace faceFor(const std::string& requested);

// Draws `text` in the box (x, y, width, height), clipped to it.
void drawText(Canvas& canvas, const std::string& text, int x, int y, int width, int height,
              const TextStyle& style);

// Pixel width of `text` in `style`.
int textWidth(const std::string& text, const TextStyle& style);
