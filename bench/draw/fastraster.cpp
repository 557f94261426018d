#include "fastraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

// The same constants as the plain rasteriser: the formulas must match.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kOpaque = 1.0 - 1e-9;
constexpr uint32_t kCoverageBit = 1u << 24;
// Picture units beyond the picture's edge that a row's reach is widened by:
// the exact test per pixel decides, this only has to miss nothing.
constexpr double kReachMargin = 1.0;
constexpr double kFarAway = 1e8;

template <class Keep>
PixelRuns runsOf(const Bitmap8& bitmap, Keep keep) {
    PixelRuns out;
    out.rowStart.push_back(0);
    for (int y = 0; y < bitmap.rows(); ++y) {
        for (int x = 0; x < bitmap.width;) {
            if (!keep(bitmap.colour(x, y))) {
                ++x;
                continue;
            }
            PixelRuns::Run run = {y, x, 0, static_cast<uint32_t>(out.colours.size())};
            for (; x < bitmap.width && keep(bitmap.colour(x, y)); ++x) out.colours.push_back(bitmap.colour(x, y));
            run.length = x - run.x;
            out.runs.push_back(run);
        }
        out.rowStart.push_back(static_cast<uint32_t>(out.runs.size()));
    }
    return out;
}

bool isEmpty(const PixelBox& b) { return b.x1 < b.x0 || b.y1 < b.y0; }

PixelBox copyRuns(Canvas& canvas, const PixelRuns& runs, int x, int y) {
    PixelBox touched;
    for (const PixelRuns::Run& r : runs.runs) {
        int cy = y + r.y;
        if (cy < 0 || cy >= canvas.height) continue;
        int from = std::max(x + r.x, 0);
        int to = std::min(x + r.x + r.length, canvas.width);
        if (from >= to) continue;
        std::memcpy(&canvas.at(from, cy), &runs.colours[r.first + (from - x - r.x)], (to - from) * sizeof(Rgb));
        touched = unite(touched, {from, cy, to - 1, cy});
    }
    return touched;
}

// std::lround for the non-negative values that occur here, clamped as the
// plain renderer's channel().
inline uint8_t channelOf(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    int i = static_cast<int>(v);
    return static_cast<uint8_t>(v - i >= 0.5 ? i + 1 : i);
}

// A texel's channels as doubles, red and green, then blue and coverage:
// small whole numbers, so exactly the values the plain renderer sums.
struct TexelLanes {
    __m128d rg, ba;
};
inline TexelLanes lanesOf(uint32_t texel) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(texel)), zero), zero);
    return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)))};
}

// The plain renderer's sampleAt and blend for one canvas pixel, at the
// continuous picture point (px, py). Transparent texels hold zero colour
// and coverage, so adding them leaves each sum exactly as skipping them.
// Red and green, and blue and coverage, are summed two at a time: each lane
// is the same double arithmetic, in the same order, as one at a time.
inline void samplePixel(Rgb& d, const PreparedPicture& picture, double px, double py) {
    double sx = px - 0.5;
    double sy = py - 0.5;
    if (!(sx >= -1.0 && sx < picture.width && sy >= -1.0 && sy < picture.height)) return;
    int x0 = static_cast<int>(sx);
    int y0 = static_cast<int>(sy);
    x0 -= static_cast<double>(x0) > sx;
    y0 -= static_cast<double>(y0) > sy;
    const int stride = picture.width + 2;
    const size_t at = static_cast<size_t>(y0 + 1) * stride + (x0 + 1);
    const uint32_t* t = picture.texels.data() + at;
    if (((t[0] | t[1] | t[stride] | t[stride + 1]) & kCoverageBit) == 0) return;
    double fx = sx - x0;
    double fy = sy - y0;
    const __m128d w0 = _mm_set1_pd((1 - fx) * (1 - fy)), w1 = _mm_set1_pd(fx * (1 - fy)),
                  w2 = _mm_set1_pd((1 - fx) * fy), w3 = _mm_set1_pd(fx * fy);
    const TexelLanes l0 = lanesOf(t[0]), l1 = lanesOf(t[1]), l2 = lanesOf(t[stride]), l3 = lanesOf(t[stride + 1]);
    auto sum = [&](__m128d TexelLanes::*lane) {
        __m128d s = _mm_add_pd(_mm_mul_pd(w0, l0.*lane), _mm_mul_pd(w1, l1.*lane));
        s = _mm_add_pd(s, _mm_mul_pd(w2, l2.*lane));
        return _mm_add_pd(s, _mm_mul_pd(w3, l3.*lane));
    };
    double rg[2], ba[2];
    _mm_storeu_pd(rg, sum(&TexelLanes::rg));
    _mm_storeu_pd(ba, sum(&TexelLanes::ba));
    const double coverage = ba[1];
    if (coverage <= 0) return;
    Rgb colour = {channelOf(rg[0] / coverage), channelOf(rg[1] / coverage), channelOf(ba[0] / coverage)};
    if (coverage >= kOpaque) {
        d = colour;
        return;
    }
    d = {channelOf(d.r + (colour.r - d.r) * coverage), channelOf(d.g + (colour.g - d.g) * coverage),
         channelOf(d.b + (colour.b - d.b) * coverage)};
}

// The x for which a + k x lies in [low, high], as a closed interval of reals.
bool solveWithin(double a, double k, double low, double high, double* from, double* to) {
    if (std::fabs(k) < 1e-12) {
        *from = -1e9;
        *to = 1e9;
        return a >= low && a <= high;
    }
    double x1 = (low - a) / k, x2 = (high - a) / k;
    *from = std::min(x1, x2);
    *to = std::max(x1, x2);
    return true;
}

struct Geometry {
    const Placement& p;
    double c, s;
    int x0, y0, x1, y1;  // canvas pixels worth visiting, inclusive
};

// Narrows [*f, *t], a canvas row's span within the picture's box, to the
// samples that can reach a non-black pixel of the rows they pass: sample
// (ax + c x, ay - s x) reads picture rows floor(sy) and floor(sy) + 1, and
// in each the columns floor(sx) and floor(sx) + 1. False when none can.
bool inkReach(double ax, double ay, const Geometry& g, const PreparedPicture& picture, double* f, double* t) {
    double syA = ay - g.s * *f, syB = ay - g.s * *t;
    if (!std::isfinite(syA) || !std::isfinite(syB)) return true;  // left to the exact test per pixel
    auto rowOf = [](double sy) { return static_cast<int>(std::floor(std::clamp(sy, -kFarAway, kFarAway))); };
    int firstRow = std::max(picture.top, rowOf(std::min(syA, syB) - kReachMargin));
    int lastRow = std::min(picture.bottom - 1, rowOf(std::max(syA, syB) + kReachMargin) + 1);
    double from = kFarAway, to = -kFarAway;
    for (int row = firstRow; row <= lastRow; ++row) {
        const PreparedPicture::RowInk& ink = picture.rowInk[row];
        if (ink.last < ink.first) continue;
        double f1, t1, f2, t2;
        if (!solveWithin(ay, -g.s, row - 1 - kReachMargin, row + 1 + kReachMargin, &f1, &t1)) continue;
        if (!solveWithin(ax, g.c, ink.first - 1 - kReachMargin, ink.last + 1 + kReachMargin, &f2, &t2)) continue;
        double a = std::max({*f, f1, f2}), b = std::min({*t, t1, t2});
        if (a > b) continue;
        from = std::min(from, a);
        to = std::max(to, b);
    }
    if (from > to) return false;
    *f = from;
    *t = to;
    return true;
}

// The canvas pixels of row y whose sample can reach the picture, within
// [g.x0, g.x1]; false when none can.
bool rowReach(const Geometry& g, const PreparedPicture& picture, int y, int* from, int* to) {
    double vy = y + 0.5 - g.p.anchorY;
    double vx0 = 0.5 - g.p.anchorX;  // vx at canvas x = 0
    double ax = g.p.originX - g.p.shiftX + vx0 * g.c + vy * g.s - 0.5;
    double ay = g.p.originY - g.p.shiftY - vx0 * g.s + vy * g.c - 0.5;
    double f1, t1, f2, t2;
    if (!solveWithin(ax, g.c, picture.left - 1 - kReachMargin, picture.right + kReachMargin, &f1, &t1)) return false;
    if (!solveWithin(ay, -g.s, picture.top - 1 - kReachMargin, picture.bottom + kReachMargin, &f2, &t2)) return false;
    // Written so that a NaN bound leaves the span as it is.
    double f = g.x0, t = g.x1;
    if (f1 > f) f = f1;
    if (f2 > f) f = f2;
    if (t1 < t) t = t1;
    if (t2 < t) t = t2;
    if (f > t) return false;
    if (!inkReach(ax, ay, g, picture, &f, &t)) return false;
    *from = static_cast<int>(std::ceil(f));
    *to = static_cast<int>(std::floor(t));
    return *from <= *to;
}

void drawSpan(Canvas& canvas, const PreparedPicture& picture, const Geometry& g, int y, int from, int to) {
    const Placement& p = g.p;
    double vy = y + 0.5 - p.anchorY;
    // The plain renderer's expressions, term for term.
    double baseX = p.originX - p.shiftX;
    double baseY = p.originY - p.shiftY;
    double rowX = vy * g.s;
    double rowY = vy * g.c;
    Rgb* d = &canvas.at(from, y);
    for (int x = from; x <= to; ++x, ++d) {
        double vx = x + 0.5 - p.anchorX;
        samplePixel(*d, picture, baseX + vx * g.c + rowX, baseY - vx * g.s + rowY);
    }
}

// A canvas coordinate as an int; far-away ones (a huge displacement) are
// clipped long before they could overflow.
int pixelOf(double v) { return v == v ? static_cast<int>(std::clamp(v, -kFarAway, kFarAway)) : 0; }

// The same bounds as the plain renderer: the turned corners, one pixel
// wider, clipped to the canvas and the mask.
Geometry geometryOf(const Canvas& canvas, const PreparedPicture& picture, const Placement& p,
                    const PreparedMask* mask, int maskX, int maskY) {
    double radians = p.clockwiseDegrees * kDegreesToRadians;
    Geometry g = {p, std::cos(radians), std::sin(radians), 0, 0, 0, 0};
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    const double cornersX[] = {0.0, double(picture.width), 0.0, double(picture.width)};
    const double cornersY[] = {0.0, 0.0, double(picture.height), double(picture.height)};
    for (int k = 0; k < 4; ++k) {
        double vx = cornersX[k] - p.originX + p.shiftX;
        double vy = cornersY[k] - p.originY + p.shiftY;
        double cx = p.anchorX + vx * g.c - vy * g.s;
        double cy = p.anchorY + vx * g.s + vy * g.c;
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    g.x0 = std::max(0, pixelOf(std::floor(minX)) - 1);
    g.y0 = std::max(0, pixelOf(std::floor(minY)) - 1);
    g.x1 = std::min(canvas.width - 1, pixelOf(std::ceil(maxX)) + 1);
    g.y1 = std::min(canvas.height - 1, pixelOf(std::ceil(maxY)) + 1);
    if (mask != nullptr) {
        g.x0 = std::max(g.x0, maskX);
        g.y0 = std::max(g.y0, maskY);
        g.x1 = std::min(g.x1, maskX + mask->width - 1);
        g.y1 = std::min(g.y1, maskY + mask->height - 1);
    }
    return g;
}

}  // namespace

PreparedPicture preparePicture(const Bitmap8& bitmap) {
    PreparedPicture out;
    out.width = bitmap.width;
    out.height = bitmap.rows();
    const int stride = out.width + 2;
    out.texels.assign(static_cast<size_t>(stride) * (out.height + 2), 0);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            Rgb c = bitmap.colour(x, y);
            if (c == kTransparent) continue;
            size_t at = static_cast<size_t>(y + 1) * stride + x + 1;
            out.texels[at] = c.r | (c.g << 8) | (c.b << 16) | kCoverageBit;
        }
    }
    out.opaque = runsOf(bitmap, [](Rgb c) { return c != kTransparent; });
    out.rowInk.assign(out.height, {0, -1});
    for (const PixelRuns::Run& r : out.opaque.runs) {
        PreparedPicture::RowInk& ink = out.rowInk[r.y];
        if (ink.last < ink.first) ink.first = r.x;
        ink.last = r.x + r.length - 1;
    }
    if (!out.opaque.runs.empty()) {
        out.left = out.width;
        out.top = out.opaque.runs.front().y;
        out.bottom = out.opaque.runs.back().y + 1;
        for (const PixelRuns::Run& r : out.opaque.runs) {
            out.left = std::min(out.left, r.x);
            out.right = std::max(out.right, r.x + r.length);
        }
    }
    return out;
}

PreparedMask prepareMask(const Bitmap8& bitmap) {
    return {.width = bitmap.width,
            .height = bitmap.rows(),
            .show = runsOf(bitmap, [](Rgb c) { return c == kMaskShow; }),
            .overlay = runsOf(bitmap, [](Rgb c) { return c != kMaskShow && c != kTransparent; })};
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelBox copyPicture(Canvas& canvas, const PreparedPicture& picture, int x, int y) {
    return copyRuns(canvas, picture.opaque, x, y);
}

PixelBox copyMaskColours(Canvas& canvas, const PreparedMask& mask, int x, int y) {
    return copyRuns(canvas, mask.overlay, x, y);
}

PixelBox drawPlacedFast(Canvas& canvas, const PreparedPicture& picture, const Placement& p, const PreparedMask* mask,
                        int maskX, int maskY) {
    if (picture.opaque.runs.empty()) return {};  // nothing but black: nothing to draw
    Geometry g = geometryOf(canvas, picture, p, mask, maskX, maskY);
    if (!std::isfinite(g.c) || !std::isfinite(g.s)) return {};  // samples nowhere, as in the plain renderer
    for (int y = g.y0; y <= g.y1; ++y) {
        int from, to;
        if (!rowReach(g, picture, y, &from, &to)) continue;
        if (mask == nullptr) {
            drawSpan(canvas, picture, g, y, from, to);
            continue;
        }
        int row = y - maskY;
        for (uint32_t k = mask->show.rowStart[row]; k < mask->show.rowStart[row + 1]; ++k) {
            const PixelRuns::Run& r = mask->show.runs[k];
            int a = std::max(from, maskX + r.x);
            int b = std::min(to, maskX + r.x + r.length - 1);
            if (a <= b) drawSpan(canvas, picture, g, y, a, b);
        }
    }
    return {g.x0, g.y0, g.x1, g.y1};
}
