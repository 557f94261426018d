/*
 * Draws each element of a gauge's last frame onto a new canvas, in list order, so later ones cover
 * earlier ones. drawGauge sizes the canvas by the root bitmap and passes each frame to the
 * function for its kind. That function fetches bitmaps through the shared DrawContext, takes the
 * position from the placement functions and leaves the pixels to the raster or text drawing. An
 * element that cannot be drawn does not stop the rest.
 */
#include "gaugedraw.h"

#include "textdraw.h"

namespace {

// Holds references only, so it must not outlive the drawGauge call that makes it. `problems` may
// be null, which turns reporting off.
struct DrawContext {
    Canvas& canvas;
    GaugeArt& art;
    std::vector<std::string>* problems;

    // Reports a failed look-up and still returns null, so callers must test the result.
    const Bitmap8* bitmap(uint32_t id, const ElementFrame& f, size_t index, const char* role) {
        const Bitmap8* b = art.find(id);
        if (b == nullptr && problems != nullptr) problems->push_back(missingBitmapProblem(f, index, role, id));
        return b;
    }
};

void drawStatic(DrawContext& c, const ElementFrame& f, size_t index) {
    const ElementHeader& e = *f.element;
    if (const Bitmap8* b = c.bitmap(e.resource_id, f, index, "picture")) {
        drawPicture(c.canvas, *b, e.position.x, e.position.y);
    }
}

void drawNeedle(DrawContext& c, const ElementFrame& f, size_t index) {
    // The cast is valid only because drawGauge has already switched on `kind`; the header is read
    // as the start of the larger record. The other draw functions rely on the same.
    const auto& needle = *reinterpret_cast<const NeedleElement*>(f.element);
    const ElementHeader& e = needle.header;
    if (const Bitmap8* b = c.bitmap(e.resource_id, f, index, "needle")) {
        drawPlaced(c.canvas, *b, needlePlacement(c.art.module, needle, f));
    }
}

void drawString(DrawContext& c, const ElementFrame& f) {
    if (f.hidden) return;
    const auto& s = *reinterpret_cast<const StringElement*>(f.element);
    drawText(c.canvas, f.text, s.header.position.x, s.header.position.y, s.box_width, s.box_height, textStyleOf(s));
}

void drawSlider(DrawContext& c, const ElementFrame& f, size_t index) {
    const auto& s = *reinterpret_cast<const SliderElement*>(f.element);
    const Bitmap8* b = c.bitmap(s.header.resource_id, f, index, "slider");
    if (b == nullptr) return;
    Point corner = sliderCorner(s, f);
    drawPicture(c.canvas, *b, corner.x, corner.y);
}

void drawIcon(DrawContext& c, const ElementFrame& f) {
    const auto& icon = *reinterpret_cast<const IconElement*>(f.element);
    // A missing image is simply not drawn: the module may name more images than it carries.
    if (const Bitmap8* b = c.art.find(iconImageId(icon, f))) {
        drawPicture(c.canvas, *b, icon.header.position.x, icon.header.position.y);
    }
}

// The picture goes down first, limited by the mask, and the mask's own colours go over it.
// Swapping the two would let the picture cover them. Without a mask the picture is drawn whole.
void drawThroughMask(DrawContext& c, const Bitmap8& picture, const Placement& p, const Bitmap8* mask,
                     Point maskAt) {
    if (mask == nullptr) {
        drawPlaced(c.canvas, picture, p);
        return;
    }
    PlacedMask placed = {mask, maskAt.x, maskAt.y};
    drawPlaced(c.canvas, picture, p, &placed);
    drawMaskColours(c.canvas, placed);
}

void drawMovingImage(DrawContext& c, const ElementFrame& f, size_t index) {
    const auto& m = *reinterpret_cast<const MovingImageElement*>(f.element);
    const ElementHeader& e = m.header;
    const Bitmap8* strip = c.bitmap(e.resource_id, f, index, "moving");
    // The mask's id is the one after the picture's: 4609 for a strip 4608. Both are looked up
    // before either is tested, so a gauge lacking both gets both problems reported.
    const Bitmap8* mask = c.bitmap(e.resource_id + 1, f, index, "window mask");
    // The mask is also needed for the placement, since its width is the window the strip travels
    // in.
    if (strip != nullptr) drawThroughMask(c, *strip, movingImagePlacement(m, *strip, mask, f), mask, e.position);
}

void drawSprite(DrawContext& c, const ElementFrame& f, size_t index) {
    const auto& s = *reinterpret_cast<const SpriteElement*>(f.element);
    const ElementHeader& e = s.header;
    const Bitmap8* picture = c.bitmap(e.resource_id, f, index, "sprite");
    const Bitmap8* mask = c.bitmap(e.resource_id + 1, f, index, "mask");
    // The mask stays at `position` while the picture moves and turns beneath it, so the sprite's
    // placement does not depend on the mask.
    if (picture != nullptr) drawThroughMask(c, *picture, spritePlacement(s, *picture, f), mask, e.position);
}

}  // namespace

Canvas drawGauge(DrivenGauge& gauge, GaugeArt& art, Rgb background, std::vector<std::string>* problems) {
    // gaugeSize leaves these untouched when it fails, so the canvas is then 1 x 1. The elements
    // are still visited, and their own problems are still collected.
    int width = 1, height = 1;
    if (!gaugeSize(gauge, art, &width, &height) && problems != nullptr) {
        problems->push_back("the root element has no bitmap to size the gauge by");
    }
    Canvas canvas(width, height, background);
    DrawContext c = {canvas, art, problems};
    for (size_t i = 0; i < gauge.last.elements.size(); ++i) {
        const ElementFrame& f = gauge.last.elements[i];
        switch (f.element->kind) {
        case kStaticImage: drawStatic(c, f, i); break;
        case kNeedle: drawNeedle(c, f, i); break;
        case kString: drawString(c, f); break;
        case kSlider: drawSlider(c, f, i); break;
        case kIcon: drawIcon(c, f); break;
        case kMovingImage: drawMovingImage(c, f, i); break;
        case kSprite: drawSprite(c, f, i); break;
        default:
            if (problems != nullptr) problems->push_back(elementPlace(f, i) + ": unknown kind, not drawn");
        }
    }
    return canvas;
}
