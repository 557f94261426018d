// The drawing operations of raster.h over pictures prepared once per load,
// for the fast renderer (fastdraw.h). Each gives the pixels its raster.h
// counterpart gives:
// - copies (pictures at a pixel, mask colours) are exact: runs of non-black
//   pixels found once are copied with memcpy;
// - turned and displaced pictures evaluate the plain renderer's bilinear
//   formula term for term in the same order, but only over the part of each
//   canvas row that can reach the picture and only inside the mask's runs,
//   without bounds checks (a transparent border stands in for them), and
//   with transparent pixels adding zero instead of being skipped, which
//   leaves every sum the same double. The bench builds all its drawing with
//   SSE2 doubles, so both renderers round each step alike: the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "raster.h"

// Runs of pixels of one kind in a picture's rows, with their colours.
struct PixelRuns {
    struct Run {
        int y, x, length;
        uint32_t first;  // index of the run's first pixel in `colours`
    };
    std::vector<Run> runs;          // row by row, left to right
    std::vector<uint32_t> rowStart;  // runs of row y: rowStart[y] to rowStart[y + 1]
    std::vector<Rgb> colours;
};

// A picture as the fast renderer reads it.
struct PreparedPicture {
    int width = 0, height = 0;
    // Every pixel as 0xAABBGGRR, A 1 for a picture pixel and 0 (with black
    // colour) for a transparent one, inside a transparent border of one
    // pixel, so that any 2 x 2 neighbourhood touching the picture is read
    // without bounds checks. Rows of `width + 2`, `height + 2` of them.
    std::vector<uint32_t> texels;
    PixelRuns opaque;  // the non-black pixels, for copying
    // The box around the non-black pixels (right and bottom exclusive):
    // samples farther out than a pixel from it see only black.
    int left = 0, top = 0, right = 0, bottom = 0;
    // Each row's own non-black columns, [first, last] (last < first when the
    // row is all black), so that a turned picture's canvas row visits only
    // what can reach its ink, not the whole box.
    struct RowInk {
        int first, last;
    };
    std::vector<RowInk> rowInk;
};

// A mask: where it shows the element, and its own colours.
struct PreparedMask {
    int width = 0, height = 0;
    PixelRuns show;     // (1, 1, 1)
    PixelRuns overlay;  // neither (1, 1, 1) nor black
};

// Canvas pixels an operation may have changed: columns x0 to x1 of rows y0
// to y1, inclusive, inside the canvas; empty when x1 < x0 or y1 < y0.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

PreparedPicture preparePicture(const Bitmap8& bitmap);
PreparedMask prepareMask(const Bitmap8& bitmap);

// drawPicture: the non-black pixels with the top-left corner at (x, y).
PixelBox copyPicture(Canvas& canvas, const PreparedPicture& picture, int x, int y);

// drawMaskColours.
PixelBox copyMaskColours(Canvas& canvas, const PreparedMask& mask, int x, int y);

// drawPlaced, with the mask (if any) at (maskX, maskY).
PixelBox drawPlacedFast(Canvas& canvas, const PreparedPicture& picture, const Placement& placement,
                        const PreparedMask* mask, int maskX, int maskY);

// The smallest box holding both, clipped to the canvas.
PixelBox unite(const PixelBox& a, const PixelBox& b);
