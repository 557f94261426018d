// Draws one gauge as the host does after a frame: the chain root first, each
// element over the ones before it, placed by the results its value
// callbacks returned in that frame (placement.h). The plain statement of the
// drawing; the fast renderer (fastdraw.h) gives the same pixels.
#pragma once

#include <string>
#include <vector>

#include "placement.h"

// Draws the gauge's last frame onto a canvas the size of the root bitmap.
// `problems` collects what could not be drawn (missing bitmaps, masks).
Canvas drawGauge(DrivenGauge& gauge, GaugeArt& art, Rgb background, std::vector<std::string>* problems);

