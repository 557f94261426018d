/*
 * Turns an element's record and its callback results into a position: a Placement, a corner, a
 * bitmap id or a text style. Nothing here draws. Results are read through resultAt, and unusable
 * numbers are replaced or clamped before they become pixels or ids. GaugeArt::find reads each
 * bitmap at its first request and keeps the outcome for later ones.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scale.h"

namespace {

// The one slider's record has no x scale; by the layout of its y group the
// field would sit in the zero block, so its x result never moves it.
constexpr double kSliderXScale = 0.0;
// A needle bitmap's +x axis is the needle's direction; unturned it points
// to 3 o'clock, 90 degrees clockwise from straight up.
constexpr double kBitmapAxisDegrees = 90.0;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// A result the callbacks did not supply counts as 0.
double resultAt(const ElementFrame& f, size_t i) { return i < f.results.size() ? f.results[i] : 0.0; }

// Centre of the pixel at integer gauge or bitmap coordinates.
double centreOf(int32_t coordinate) { return coordinate + 0.5; }

}  // namespace

std::string elementPlace(const ElementFrame& f, size_t index) {
    return "element " + std::to_string(index) + " (" + elementKindName(f.element->kind) + ")";
}

std::string missingBitmapProblem(const ElementFrame& f, size_t index, const char* role, uint32_t id) {
    return elementPlace(f, index) + ": " + role + " bitmap " + std::to_string(id) + " missing or not an 8-bit bitmap";
}

Placement needlePlacement(ModuleImage module, const NeedleElement& needle, const ElementFrame& f) {
    const ElementHeader& e = needle.header;
    // Pivot and anchor are both pixel centres, so an unturned needle lands pixel on pixel. A
    // direction of 90 degrees gives a turn of 0, and straight up gives -90.
    return {.originX = centreOf(e.offset.x),
            .originY = centreOf(e.offset.y),
            .anchorX = centreOf(e.position.x),
            .anchorY = centreOf(e.position.y),
            .clockwiseDegrees = needleDirectionOf(module, needle, resultAt(f, 0)) - kBitmapAxisDegrees};
}

Point sliderCorner(const SliderElement& slider, const ElementFrame& f) {
    double dx = finiteOrZero(resultAt(f, 0)) * kSliderXScale;
    double dy = finiteOrZero(resultAt(f, 1)) * slider.y_scale;
    // lround takes halves away from zero: a result of 10 with y_scale 0.25 gives 2.5 and moves the
    // slider 3 pixels. NaN and infinity were replaced above because lround has no defined value
    // for them.
    return {slider.header.position.x + static_cast<int32_t>(std::lround(dx)),
            slider.header.position.y + static_cast<int32_t>(std::lround(dy))};
}

uint32_t iconImageId(const IconElement& icon, const ElementFrame& f) {
    double v = resultAt(f, 0);
    long last = icon.icon_count > 0 ? static_cast<long>(icon.icon_count) - 1 : 0;
    // The inner clamp keeps the value within a 32-bit long before rounding; NaN would pass through
    // it, hence the separate test. With icon_count 4, 2.6 and 7 both choose 3, and -1 chooses 0.
    long chosen = std::isnan(v) ? 0 : std::clamp(std::lround(std::clamp(v, -1e9, 1e9)), 0L, last);
    return icon.header.resource_id + static_cast<uint32_t>(chosen);
}

Placement movingImagePlacement(const MovingImageElement& image, const Bitmap8& strip, const Bitmap8* window,
                               const ElementFrame& f) {
    const ElementHeader& e = image.header;
    int windowWidth = window != nullptr ? window->width : strip.width;
    double v = resultAt(f, 0);
    double span = image.x_end - image.x_start;
    // Dividing by the signed span also serves scales that run downwards: from 50 to 0, a result of
    // 25 gives 0.5. A zero span stays at the start.
    double along = span != 0 && !std::isnan(v) ? std::clamp((v - image.x_start) / span, 0.0, 1.0) : 0.0;
    // Negative when the strip is wider than the window: a 300 wide strip in a 100 wide window goes
    // from 0 to -200, where its right end meets the window's.
    double left = std::round(along * (windowWidth - strip.width));
    return {.originX = 0, .originY = 0, .anchorX = e.position.x + left, .anchorY = static_cast<double>(e.position.y)};
}

Placement spritePlacement(const SpriteElement& sprite, const Bitmap8& picture, const ElementFrame& f) {
    const ElementHeader& e = sprite.header;
    // The picture's centre pixel sits on the offset pixel, so that an
    // unturned sprite copies pixel for pixel.
    return {.originX = centreOf(picture.width / 2),
            .originY = centreOf(picture.rows() / 2),
            .anchorX = centreOf(e.offset.x),
            .anchorY = centreOf(e.offset.y),
            .shiftX = finiteOrZero(resultAt(f, 0) * sprite.x_scale),
            .shiftY = finiteOrZero(resultAt(f, 1) * sprite.y_scale),
            // Positive angles turn counter-clockwise on screen.
            .clockwiseDegrees = -finiteOrZero(resultAt(f, 2) * sprite.angle_scale)};
}

TextStyle textStyleOf(const StringElement& s) {
    // strnlen stops at the field's size, as a name that fills it has no terminator.
    return {.face = std::string(s.font_name, strnlen(s.font_name, kFontNameBytes)),
            .weight = s.font_weight,
            .colour = s.fore_colour,
            .charset = s.font_charset,
            .cellHeight = s.box_height};
}

const Bitmap8* GaugeArt::find(uint32_t id) {
    auto found = bitmaps.find(id);
    // A failed read is stored too, so it is not tried again. Map entries do not move on insertion,
    // so pointers returned earlier stay valid.
    if (found == bitmaps.end()) found = bitmaps.emplace(id, readBitmap(module, id)).first;
    const Bitmap8& b = found->second;
    return b.found && b.bitCount == 8 && !b.pixels.empty() ? &b : nullptr;
}

double needleDirectionOf(ModuleImage module, const NeedleElement& needle, double result) {
    std::span<const ScalePoint> table = scaleTableOf(module, needle);
    return needleDirection(table.data(), table.size(), needle.header.position, result);
}

// Writes the sizes only on success; drawGauge relies on that for its fallback.
bool gaugeSize(DrivenGauge& gauge, GaugeArt& art, int* width, int* height) {
    if (gauge.chain.empty()) return false;
    const Bitmap8* root = art.find(gauge.chain[0]->resource_id);
    if (root == nullptr) return false;
    *width = root->width;
    *height = root->rows();
    return true;
}

