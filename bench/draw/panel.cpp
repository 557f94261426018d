/*
 * Arranges labelled pictures in rows and draws them on one sheet. panelLayout only computes
 * positions, from sizes, names and a function that measures labels; panelSheet runs it with
 * textWidth, then draws each label and pastes its picture. Slots keep the input's order, so one
 * index serves both gauge and slot.
 */
#include "panel.h"

#include <algorithm>

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 16;
constexpr int kLabelHeight = 18;
constexpr int kLabelGap = 4;
constexpr Rgb kSheetColour = {44, 48, 54};
constexpr uint32_t kLabelColour = 0x00D8D8D8;  // 0x00BBGGRR

}  // namespace

PanelLayout panelLayout(const std::vector<PanelItem>& items, int maxWidth,
                        const std::function<int(const std::string&, const TextStyle&)>& labelWidth) {
    PanelLayout layout = {.width = 0,
                          .height = 0,
                          .background = kSheetColour,
                          .label = {.face = "Arial", .weight = 700, .colour = kLabelColour, .cellHeight = kLabelHeight},
                          .labelHeight = kLabelHeight,
                          .pictureBelow = kLabelHeight + kLabelGap,
                          .slots = {}};
    int x = kMargin, y = kMargin, rowHeight = 0, sheetWidth = 0;
    for (const PanelItem& item : items) {
        int w = std::max(item.width, labelWidth(*item.name, layout.label));
        // The first test keeps a gauge too wide for the sheet from leaving an empty row before it.
        // With maxWidth 1300, an 800 wide column moves x to 828; a 500 wide one would then need
        // 1340, so it starts a new row.
        if (x > kMargin && x + w + kMargin > maxWidth) {
            x = kMargin;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        layout.slots.push_back({x, y, w});
        rowHeight = std::max(rowHeight, kLabelHeight + kLabelGap + item.height);
        sheetWidth = std::max(sheetWidth, x + w + kMargin);
        x += w + kGap;
    }
    layout.width = std::max(sheetWidth, 1);
    // With no items this is 24, the two margins, and the width is 1, so the sheet is never empty.
    layout.height = y + rowHeight + kMargin;
    return layout;
}

Canvas panelSheet(const std::vector<LabelledGauge>& gauges, int maxWidth, PanelLayout* used) {
    std::vector<PanelItem> items;
    // The items point into `gauges`, which must stay unchanged while they are in use.
    for (const LabelledGauge& g : gauges) items.push_back({&g.name, g.picture.width, g.picture.height});
    PanelLayout layout = panelLayout(items, maxWidth, textWidth);
    Canvas sheet(layout.width, layout.height, layout.background);
    for (size_t i = 0; i < gauges.size(); ++i) {
        const PanelSlot& slot = layout.slots[i];
        drawText(sheet, gauges[i].name, slot.x, slot.y, slot.width, layout.labelHeight, layout.label);
        PicturePlace at = picturePlace(layout, i);
        paste(sheet, gauges[i].picture, at.x, at.y);
    }
    // Moved only now, because the loop above still reads the layout.
    if (used != nullptr) *used = std::move(layout);
    return sheet;
}
