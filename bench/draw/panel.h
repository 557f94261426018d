// A sheet of gauges side by side, in rows, each labelled with its name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raster.h"
#include "textdraw.h"

struct LabelledGauge {
    std::string name;
    Canvas picture;
};

inline constexpr int kDefaultSheetWidth = 1300;

// The layout panelSheet draws, for drawing the same sheet another way.
struct PanelSlot {
    int x, y;   // the label's top-left corner; the picture is below it
    int width;  // of the column: the picture or its label, whichever is wider
};
struct PanelLayout {
    int width, height;
    Rgb background;
    TextStyle label;
    int labelHeight;
    int pictureBelow;  // from a label's top to its picture's top
    std::vector<PanelSlot> slots;
};
struct PanelItem {
    const std::string* name;
    int width, height;  // of the picture
};
PanelLayout panelLayout(const std::vector<PanelItem>& items, int maxWidth,
                        const std::function<int(const std::string&, const TextStyle&)>& labelWidth);

// Where the i-th picture of a sheet lies: its top-left corner on the sheet.
struct PicturePlace {
    int x, y;
};
inline PicturePlace picturePlace(const PanelLayout& layout, size_t i) {
    return {layout.slots[i].x, layout.slots[i].y + layout.pictureBelow};
}

// Gauges are laid out left to right in the order given, starting a new row
// when the next would pass `maxWidth`; a gauge wider than that gets a row of
// its own. `used`, when given, receives the layout drawn.
Canvas panelSheet(const std::vector<LabelledGauge>& gauges, int maxWidth, PanelLayout* used = nullptr);
