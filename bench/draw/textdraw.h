// Text the host draws for string elements, rendered with GDI into a memory
// bitmap (this works under Wine without a display) and blended onto the
// canvas.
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
// and, when none of those is installed either, whatever GDI maps the name to.
#pragma once

#include <cstdint>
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

// A memory bitmap with the font of `style` selected, for white text on black:
// both renderers draw their strings into one and read its levels back.
struct TextSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    uint32_t* bits = nullptr;
    int width = 0, height = 0;

    TextSurface(int w, int h, const TextStyle& style);
    ~TextSurface();
    TextSurface(const TextSurface&) = delete;
    TextSurface& operator=(const TextSurface&) = delete;
};

// Font families GDI offers in this process, sorted.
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
