// The drawing the host does with a module's bitmaps, into an RGB canvas.
//
// Pure black (0, 0, 0) is transparent in every picture but a mask. Turned
// and displaced pictures are sampled bilinearly at each canvas pixel's
// centre, with black neighbours left out before filtering, so that edges
// blend into what lies beneath instead of darkening. Masks are exact: a
// mask pixel of (1, 1, 1) shows the element, pure black shows neither the
// element nor the mask, and any other colour is the mask's own, drawn over
// the element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap.h"

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top row first

    Canvas() = default;
    Canvas(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr Rgb kTransparent = {0, 0, 0};
inline constexpr Rgb kMaskShow = {1, 1, 1};

// Where a picture goes. A picture point p (continuous coordinates, the
// picture's top-left corner at (0, 0)) lands on the canvas at
//   anchor + R(p - origin + shift)
// with R turning clockwise on screen by `clockwiseDegrees`.
struct Placement {
    double originX, originY;  // picture point that sits on the anchor
    double anchorX, anchorY;  // canvas point (continuous)
    double shiftX = 0, shiftY = 0;  // displacement in the picture's own frame
    double clockwiseDegrees = 0;
};

// A mask placed on the canvas with its top-left corner at (x, y).
struct PlacedMask {
    const Bitmap8* mask;
    int x, y;
};

// Copies the non-black pixels of `picture` with its top-left corner at (x, y).
void drawPicture(Canvas& canvas, const Bitmap8& picture, int x, int y);

// Draws `picture` placed by `placement`; with a mask, only where the mask is
// (1, 1, 1). The mask's own colours are not drawn: see drawMaskColours.
void drawPlaced(Canvas& canvas, const Bitmap8& picture, const Placement& placement,
                const PlacedMask* mask = nullptr);

// Draws the colours of a mask that are neither (1, 1, 1) nor pure black.
void drawMaskColours(Canvas& canvas, const PlacedMask& mask);

// Blends `colour` over the pixel with the given coverage (0 to 1).
void blend(Canvas& canvas, int x, int y, Rgb colour, double coverage);

// Copies `source` with its top-left corner at (x, y), black included.
void paste(Canvas& canvas, const Canvas& source, int x, int y);

// Each pixel becomes a `zoom` x `zoom` block.
Canvas zoomed(const Canvas& canvas, int zoom);

// The most pixels a picture may have (192 MiB of RGB): a larger one is
// refused by its size, reckoned in 64 bits, instead of overflowing or
// failing to allocate in a 32-bit process.
inline constexpr uint64_t kLargestPicturePixels = uint64_t{1} << 26;
// "" when width x height at `zoom` fits, else what does not.
std::string pictureTooLarge(uint64_t width, uint64_t height, uint64_t zoom);
