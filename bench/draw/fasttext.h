// Text for the fast renderer: each string is laid out and rasterised once,
// on a surface and font made once per style and box, exactly as textdraw.h
// makes them, and its grey levels are kept as runs of coverage.
// Blending a level L of colour c over d in integers,
//   (2 (255 d + (c - d) L) + 255) / 510,
// is exactly the plain renderer's rounding of d + (c - d) L / 255: that value
// is never within 1/510 of a half, far beyond its double's error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "raster.h"
#include "fastraster.h"
#include "textdraw.h"

struct TextSurfaceCache;  // text surfaces and fonts, one per style and box

struct TextCoverage {
    struct Run {
        int y, x, length;
        uint32_t first;
    };
    std::vector<Run> runs;
    std::vector<uint8_t> levels;  // 1 to 255
};

struct TextCache {
    TextCache();
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    std::unique_ptr<TextSurfaceCache> surfaces;
    std::unordered_map<std::string, TextCoverage> coverage;  // by text, style and box
    std::unordered_map<std::string, int> widths;             // by text and style
};

// drawText, from the cache; the box it drew in, clipped to the canvas.
PixelBox drawTextFast(Canvas& canvas, TextCache& cache, const std::string& text, int x, int y, int width,
                  int height, const TextStyle& style);

// textWidth, from the cache.
int textWidthFast(TextCache& cache, const std::string& text, const TextStyle& style);
