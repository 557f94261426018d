// A sheet of gauges side by side, in rows, each labelled with its name.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

struct LabelledGauge {
    std::string name;
    Canvas picture;
};

inline constexpr int kDefaultSheetWidth = 1300;

// Gauges are laid out left to right in the order given, starting a new row
// when the next would pass `maxWidth`; a gauge wider than that gets a row of
// its own.
Canvas panelSheet(const std::vector<LabelledGauge>& gauges, int maxWidth);
