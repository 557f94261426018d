// The renderer's cost per frame, the plain reference and the fast one side
// by side in one run: every module runs the frames of the flight (not
// timed), then each frame is drawn each way in turn, gauge by gauge, and the
// panel sheet of them all. "fast" keeps what did not change since the last
// frame, as a live panel does; "redrawn" draws every frame afresh (converted
// bitmaps, the face and the strings' rasters still kept).
#pragma once

#include <string>
#include <vector>

#include "commands/bench/measure.h"

// Medians over the frames, in ms: one row per gauge, then "sheet" and
// "panel" (all the gauges and the sheet).
struct DrawRow {
    std::string name;
    std::string size;  // "298x248"; empty for the sheet and the panel
    double reference = 0.0;
    double fast = 0.0;
    double redrawn = 0.0;
};

// False with `error` when a module cannot be opened for drawing.
bool measureDrawing(const std::vector<std::string>& paths, const FlightFrames& flight, uint32_t width,
                    std::vector<DrawRow>* rows, std::string* error);
