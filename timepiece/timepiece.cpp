// Panel clock: two two-digit windows, a sweep hand on a 60-unit scale, a
// decimal readout below the centre and three click areas. It binds no sound
// library and loads nothing.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "text.h"
#include "value.h"

namespace {

// The icon names two images; only the first exists, and since its value
// stays 0.0 only the first is ever chosen.
constexpr uint32_t kFaceIconMode = 3;
constexpr uint32_t kFaceIconImages = 2;

constexpr uint32_t kNoVariable = 0;
constexpr uint32_t kLeftWindowToken = 3;
constexpr uint32_t kRightWindowToken = 4;
constexpr uint32_t kSweepToken = 5;
constexpr uint32_t kLowerReadoutToken = 336;

constexpr uint32_t kCornerAreaEvent = 0x1007D;
constexpr uint32_t kLowerRightAreaEvent = 0x100FD;
constexpr uint32_t kLowerLeftAreaEvent = 0x100FE;

constexpr Point kFaceCentre = geometry::sweep_hand::kPivot;
constexpr Point kSweepHandHub = geometry::sweep_hand::kOffset;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr int32_t kMediumWeight = 500;
constexpr ReadoutStyle kReadoutStyle = {.fore_colour = kWhite, .back_colour = kBlack, .highlight_colour = kBlack,
                                        .font_name = "Quartz", .font_weight = kMediumWeight};

constexpr TextFormat kWindowFormat = textFormat("%02.0f");
constexpr TextFormat kLowerReadoutFormat = textFormat("%05.2f");

// Gauge-level records, refreshed in this order at every update. The right
// window's record is refreshed only: that window reads its own source.
enum LevelVar : uint32_t { kLeftWindow, kRightWindow, kSweep, kLowerReadout };
VarRecord levelVars[] = {
    {.token = kLeftWindowToken},
    {.token = kRightWindowToken},
    {.token = kSweepToken},
    {.token = kLowerReadoutToken},
};
static_assert(sizeof(levelVars) / sizeof(levelVars[0]) == kLowerReadout + 1);

double levelValue(LevelVar var) { return levelVars[var].value; }

// Formats the single-precision neighbour of `value` and returns it.
double showRounded(StringElement* string, const TextFormat& format, double value) {
    double rounded = roundToSingle(value);
    writeText(string, format, static_cast<float>(rounded));
    return rounded;
}

double GAUGE_STDCALL faceIconValue(IconElement* icon) { return passOn(icon, icon->source); }

double GAUGE_STDCALL leftWindowValue(StringElement* string) {
    markUpdated(string);
    return showRounded(string, kWindowFormat, levelValue(kLeftWindow));
}

double GAUGE_STDCALL rightWindowValue(StringElement* string) {
    markUpdated(string);
    return showRounded(string, kWindowFormat, string->source.value);
}

// Unrounded: values above 59 lie beyond the last scale point, for the host.
double GAUGE_STDCALL sweepHandValue(NeedleElement* needle) {
    markUpdated(needle);
    return levelValue(kSweep);
}

double GAUGE_STDCALL lowerReadoutValue(StringElement* string) {
    markUpdated(string);
    return showRounded(string, kLowerReadoutFormat, levelValue(kLowerReadout));
}

int32_t GAUGE_STDCALL cornerAreaClick(void*, uint32_t) { return sendClickEvent(kCornerAreaEvent); }
int32_t GAUGE_STDCALL lowerRightAreaClick(void*, uint32_t) { return sendClickEvent(kLowerRightAreaEvent); }
int32_t GAUGE_STDCALL lowerLeftAreaClick(void*, uint32_t) { return sendClickEvent(kLowerLeftAreaEvent); }

// Clockwise from the top; the last point stands for 59, just short of the top.
// A copy of the geometry's table: the host's records are writable.
std::array sweepHandScale = geometry::sweep_hand::kScale;

FailureEntry clockFaceFailures[1] = {};
FailureEntry faceIconFailures[1] = {};
FailureEntry leftWindowFailures[1] = {};
FailureEntry rightWindowFailures[1] = {};
FailureEntry sweepHandFailures[1] = {};
FailureEntry lowerReadoutFailures[1] = {};

// The chain is declared from its last element back to the root, so that
// each child list can name the element after it.

StringElement lowerReadout = readout(kReadoutStyle, {.corner = geometry::lower_readout::kCorner,
                                                    .box = geometry::lower_readout::kBoxSize,
                                                    .token = kLowerReadoutToken, .failures = lowerReadoutFailures,
                                                    .callback = lowerReadoutValue});
ElementHeader* sweepHandNext[] = {&lowerReadout.header, nullptr};

NeedleElement sweepHand = needle({.bitmap = kSweepHandBitmap, .position = kFaceCentre, .offset = kSweepHandHub,
                                  .next = sweepHandNext, .failures = sweepHandFailures},
                                 {.token = kSweepToken, .scale = sweepHandScale, .callback = sweepHandValue});
ElementHeader* rightWindowNext[] = {&sweepHand.header, nullptr};

StringElement rightWindow = readout(kReadoutStyle, {.corner = geometry::right_window::kCorner,
                                                   .box = geometry::right_window::kBoxSize,
                                                   .token = kRightWindowToken, .next = rightWindowNext,
                                                   .failures = rightWindowFailures, .callback = rightWindowValue});
ElementHeader* leftWindowNext[] = {&rightWindow.header, nullptr};

StringElement leftWindow = readout(kReadoutStyle, {.corner = geometry::left_window::kCorner,
                                                  .box = geometry::left_window::kBoxSize, .token = kLeftWindowToken,
                                                  .next = leftWindowNext, .failures = leftWindowFailures,
                                                  .callback = leftWindowValue});
ElementHeader* faceIconNext[] = {&leftWindow.header, nullptr};

IconElement faceIcon = icon({.bitmap = kFaceBitmap, .next = faceIconNext, .failures = faceIconFailures},
                            {.token = kNoVariable, .mode = kFaceIconMode, .count = kFaceIconImages,
                             .callback = faceIconValue});
ElementHeader* clockFaceNext[] = {&faceIcon.header, nullptr};

StaticImageElement clockFace = staticImage({.bitmap = kFaceBitmap, .next = clockFaceNext,
                                            .failures = clockFaceFailures});

ElementHeader* elementsList = &clockFace.header;

MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    clickArea(geometry::kCornerArea, kCursorHand, kClickFlagsButton, cornerAreaClick),
    clickArea(geometry::kLowerRightArea, kCursorRightHalf, kClickFlagsButton, lowerRightAreaClick),
    clickArea(geometry::kLowerLeftArea, kCursorLeftHalf, kClickFlagsButton, lowerLeftAreaClick),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

}  // namespace

const GaugeLevelVars gaugeLevelVars = levelVarsOf(levelVars);

GaugeHeader gaugeHeader = gaugeHeaderOf("timepiece", &elementsList, mouseAreas, serviceCallbackWithoutSound);
