/*
 * Draws bitmaps, masks and other canvases into an RGB canvas. Straight copies go pixel by pixel,
 * while drawPlaced works backwards: it walks the canvas pixels a turned picture may touch, finds
 * the picture point behind each one, samples it and hands the colour and its coverage to blend.
 * Pixels off the canvas are skipped, so positions may be negative or hang over an edge. For a
 * masked element, drawMaskColours comes after drawPlaced, since the mask's own colours lie on top.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
// Coverage this close to 1 is taken as opaque, so that untouched pixels of a
// picture copy exactly.
constexpr double kOpaque = 1.0 - 1e-9;

bool isMaskShow(const Bitmap8& mask, int x, int y) { return mask.colour(x, y) == kMaskShow; }

// Running sums, not averages: the colour sums are already multiplied by their weights, so they
// must be divided by the coverage to give a colour.
struct Sample {
    double r = 0, g = 0, b = 0;
    double coverage = 0;
};

// Bilinear sample at continuous picture point (px, py); black and points
// outside the picture carry no weight.
Sample sampleAt(const Bitmap8& picture, double px, double py) {
    // Pixel centres lie at half coordinates, so half a pixel is taken off to make whole numbers
    // fall on centres: px = 2.5 gives sx = 2 and puts the full weight on pixel 2.
    double sx = px - 0.5;
    double sy = py - 0.5;
    // Floor, not a cast, because the point may lie left of or above the first centre: px = 0.2
    // gives sx = -0.3, x0 = -1 and fx = 0.7, so pixel 0 counts for 0.7 and the missing neighbour
    // for nothing.
    double fx0 = std::floor(sx);
    double fy0 = std::floor(sy);
    int x0 = static_cast<int>(fx0);
    int y0 = static_cast<int>(fy0);
    double fx = sx - fx0;
    double fy = sy - fy0;
    Sample s;
    const int dxs[] = {0, 1, 0, 1};
    const int dys[] = {0, 0, 1, 1};
    const double weights[] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    for (int k = 0; k < 4; ++k) {
        int x = x0 + dxs[k];
        int y = y0 + dys[k];
        // The bounds test has to come before the colour is read, as neighbours at the border lie
        // outside the picture.
        if (weights[k] <= 0 || !picture.contains(x, y)) continue;
        Rgb c = picture.colour(x, y);
        if (c == kTransparent) continue;
        s.r += weights[k] * c.r;
        s.g += weights[k] * c.g;
        s.b += weights[k] * c.b;
        s.coverage += weights[k];
    }
    return s;
}

// Clamped before narrowing, so that a rounding overshoot cannot wrap round to a dark value.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void blend(Canvas& canvas, int x, int y, Rgb colour, double coverage) {
    if (!canvas.contains(x, y) || coverage <= 0) return;
    Rgb& d = canvas.at(x, y);
    if (coverage >= kOpaque) {
        d = colour;
        return;
    }
    // Each channel moves from the colour beneath towards the new one by the coverage: 100 towards
    // 200 at 0.25 gives 125.
    d = {channel(d.r + (colour.r - d.r) * coverage), channel(d.g + (colour.g - d.g) * coverage),
         channel(d.b + (colour.b - d.b) * coverage)};
}

void drawPicture(Canvas& canvas, const Bitmap8& picture, int x, int y) {
    for (int py = 0; py < picture.rows(); ++py) {
        for (int px = 0; px < picture.width; ++px) {
            Rgb c = picture.colour(px, py);
            if (c == kTransparent || !canvas.contains(x + px, y + py)) continue;
            canvas.at(x + px, y + py) = c;
        }
    }
}

void drawPlaced(Canvas& canvas, const Bitmap8& picture, const Placement& p, const PlacedMask* mask) {
    // Canvas y grows downwards, so this rotation looks clockwise: at 90 degrees the vector (1, 0),
    // pointing right, becomes (0, 1), pointing down.
    double radians = p.clockwiseDegrees * kDegreesToRadians;
    double c = std::cos(radians);
    double s = std::sin(radians);

    // The picture's corners on the canvas bound the pixels worth visiting.
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    const double cornersX[] = {0.0, double(picture.width), 0.0, double(picture.width)};
    const double cornersY[] = {0.0, 0.0, double(picture.rows()), double(picture.rows())};
    for (int k = 0; k < 4; ++k) {
        double vx = cornersX[k] - p.originX + p.shiftX;
        double vy = cornersY[k] - p.originY + p.shiftY;
        double cx = p.anchorX + vx * c - vy * s;
        double cy = p.anchorY + vx * s + vy * c;
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    // The extra pixel on each side takes in the soft edge that bilinear sampling spreads past the
    // picture. The bounds are inclusive, and a picture wholly off the canvas leaves an empty
    // range.
    int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
    int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
    int x1 = std::min(canvas.width - 1, static_cast<int>(std::ceil(maxX)) + 1);
    int y1 = std::min(canvas.height - 1, static_cast<int>(std::ceil(maxY)) + 1);
    if (mask != nullptr) {
        // Cutting the range down to the mask's rectangle also keeps the mask lookups in the loop
        // within its bounds.
        x0 = std::max(x0, mask->x);
        y0 = std::max(y0, mask->y);
        x1 = std::min(x1, mask->x + mask->mask->width - 1);
        y1 = std::min(y1, mask->y + mask->mask->rows() - 1);
    }

    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (mask != nullptr && !isMaskShow(*mask->mask, x - mask->x, y - mask->y)) continue;
            // Back from the canvas pixel's centre into the picture.
            double vx = x + 0.5 - p.anchorX;
            double vy = y + 0.5 - p.anchorY;
            // The inverse of the corner formula above: turn back by the same angle, then undo the
            // shift and the origin. Starting from canvas pixels leaves no holes in a turned
            // picture.
            double px = p.originX - p.shiftX + vx * c + vy * s;
            double py = p.originY - p.shiftY - vx * s + vy * c;
            Sample sample = sampleAt(picture, px, py);
            if (sample.coverage <= 0) continue;
            // Dividing by the coverage restores the colour of the non-black neighbours alone: a
            // red of 200 with half the weight sums to 100, and 100 / 0.5 is 200 again. The
            // coverage then acts once, in blend.
            Rgb colour = {channel(sample.r / sample.coverage), channel(sample.g / sample.coverage),
                          channel(sample.b / sample.coverage)};
            blend(canvas, x, y, colour, sample.coverage);
        }
    }
}

void drawMaskColours(Canvas& canvas, const PlacedMask& placed) {
    const Bitmap8& mask = *placed.mask;
    for (int y = 0; y < mask.rows(); ++y) {
        for (int x = 0; x < mask.width; ++x) {
            Rgb c = mask.colour(x, y);
            if (c == kTransparent || c == kMaskShow) continue;
            if (canvas.contains(placed.x + x, placed.y + y)) canvas.at(placed.x + x, placed.y + y) = c;
        }
    }
}

void paste(Canvas& canvas, const Canvas& source, int x, int y) {
    for (int yy = 0; yy < source.height; ++yy) {
        for (int xx = 0; xx < source.width; ++xx) {
            if (canvas.contains(x + xx, y + yy)) canvas.at(x + xx, y + yy) = source.at(xx, yy);
        }
    }
}

Canvas zoomed(const Canvas& canvas, int zoom) {
    if (zoom <= 1) return canvas;
    Canvas out(canvas.width * zoom, canvas.height * zoom, kTransparent);
    for (int y = 0; y < out.height; ++y) {
        // Integer division picks the source pixel: at zoom 3, output columns 3, 4 and 5 all read
        // column 1.
        for (int x = 0; x < out.width; ++x) out.at(x, y) = canvas.at(x / zoom, y / zoom);
    }
    return out;
}

std::string pictureTooLarge(uint64_t width, uint64_t height, uint64_t zoom) {
    uint64_t w = width * zoom, h = height * zoom;  // each below 2^32 * 16
    // Compared by division because w * h itself could overflow 64 bits. Zero sizes are let through
    // first, which also keeps the divisor from being zero. With w = 8192 the limit leaves 8192
    // rows, so 8193 rows are refused.
    if (w == 0 || h == 0 || h <= kLargestPicturePixels / w) return "";
    return std::to_string(width) + " x " + std::to_string(height) + " pixels at zoom " + std::to_string(zoom) +
           " make a picture of " + std::to_string(w) + " x " + std::to_string(h) + ", more than " +
           std::to_string(kLargestPicturePixels) + " pixels";
}

