// The native build's text drawing (FreeType): ink only inside the box asked
// for, whatever the text and the box, and a face that is not installed
// drawn in its stand-in. Its pixels beside GDI's are agreement.py's figure.
#include <gtest/gtest.h>

#include <string>

#include "textdraw.h"

namespace {

constexpr Rgb kBlack = {0, 0, 0};

struct Inked {
    int inside = 0, outside = 0;
};

Inked inkOf(const Canvas& canvas, int x, int y, int width, int height) {
    Inked ink;
    for (int py = 0; py < canvas.height; ++py) {
        for (int px = 0; px < canvas.width; ++px) {
            if (canvas.at(px, py) == kBlack) continue;
            bool in = px >= x && px < x + width && py >= y && py < y + height;
            ++(in ? ink.inside : ink.outside);
        }
    }
    return ink;
}

TEST(NativeText, InkStaysInsideTheBox) {
    struct Case {
        const char* what;
        std::string text;
        int x, y, width, height, cell;  // the box, the font's cell height
        bool inked;
    };
    const Case cases[] = {
        {"a readout", "12.4", 10, 10, 60, 16, 16, true},
        {"text far wider than its box", std::string(300, 'W'), 10, 10, 40, 16, 16, true},
        {"a box hanging off the canvas", "888", 70, 50, 60, 30, 30, true},
        {"every byte value", [] { std::string all; for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c)); return all; }(),
         0, 20, 100, 12, 12, true},
        {"a box lower than the font's cell", "0", 5, 5, 20, 14, 40, true},
        {"a box above the text's ink", "_", 5, 5, 20, 3, 40, false},
        {"no text", "", 10, 10, 60, 16, 16, false},
        {"a box of no width", "0", 10, 10, 0, 16, 16, false},
    };
    for (const Case& c : cases) {
        Canvas canvas(100, 64, kBlack);
        TextStyle style = {.face = "Arial", .weight = 400, .colour = 0xFFFFFF, .charset = 1, .cellHeight = c.cell};
        drawText(canvas, c.text, c.x, c.y, c.width, c.height, style);
        Inked ink = inkOf(canvas, c.x, c.y, c.width, c.height);
        EXPECT_EQ(ink.outside, 0) << c.what;
        EXPECT_EQ(ink.inside > 0, c.inked) << c.what;
    }
}

// A narrow box shows the part of the text that lies inside it, as a wide one
// draws it: clipping cuts the text and moves nothing.
TEST(NativeText, ClippingCutsTheTextAndMovesNothing) {
    TextStyle style = {.face = "Courier New", .weight = 700, .colour = 0xFFFFFF, .charset = 1, .cellHeight = 20};
    Canvas wide(200, 20, kBlack), narrow(200, 20, kBlack);
    drawText(wide, "-123.45 W", 0, 0, 200, 20, style);
    drawText(narrow, "-123.45 W", 0, 0, 37, 20, style);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 200; ++x) {
            Rgb expected = x < 37 ? wide.at(x, y) : kBlack;
            ASSERT_EQ(narrow.at(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(NativeText, AFaceNotInstalledIsDrawnInItsStandIn) {
    FontFace face = faceFor("No Such Face");
    EXPECT_EQ(face.name, "DejaVu Sans");
    TextStyle wanted = {.face = "No Such Face", .weight = 400, .colour = 0xFFFFFF, .charset = 1, .cellHeight = 16};
    TextStyle standIn = wanted;
    standIn.face = "DejaVu Sans";
    Canvas a(80, 16, kBlack), b(80, 16, kBlack);
    drawText(a, "42", 0, 0, 80, 16, wanted);
    drawText(b, "42", 0, 0, 80, 16, standIn);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(textWidth("42", wanted), textWidth("42", standIn));
    EXPECT_GT(textWidth("42", wanted), 0);
}

}  // namespace
