// The fast renderer: the pixels of drawGauge and panelSheet (gaugedraw.h,
// panel.h), drawn for live panels and flight renders.
//
// What makes it fast:
// - each bitmap is converted once per load (fastraster.h): colour and
//   coverage per pixel inside a transparent border, runs of opaque pixels;
// - a turned picture is sampled only on the part of each row that can
//   reach it, and only inside the mask's runs;
// - every string is laid out and rasterised once (fasttext.h);
// - a frame is first described as a list of drawing steps; when the list is
//   the same as the last frame's the last canvas stands, and the leading
//   static images (the face) are drawn once; each frame puts the face back
//   only where the last one drew over it.
//
// The pixels are the plain renderer's, exactly (fastraster.h and fasttext.h
// say why); bench/tests/fastdraw_test.cpp compares the two on every shipped
// gauge over the scripted flight.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fastraster.h"
#include "fasttext.h"
#include "placement.h"
#include "panel.h"

// One step of drawing a gauge.
struct DrawStep {
    enum Kind { kCopy, kPlaced, kText } kind;
    const PreparedPicture* picture = nullptr;  // kCopy, kPlaced
    const PreparedMask* mask = nullptr;        // kPlaced through a mask
    int x = 0, y = 0;                          // kCopy: picture; kPlaced: mask; kText: box
    Placement placement = {0, 0, 0, 0};        // kPlaced
    std::string text = {};                     // kText
    TextStyle style = {};
    int width = 0, height = 0;                 // kText: the box
    bool fixed = false;                        // drawn the same whatever the results

    bool operator==(const DrawStep& other) const;
};

// A module's drawing state: its converted bitmaps, its strings, and the
// last frame.
struct FastCache {
    GaugeArt art;  // set art.module once the module is loaded
    std::map<uint32_t, PreparedPicture> pictures;
    std::map<uint32_t, PreparedMask> masks;
    TextCache text;

    bool drawn = false;
    std::vector<DrawStep> lastSteps;
    Canvas canvas;                    // the last frame
    uint64_t version = 0;             // new, unique in the process, whenever the canvas changes
    bool faceUnder = false;           // the canvas is the face but for `touched`
    std::vector<PixelBox> touched;    // where the last frame drew over the face
    std::vector<DrawStep> faceSteps;  // the leading fixed steps
    Rgb background = {0, 0, 0};
    Canvas face;                      // those steps alone on the background
};

// drawGauge, the same pixels and problems; the canvas stays valid until the
// next call with the same state.
const Canvas& drawGaugeFast(DrivenGauge& gauge, FastCache& cache, Rgb background,
                            std::vector<std::string>* problems);

// The next frame is drawn even if it is the same as the last (the face and
// the strings stay kept): for measuring.
void forgetLastFrame(FastCache& cache);

// A panel sheet's drawing state: label layout and the sheet itself.
struct FastPanel {
    TextCache text;
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> sizes;
    int maxWidth = 0;
    PanelLayout layout;
    Canvas sheet;
    std::vector<uint64_t> pasted;  // the version of each gauge's picture on the sheet
};

// panelSheet over `names[i]` and the last picture of `*gauges[i]`, the same
// pixels; only the gauges whose pictures changed are copied again.
const Canvas& panelSheetFast(FastPanel& panel, const std::vector<std::string>& names,
                             const std::vector<const FastCache*>& gauges, int maxWidth);
