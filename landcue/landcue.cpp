// Approach logic unit: a gauge that shows nothing. Its string element's value
// callback tests three fixed rules over the gauge-level records on every call
// and sends the events of each rule that holds.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "text.h"
#include "value.h"

namespace {

constexpr uint32_t kNoVariable = 0;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr int32_t kThinWeight = 100;
constexpr ReadoutStyle kLogicStyle = {.fore_colour = kWhite, .back_colour = kBlack, .highlight_colour = kBlack,
                                      .font_name = "Courier New", .font_weight = kThinWeight};

// Host variables, named after what the rules make of them.
constexpr uint32_t kToken332 = 332;
constexpr uint32_t kModeToken = 60;  // 0 enables rule 1, 1 enables rule 2
constexpr uint32_t kToken112 = 112;
constexpr uint32_t kToken850 = 850;
constexpr uint32_t kToken849 = 849;
constexpr uint32_t kAirspeedToken = 61;  // knots
constexpr uint32_t kToken115 = 115;      // rule 2 clears it
constexpr uint32_t kToken333 = 333;
constexpr uint32_t kToken334 = 334;
constexpr uint32_t kVerticalRateToken = 556;
constexpr uint32_t kHeightMetresToken = 614;
constexpr uint32_t kToken103 = 103;
constexpr uint32_t kToken354 = 354;
constexpr uint32_t kToken329 = 329;
constexpr uint32_t kEngine1RpmToken = 626;  // percent
constexpr uint32_t kToken326 = 326;

// Events, in the order each rule sends them.
constexpr uint32_t kRule1Events[] = {0x10163, 0x10044};
constexpr uint32_t kRule2Events[] = {0x100FF, 0x10210, 0x10144, 0x1022E};
constexpr uint32_t kRule3Events[] = {0x10211};

// Rule limits; every bound is strict.
constexpr double kModeRule1 = 0.0;
constexpr double kModeRule2 = 1.0;
constexpr double kSwitchOn = 1.0;
constexpr double kFeetPerMetre = 3.2808;
constexpr double kRule1HeightBelowFeet = 30.0;
constexpr double kRule2AirspeedAbove = 80.0;
constexpr double kRule2AirspeedBelow = 200.0;
constexpr double kRule2Record329Above = 16000.0;
constexpr double kRule3RpmAbove = 95.0;
constexpr double kRule3Record326Above = 16300.0;

// Nothing shows in the 42-pixel box: the number stands 299 places to the right.
constexpr TextFormat kBlankFormat = textFormat("%300.0f");

// Gauge-level records, refreshed in this order at every update.
enum LevelVar : uint32_t {
    kRecord332, kMode, kRecord112, kRecord850, kRecord849, kAirspeed, kRecord115, kRecord333,
    kRecord334, kVerticalRate, kHeightMetres, kRecord103, kRecord354, kRecord329, kEngine1Rpm,
    kRecord326,
};
VarRecord levelVars[] = {
    {.token = kToken332},
    {.token = kModeToken},
    {.token = kToken112},
    {.token = kToken850},
    {.token = kToken849},
    {.token = kAirspeedToken},
    {.token = kToken115},
    {.token = kToken333},
    {.token = kToken334},
    {.token = kVerticalRateToken},
    {.token = kHeightMetresToken},
    {.token = kToken103},
    {.token = kToken354},
    {.token = kToken329},
    {.token = kEngine1RpmToken},
    {.token = kToken326},
};
static_assert(sizeof(levelVars) / sizeof(levelVars[0]) == kRecord326 + 1);

// Read at the moment of each test: an earlier rule's events may have changed it.
double levelValue(LevelVar var) { return levelVars[var].value; }

template <uint32_t N>
void sendEvents(const uint32_t (&events)[N]) {
    for (uint32_t event : events) sendEvent(event, 0);
}

// Comparisons are exact and strict, so a NaN in any tested record keeps its
// rule silent.
bool rule1Holds() {
    return levelValue(kMode) == kModeRule1 && levelValue(kVerticalRate) < 0.0 &&
           levelValue(kHeightMetres) * kFeetPerMetre < kRule1HeightBelowFeet &&
           levelValue(kRecord103) == kSwitchOn && levelValue(kRecord112) == kSwitchOn &&
           levelValue(kRecord115) == kSwitchOn;
}

bool rule2Holds() {
    return levelValue(kMode) == kModeRule2 && levelValue(kAirspeed) > kRule2AirspeedAbove &&
           levelValue(kAirspeed) < kRule2AirspeedBelow && levelValue(kRecord103) == kSwitchOn &&
           levelValue(kRecord112) == kSwitchOn && levelValue(kRecord329) > kRule2Record329Above;
}

bool rule3Holds() {
    return levelValue(kEngine1Rpm) > kRule3RpmAbove &&
           levelValue(kRecord326) > kRule3Record326Above;
}

// Unlike every other value callback, this one leaves image_flags alone. It
// keeps no memory: a rule sends its events again on every call that it holds.
double GAUGE_STDCALL approachLogicValue(StringElement* string) {
    double shown = roundToSingle(string->source.value);
    if (rule1Holds()) sendEvents(kRule1Events);
    if (rule2Holds()) {
        sendEvents(kRule2Events);
        // Only the value: the host's own fields of the record stay as they are.
        levelVars[kRecord115].value = 0.0;
    }
    if (rule3Holds()) sendEvents(kRule3Events);
    writeText(string, kBlankFormat, static_cast<float>(shown));
    return 0.0;
}

FailureEntry blankFailures[1] = {};
FailureEntry logicStringFailures[1] = {};

StringElement logicString = readout(kLogicStyle, {.corner = {0, 0}, .box = geometry::logic_string::kBoxSize,
                                                  .token = kNoVariable, .failures = logicStringFailures,
                                                  .callback = approachLogicValue});
ElementHeader* blankImageNext[] = {&logicString.header, nullptr};

StaticImageElement blankImage = staticImage({.bitmap = kBlankBitmap, .next = blankImageNext,
                                             .failures = blankFailures});

ElementHeader* elementsList = &blankImage.header;

MouseArea mouseAreas[] = {kMouseAreaParentBegin, kMouseAreaParentEnd, kMouseAreaEnd};

}  // namespace

const GaugeLevelVars gaugeLevelVars = levelVarsOf(levelVars);

GaugeHeader gaugeHeader = gaugeHeaderOf("landcue", &elementsList, mouseAreas, serviceCallback);
