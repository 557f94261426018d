#include "panel.h"

#include <algorithm>

#include "textdraw.h"

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 16;
constexpr int kLabelHeight = 18;
constexpr int kLabelGap = 4;
constexpr Rgb kSheetColour = {44, 48, 54};
constexpr uint32_t kLabelColour = 0x00D8D8D8;  // 0x00BBGGRR

struct Placed {
    const LabelledGauge* gauge;
    int x, y;
    int width;  // of the column: the picture or its label, whichever is wider
};

}  // namespace

Canvas panelSheet(const std::vector<LabelledGauge>& gauges, int maxWidth) {
    TextStyle label = {.face = "Arial", .weight = 700, .colour = kLabelColour, .cellHeight = kLabelHeight};
    std::vector<Placed> placed;
    int x = kMargin, y = kMargin, rowHeight = 0, sheetWidth = 0;
    for (const LabelledGauge& g : gauges) {
        int w = std::max(g.picture.width, textWidth(g.name, label));
        if (x > kMargin && x + w + kMargin > maxWidth) {
            x = kMargin;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        placed.push_back({&g, x, y, w});
        rowHeight = std::max(rowHeight, kLabelHeight + kLabelGap + g.picture.height);
        sheetWidth = std::max(sheetWidth, x + w + kMargin);
        x += w + kGap;
    }
    Canvas sheet(std::max(sheetWidth, 1), y + rowHeight + kMargin, kSheetColour);
    for (const Placed& p : placed) {
        drawText(sheet, p.gauge->name, p.x, p.y, p.width, kLabelHeight, label);
        paste(sheet, p.gauge->picture, p.x, p.y + kLabelHeight + kLabelGap);
    }
    return sheet;
}
