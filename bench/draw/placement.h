// Where the host puts each element of a gauge for the results its value
// callbacks returned in a frame: the one statement of the rules below, which
// the plain renderer (gaugedraw.h) and the fast one (fastdraw.h) both draw
// from.
//
// Static image: its bitmap at `position`.
// Needle: its bitmap turned about its pivot (`offset` inside the bitmap,
//   placed on `position`) so that its +x axis points the way the scale
//   table gives for the result (scale.h).
// String: the callback's text in the box at `position` (textdraw.h); not
//   drawn while bit 30 of `image_flags` is set.
// Slider: its bitmap at `position` + (x result * x scale, y result *
//   y_scale), to the nearest pixel; the one slider has no x scale (0).
// Icon: bitmap `resource_id` + the result rounded and clamped to 0 to
//   icon_count - 1 (0 for NaN); nothing when that bitmap is missing.
// Moving image: the window is the mask (`resource_id` + 1) at `position`.
//   The strip's left end is at the window's left edge for x_start, its right
//   end at the window's right edge for x_end, linear between and stopped at
//   those ends beyond them (and at x_start for NaN), to the nearest pixel;
//   its top at the window's top. It shows through the mask.
// Sprite: the picture's centre pixel (column width / 2, row height / 2,
//   rounded down) on the `offset` pixel, displaced in its own frame by
//   (x result * x_scale, y result * y_scale), then turned about `offset` by
//   angle result * angle_scale degrees, positive counter-clockwise on
//   screen; it shows through its mask (`resource_id` + 1 at `position`). A
//   NaN result leaves that axis at 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "raster.h"
#include "textdraw.h"

// A module's bitmaps, read once.
struct GaugeArt {
    ModuleImage module = nullptr;
    std::map<uint32_t, Bitmap8> bitmaps;
    const Bitmap8* find(uint32_t id);  // null when the module lacks it
};

// Size of the gauge: its root bitmap.
bool gaugeSize(DrivenGauge& gauge, GaugeArt& art, int* width, int* height);

// Where a needle points for its result, in degrees clockwise from straight up.
// A table the module's image cannot hold (scaleTableOf) leaves it unturned.
double needleDirectionOf(ModuleImage module, const NeedleElement& needle, double result);

// Where the host puts each element for its frame's results.
Placement needlePlacement(ModuleImage module, const NeedleElement& needle, const ElementFrame& f);
Point sliderCorner(const SliderElement& slider, const ElementFrame& f);  // top-left corner
uint32_t iconImageId(const IconElement& icon, const ElementFrame& f);   // the image its result selects
Placement movingImagePlacement(const MovingImageElement& image, const Bitmap8& strip, const Bitmap8* window,
                               const ElementFrame& f);
Placement spritePlacement(const SpriteElement& sprite, const Bitmap8& picture, const ElementFrame& f);
TextStyle textStyleOf(const StringElement& string);

// "element 3 (needle): needle bitmap 4608 missing or not an 8-bit bitmap"
std::string missingBitmapProblem(const ElementFrame& f, size_t index, const char* role, uint32_t id);
// "element 3 (needle)"
std::string elementPlace(const ElementFrame& f, size_t index);
