/*
 * Chooses a face for the requested name and blends text onto a canvas. drawText has a TextSurface
 * render the string into a box of levels, then uses each level as the coverage for blend. Chosen
 * faces and the list of installed ones are kept for the life of the process. The map of chosen
 * faces has no lock, so calls to faceFor must not overlap between threads.
 */
#include "textdraw.h"

#include <cctype>
#include <map>

namespace {

// A stand-in face; `widthPerHeight` above 0 narrows its characters to that
// average width per pixel of cell height.
struct Candidate {
    const char* face;
    double widthPerHeight;
};

struct Fallback {
    const char* requested;
    std::vector<Candidate> candidates;
};

// Clock digits are narrow: whatever face stands in for the digital one is
// narrowed so that two digits fit the clock's windows.
constexpr double kNarrowDigits = 0.42;

// Candidates are tried in the order written, so the closest likeness goes first. At 0.42 a cell 20
// pixels high asks for an average width of about 8 pixels.
const Fallback kFallbacks[] = {
    {"Arial", {{"Liberation Sans", 0}, {"Arimo", 0}, {"DejaVu Sans", 0}}},
    {"Courier New", {{"Liberation Mono", 0}, {"Cousine", 0}, {"DejaVu Sans Mono", 0}}},
    {"Quartz", {{"Liberation Mono", kNarrowDigits}, {"DejaVu Sans Mono", kNarrowDigits}}},
};
const std::vector<Candidate> kOtherFallbacks = {{"DejaVu Sans", 0}};

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool installed(const std::string& face) {
    // Read once, on the first call; fonts installed later are not noticed.
    static const std::vector<std::string> faces = installedFaces();
    std::string want = lowered(face);
    for (const std::string& f : faces) {
        if (lowered(f) == want) return true;
    }
    return false;
}

}  // namespace

FontFace faceFor(const std::string& requested) {
    static std::map<std::string, FontFace> chosen;
    auto known = chosen.find(requested);
    if (known != chosen.end()) return known->second;

    // Stands if no candidate is installed either, which leaves the name for the rasteriser to map.
    FontFace face = {requested, 0};
    if (!installed(requested)) {
        const std::vector<Candidate>* list = &kOtherFallbacks;
        for (const Fallback& f : kFallbacks) {
            if (lowered(f.requested) == lowered(requested)) list = &f.candidates;
        }
        for (const Candidate& c : *list) {
            if (installed(c.face)) {
                face = {c.face, c.widthPerHeight};
                break;
            }
        }
    }
    chosen[requested] = face;
    return face;
}

void drawText(Canvas& canvas, const std::string& text, int x, int y, int width, int height,
              const TextStyle& style) {
    if (text.empty() || width <= 0 || height <= 0) return;
    TextSurface surface(width, height, style);
    if (!surface.ready()) return;
    surface.draw(text);
    // The lowest byte is red, so 0x0000FF is pure red.
    Rgb colour = {static_cast<uint8_t>(style.colour & 0xFF), static_cast<uint8_t>((style.colour >> 8) & 0xFF),
                  static_cast<uint8_t>((style.colour >> 16) & 0xFF)};
    for (int yy = 0; yy < height; ++yy) {
        for (int xx = 0; xx < width; ++xx) {
            int level = surface.level(xx, yy);
            // A level of 255 replaces the pixel and 51 mixes in a fifth. blend drops the parts of
            // the box that lie off the canvas.
            if (level > 0) blend(canvas, x + xx, y + yy, colour, level / 255.0);
        }
    }
}

int textWidth(const std::string& text, const TextStyle& style) {
    // The smallest box will do, since advance adds up character widths without drawing.
    TextSurface surface(1, 1, style);
    return surface.ready() ? surface.advance(text) : 0;
}
