/*
 * Draws and measures strings from caches. A draw looks up its text by style, box and string; on a
 * miss the text is rasterised on the surface kept for that style and box, and its grey levels are
 * stored as runs. The runs are then blended into the canvas. Colour comes in only at that last
 * step and is in no key, so one entry serves every colour. Widths have their own map, measured on
 * a 1 x 1 surface per style.
 */
#include "fasttext.h"

#include <algorithm>
#include <cmath>

namespace {

// Texts kept per cache before it starts afresh: a readout that changes
// every frame must not grow it without end.
constexpr size_t kMaxCachedTexts = 4096;
constexpr int kFullLevel = 255;

// The face's length goes first, so a comma or digit inside a face name cannot make two styles
// share a key. Arial at weight 700, charset 0 and cell height 18 gives "5:Arial,700,0,18".
std::string styleKey(const TextStyle& style) {
    return std::to_string(style.face.size()) + ':' + style.face + ',' + std::to_string(style.weight) + ',' +
           std::to_string(style.charset) + ',' + std::to_string(style.cellHeight);
}

std::string boxKey(const TextStyle& style, int width, int height) {
    return styleKey(style) + ',' + std::to_string(width) + 'x' + std::to_string(height);
}

TextCoverage levelsOf(const TextSurface& s) {
    TextCoverage out;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width;) {
            auto level = [&](int at) { return int(s.level(at, y)); };
            if (level(x) == 0) {
                ++x;
                continue;
            }
            // `first` is taken before the run's levels are appended. A row of 0, 0, 90, 255, 0
            // gives one run with x 2 and length 2; a run never crosses into the next row.
            TextCoverage::Run run = {y, x, 0, static_cast<uint32_t>(out.levels.size())};
            for (; x < s.width && level(x) > 0; ++x) out.levels.push_back(static_cast<uint8_t>(level(x)));
            run.length = x - run.x;
            out.runs.push_back(run);
        }
    }
    return out;
}

uint8_t blendLevel(uint8_t d, uint8_t c, int level) {
    // `c - d` may be negative, but with level in 0 to 255 the sum never is, so the truncating
    // division rounds to nearest. For d 100, c 200, level 128: 25500 + 12800 = 38300, then 76855 /
    // 510 gives 150.
    int scaled = kFullLevel * d + (c - d) * level;
    return static_cast<uint8_t>((2 * scaled + kFullLevel) / (2 * kFullLevel));
}

void blendCoverage(Canvas& canvas, const TextCoverage& coverage, int x, int y, Rgb colour) {
    for (const TextCoverage::Run& r : coverage.runs) {
        int cy = y + r.y;
        if (cy < 0 || cy >= canvas.height) continue;
        for (int k = 0; k < r.length; ++k) {
            int cx = x + r.x + k;
            if (cx < 0 || cx >= canvas.width) continue;
            int level = coverage.levels[r.first + k];
            Rgb& d = canvas.at(cx, cy);
            d = level == kFullLevel ? colour
                                    : Rgb{blendLevel(d.r, colour.r, level), blendLevel(d.g, colour.g, level),
                                          blendLevel(d.b, colour.b, level)};
        }
    }
}

}  // namespace

struct TextSurfaceCache {
    std::map<std::string, std::unique_ptr<TextSurface>> byBox;

    TextSurface& get(const TextStyle& style, int width, int height) {
        auto& slot = byBox[boxKey(style, width, height)];
        if (!slot) slot = std::make_unique<TextSurface>(width, height, style);
        return *slot;
    }
};

TextCache::TextCache() : surfaces(std::make_unique<TextSurfaceCache>()) {}
TextCache::~TextCache() = default;

PixelBox drawTextFast(Canvas& canvas, TextCache& cache, const std::string& text, int x, int y, int width,
                      int height, const TextStyle& style) {
    if (text.empty() || width <= 0 || height <= 0) return {};
    // The text comes last, so nothing in it can be mistaken for part of the style or box.
    std::string key = boxKey(style, width, height) + '\n' + text;
    auto found = cache.coverage.find(key);
    if (found == cache.coverage.end()) {
        TextSurface& s = cache.surfaces->get(style, width, height);
        if (!s.ready()) return {};
        s.draw(text);
        // Clearing must come before the insertion, since it would invalidate `found`.
        if (cache.coverage.size() >= kMaxCachedTexts) cache.coverage.clear();
        found = cache.coverage.emplace(key, levelsOf(s)).first;
    }
    Rgb colour = {static_cast<uint8_t>(style.colour & 0xFF), static_cast<uint8_t>((style.colour >> 8) & 0xFF),
                  static_cast<uint8_t>((style.colour >> 16) & 0xFF)};
    blendCoverage(canvas, found->second, x, y, colour);
    // This is the whole text box, not just the inked pixels. With x -5 and width 20 the columns
    // are 0 to 14; a box wholly off the canvas comes out inverted, which means empty.
    return {std::max(x, 0), std::max(y, 0), std::min(x + width, canvas.width) - 1,
            std::min(y + height, canvas.height) - 1};
}

int textWidthFast(TextCache& cache, const std::string& text, const TextStyle& style) {
    std::string key = styleKey(style) + '\n' + text;
    auto found = cache.widths.find(key);
    if (found != cache.widths.end()) return found->second;
    TextSurface& s = cache.surfaces->get(style, 1, 1);
    int width = s.ready() ? s.advance(text) : 0;
    if (cache.widths.size() >= kMaxCachedTexts) cache.widths.clear();
    cache.widths.emplace(key, width);
    return width;
}
