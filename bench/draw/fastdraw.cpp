/*
 * Turns the frame held in `gauge.last` into a list of steps, compares that list with the one kept
 * in FastCache, and paints only when they differ. The steps point into the cache's picture and
 * mask maps, so those entries must outlive the kept step lists. A painted frame leaves three
 * things for the next: the face, the boxes drawn over it, and a fresh version number. The panel
 * sheet reads gauge canvases as they stand and uses the version to decide which to paste again, so
 * gauges are drawn before the sheet is asked for.
 */
#include "fastdraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "scale.h"

namespace {

// Compares exactly, with no tolerance: a needle turned by the smallest representable amount counts
// as moved and causes a redraw.
bool samePlacement(const Placement& a, const Placement& b) {
    return a.originX == b.originX && a.originY == b.originY && a.anchorX == b.anchorX && a.anchorY == b.anchorY &&
           a.shiftX == b.shiftX && a.shiftY == b.shiftY && a.clockwiseDegrees == b.clockwiseDegrees;
}

bool sameStyle(const TextStyle& a, const TextStyle& b) {
    return a.face == b.face && a.weight == b.weight && a.colour == b.colour && a.charset == b.charset &&
           a.cellHeight == b.cellHeight;
}

// Turns one frame into drawing steps, reporting what gaugedraw.cpp reports.
struct StepBuilder {
    FastCache& cache;
    std::vector<std::string>* problems;
    std::vector<DrawStep> steps;

    // Returns null for an id the module lacks, and notes it when a list was given. The helpers
    // below accept that null, so a missing bitmap costs one element and not the frame.
    const Bitmap8* bitmap(uint32_t id, const ElementFrame& f, size_t index, const char* role) {
        const Bitmap8* b = cache.art.find(id);
        if (b == nullptr && problems != nullptr) problems->push_back(missingBitmapProblem(f, index, role, id));
        return b;
    }
    // Converts on first use and then looks up by id alone, so the bitmap behind an id must not
    // change while the cache keeps its entry. Map entries stay at their address when others are
    // added, which lets steps hold the pointer and lets equal ids compare equal by pointer.
    const PreparedPicture* picture(uint32_t id, const Bitmap8* b) {
        if (b == nullptr) return nullptr;
        auto found = cache.pictures.find(id);
        if (found == cache.pictures.end()) found = cache.pictures.emplace(id, preparePicture(*b)).first;
        return &found->second;
    }
    const PreparedMask* mask(uint32_t id, const Bitmap8* b) {
        if (b == nullptr) return nullptr;
        auto found = cache.masks.find(id);
        if (found == cache.masks.end()) found = cache.masks.emplace(id, prepareMask(*b)).first;
        return &found->second;
    }
    void copy(const PreparedPicture* p, int x, int y, bool fixed) {
        if (p != nullptr) steps.push_back({.kind = DrawStep::kCopy, .picture = p, .x = x, .y = y, .fixed = fixed});
    }
    // The step's x and y hold the mask's corner; where the picture goes is wholly in `placement`.
    void placed(const PreparedPicture* p, const Placement& placement, const PreparedMask* m, Point maskAt) {
        if (p == nullptr) return;
        steps.push_back(
            {.kind = DrawStep::kPlaced, .picture = p, .mask = m, .x = maskAt.x, .y = maskAt.y, .placement = placement});
    }
};

void stepStatic(StepBuilder& b, const ElementFrame& f, size_t index) {
    const ElementHeader& e = *f.element;
    // Marked fixed because neither the bitmap nor the position depends on the frame's results;
    // this is what lets the step join the face.
    b.copy(b.picture(e.resource_id, b.bitmap(e.resource_id, f, index, "picture")), e.position.x, e.position.y, true);
}

void stepNeedle(StepBuilder& b, const ElementFrame& f, size_t index) {
    const auto& needle = *reinterpret_cast<const NeedleElement*>(f.element);
    const ElementHeader& e = needle.header;
    const PreparedPicture* p = b.picture(e.resource_id, b.bitmap(e.resource_id, f, index, "needle"));
    b.placed(p, needlePlacement(b.cache.art.module, needle, f), nullptr, {});
}

void stepString(StepBuilder& b, const ElementFrame& f) {
    if (f.hidden) return;
    const auto& s = *reinterpret_cast<const StringElement*>(f.element);
    // No step at all for empty text or a box without area, so a string that becomes empty changes
    // the step list and its old pixels are restored from the face.
    if (f.text.empty() || s.box_width <= 0 || s.box_height <= 0) return;
    b.steps.push_back({.kind = DrawStep::kText,
                       .x = s.header.position.x,
                       .y = s.header.position.y,
                       .text = f.text,
                       .style = textStyleOf(s),
                       .width = s.box_width,
                       .height = s.box_height});
}

void stepSlider(StepBuilder& b, const ElementFrame& f, size_t index) {
    const auto& s = *reinterpret_cast<const SliderElement*>(f.element);
    const PreparedPicture* p = b.picture(s.header.resource_id, b.bitmap(s.header.resource_id, f, index, "slider"));
    Point corner = sliderCorner(s, f);
    b.copy(p, corner.x, corner.y, false);
}

void stepIcon(StepBuilder& b, const ElementFrame& f) {
    const auto& icon = *reinterpret_cast<const IconElement*>(f.element);
    uint32_t id = iconImageId(icon, f);
    // Looks the bitmap up directly and not through bitmap(), so an icon state without a picture is
    // left out with no problem reported.
    b.copy(b.picture(id, b.cache.art.find(id)), icon.header.position.x, icon.header.position.y, false);
}

// A picture placed by its element's results, through the mask beside it
// (resource_id + 1) when the module has one.
void stepThroughMask(StepBuilder& b, const ElementFrame& f, size_t index, const char* role, const char* maskRole,
                     Placement (*place)(const ElementFrame& f, const Bitmap8& picture, const Bitmap8* mask)) {
    const ElementHeader& e = *f.element;
    const Bitmap8* picture = b.bitmap(e.resource_id, f, index, role);
    // Looked up before the picture is checked, so that both missing bitmaps are reported. Without
    // a mask the picture is still drawn, unclipped.
    const Bitmap8* mask = b.bitmap(e.resource_id + 1, f, index, maskRole);
    if (picture == nullptr) return;
    b.placed(b.picture(e.resource_id, picture), place(f, *picture, mask), b.mask(e.resource_id + 1, mask), e.position);
}

Placement placeMovingImage(const ElementFrame& f, const Bitmap8& strip, const Bitmap8* window) {
    return movingImagePlacement(*reinterpret_cast<const MovingImageElement*>(f.element), strip, window, f);
}

Placement placeSprite(const ElementFrame& f, const Bitmap8& picture, const Bitmap8*) {
    return spritePlacement(*reinterpret_cast<const SpriteElement*>(f.element), picture, f);
}

// Steps keep the order of the elements, so later ones paint over earlier ones.
std::vector<DrawStep> stepsOf(DrivenGauge& gauge, FastCache& cache, std::vector<std::string>* problems) {
    StepBuilder b = {cache, problems, {}};
    for (size_t i = 0; i < gauge.last.elements.size(); ++i) {
        const ElementFrame& f = gauge.last.elements[i];
        switch (f.element->kind) {
        case kStaticImage: stepStatic(b, f, i); break;
        case kNeedle: stepNeedle(b, f, i); break;
        case kString: stepString(b, f); break;
        case kSlider: stepSlider(b, f, i); break;
        case kIcon: stepIcon(b, f); break;
        case kMovingImage: stepThroughMask(b, f, i, "moving", "window mask", placeMovingImage); break;
        case kSprite: stepThroughMask(b, f, i, "sprite", "mask", placeSprite); break;
        default:
            if (problems != nullptr) problems->push_back(elementPlace(f, i) + ": unknown kind, not drawn");
        }
    }
    // `b.steps` is a member, which a plain return would copy; the move hands over the list.
    return std::move(b.steps);
}

// Draws one step; returns the pixels it may have changed.
PixelBox drawStep(Canvas& canvas, FastCache& cache, const DrawStep& s) {
    switch (s.kind) {
    case DrawStep::kCopy: return copyPicture(canvas, *s.picture, s.x, s.y);
    case DrawStep::kPlaced: {
        PixelBox touched = drawPlacedFast(canvas, *s.picture, s.placement, s.mask, s.x, s.y);
        // The mask's own colours go on after the picture so that they cover it. They can lie
        // outside the box the picture touched, hence the union.
        return s.mask != nullptr ? unite(touched, copyMaskColours(canvas, *s.mask, s.x, s.y)) : touched;
    }
    case DrawStep::kText: return drawTextFast(canvas, cache.text, s.text, s.x, s.y, s.width, s.height, s.style);
    }
    return {};
}

// Puts the face back wherever the last frame's steps drew over it.
void restoreFace(FastCache& cache) {
    // Boxes are inclusive at both ends: x0 = 4 and x1 = 6 copy 3 pixels. They must be non-empty
    // and inside the canvas, and face and canvas must be the same size. Overlapping boxes merely
    // copy the same face pixels twice.
    for (const PixelBox& b : cache.touched) {
        for (int y = b.y0; y <= b.y1; ++y) {
            std::memcpy(&cache.canvas.at(b.x0, y), &cache.face.at(b.x0, y), (b.x1 - b.x0 + 1) * sizeof(Rgb));
        }
    }
}

// Stops at the first step that is not fixed: for static, static, needle, static the answer is 2.
// The last static image must stay above the needle, so it is redrawn with each new frame.
size_t leadingFixed(const std::vector<DrawStep>& steps) {
    size_t n = 0;
    while (n < steps.size() && steps[n].fixed) ++n;
    return n;
}

// paste(), a row at a time.
void pasteRows(Canvas& canvas, const Canvas& source, int x, int y) {
    // Clips to columns of the source: at x = -3, a source 10 wide on a wide canvas gives from 3 to
    // 10, so 7 pixels land at canvas column 0.
    int from = std::max(0, -x), to = std::min(source.width, canvas.width - x);
    // A negative width would become a huge size in memcpy.
    if (from >= to) return;
    for (int row = std::max(0, -y); row < source.height && y + row < canvas.height; ++row) {
        std::memcpy(&canvas.at(x + from, y + row), &source.at(from, row), (to - from) * sizeof(Rgb));
    }
}

}  // namespace

// Must cover each field that affects the pixels: a field left out would let drawGaugeFast keep an
// outdated canvas.
bool DrawStep::operator==(const DrawStep& o) const {
    return kind == o.kind && picture == o.picture && mask == o.mask && x == o.x && y == o.y &&
           samePlacement(placement, o.placement) && text == o.text && sameStyle(style, o.style) &&
           width == o.width && height == o.height && fixed == o.fixed;
}

namespace {
// Versions of gauge pictures, counted for the whole process: a gauge that
// takes another's place on a sheet never carries the version pasted there.
std::atomic<uint64_t> lastVersion = 0;
}  // namespace

const Canvas& drawGaugeFast(DrivenGauge& gauge, FastCache& cache, Rgb background, std::vector<std::string>* problems) {
    int width = 1, height = 1;
    // gaugeSize stands first in the condition so that it runs even when no problem list is given.
    if (!gaugeSize(gauge, cache.art, &width, &height) && problems != nullptr) {
        problems->push_back("the root element has no bitmap to size the gauge by");
    }
    // Built on each call, before any shortcut, so problems are reported even when the canvas is
    // kept.
    std::vector<DrawStep> steps = stepsOf(gauge, cache, problems);
    bool sameCanvas = cache.face.width == width && cache.face.height == height && cache.background == background;
    // The version stays as it was, so a panel sheet does not paste this gauge again.
    if (sameCanvas && cache.drawn && steps == cache.lastSteps) return cache.canvas;

    size_t fixed = leadingFixed(steps);
    // The length test comes first; with it, std::equal cannot run past the end of `steps`.
    bool sameFace = sameCanvas && cache.faceSteps.size() == fixed &&
                    std::equal(cache.faceSteps.begin(), cache.faceSteps.end(), steps.begin());
    if (!sameFace) {
        cache.face = Canvas(width, height, background);
        for (size_t i = 0; i < fixed; ++i) drawStep(cache.face, cache, steps[i]);
        cache.faceSteps.assign(steps.begin(), steps.begin() + fixed);
        cache.background = background;
    }
    // `touched` describes the canvas relative to the face it was drawn on, so it is of use only
    // while that face stands. A rebuilt face needs a full copy.
    if (sameFace && cache.faceUnder) {
        restoreFace(cache);
    } else {
        cache.canvas = cache.face;
    }
    cache.touched.clear();
    for (size_t i = fixed; i < steps.size(); ++i) {
        PixelBox b = drawStep(cache.canvas, cache, steps[i]);
        // Steps clipped away entirely leave an empty box, which restoreFace could not handle.
        if (b.x0 <= b.x1 && b.y0 <= b.y1) cache.touched.push_back(b);
    }
    cache.faceUnder = true;
    // Incremented before use, so the first version is 1 and 0 stays free to mean "never pasted".
    cache.version = ++lastVersion;
    cache.lastSteps = std::move(steps);
    cache.drawn = true;
    return cache.canvas;
}

// Clears only the flag that allows the early return; the next call still restores the face from
// `touched`.
void forgetLastFrame(FastCache& cache) { cache.drawn = false; }

// `names` and `gauges` run in parallel and must be equally long.
const Canvas& panelSheetFast(FastPanel& panel, const std::vector<std::string>& names,
                             const std::vector<const FastCache*>& gauges, int maxWidth) {
    std::vector<std::pair<int, int>> sizes;
    for (const FastCache* g : gauges) sizes.emplace_back(g->canvas.width, g->canvas.height);
    // A changed name, size or width limit can move any slot, so layout, labels and sheet are all
    // made anew.
    if (names != panel.names || sizes != panel.sizes || maxWidth != panel.maxWidth || panel.sheet.width == 0) {
        std::vector<PanelItem> items;
        for (size_t i = 0; i < names.size(); ++i) items.push_back({&names[i], sizes[i].first, sizes[i].second});
        panel.layout = panelLayout(items, maxWidth, [&](const std::string& text, const TextStyle& style) {
            return textWidthFast(panel.text, text, style);
        });
        const PanelLayout& l = panel.layout;
        panel.sheet = Canvas(l.width, l.height, l.background);
        for (size_t i = 0; i < names.size(); ++i) {
            drawTextFast(panel.sheet, panel.text, names[i], l.slots[i].x, l.slots[i].y, l.slots[i].width,
                         l.labelHeight, l.label);
        }
        panel.names = names;
        panel.sizes = sizes;
        panel.maxWidth = maxWidth;
        // Forces each drawn gauge onto the blank sheet. One never drawn also has version 0 and is
        // skipped below.
        panel.pasted.assign(gauges.size(), 0);  // no picture is version 0
    }
    // Labels and pictures never overlap, so each picture overwrites only its own place.
    for (size_t i = 0; i < gauges.size(); ++i) {
        if (panel.pasted[i] == gauges[i]->version) continue;
        PicturePlace at = picturePlace(panel.layout, i);
        pasteRows(panel.sheet, gauges[i]->canvas, at.x, at.y);
        panel.pasted[i] = gauges[i]->version;
    }
    return panel.sheet;
}
