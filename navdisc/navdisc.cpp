// Horizontal situation indicator: a compass card turning with the heading, a
// course pointer and deviation bar turning to the course relative to the
// heading, a heading marker, a bearing pointer, a vertical deviation pointer,
// distance and course readouts, and two knobs that send events.
#include "bitmaps.h"
#include "elements.h"
#include "gauge.h"
#include "geometry.h"
#include "mouse.h"
#include "text.h"
#include "value.h"

namespace {

// A sprite's mask is its picture's id plus one.
static_assert(kCoursePointerMaskBitmap == kCoursePointerBitmap + 1 &&
              kDeviationBarMaskBitmap == kDeviationBarBitmap + 1 && kCompassCardMaskBitmap == kCompassCardBitmap + 1);

// Host variables.
constexpr uint32_t kNoVariable = 0;
// Both distance strings name this token, each in its own source record, so the number and the
// hyphens are chosen from separate records of one variable.
constexpr uint32_t kDistanceToken = 31;
constexpr uint32_t kBearingToken = 39;
constexpr uint32_t kLateralDeviationToken = 40;
constexpr uint32_t kVerticalDeviationToken = 41;
constexpr uint32_t kHeadingToken = 81;
constexpr uint32_t kHeadingBugToken = 107;
constexpr uint32_t kCourseToken = 854;

// Knob events.
constexpr uint32_t kCourseKnobRightEvent = 0x1007F;
constexpr uint32_t kCourseKnobLeftEvent = 0x1007E;
// The right half of the heading knob sends the lower of its two event numbers, while the right
// half of the course knob sends the higher of its pair. One knob's numbers can't be derived from
// the other's pattern.
constexpr uint32_t kHeadingKnobRightEvent = 0x10157;
constexpr uint32_t kHeadingKnobLeftEvent = 0x10158;

// 127 units of lateral deviation move the bar 30.5 pixels towards -x.
constexpr double kDeviationBarXScale = -0.240157480314961;
// A vertical deviation of 100 becomes a shift of 30 along y.
constexpr double kGlideSlopeYScale = 0.3;
// The card and the pointers have opposite signs so that a pointer keeps its place on the card.
// With heading 30 and course 90 the card angle is 30 and the pointer angle is -(90 - 30) = -60,
// which is 90 apart. At heading 40 they are 40 and -50, still 90 apart. Changing one sign alone
// would make the pointer drift across the card as the heading changes.
constexpr double kCardAngleScale = 1.0;
constexpr double kPointerAngleScale = -1.0;

constexpr Point kCardCentre = geometry::card::kCentre;
// Shared by the course pointer and the deviation bar, which must turn about the same point to stay
// lined up.
constexpr Point kPointerCentre = geometry::course_pointer::kCentre;
constexpr Point kReadoutCorner = geometry::distance_readout::kCorner;

// The three colour bytes are equal, so the order of red and blue doesn't matter here.
constexpr uint32_t kReadoutGrey = 0x00CDCDCD;
constexpr uint32_t kBlack = 0x00000000;
constexpr int32_t kNormalWeight = 400;
constexpr ReadoutStyle kReadoutStyle = {.fore_colour = kReadoutGrey, .back_colour = kBlack,
                                        .highlight_colour = kBlack, .font_name = "Arial",
                                        .font_weight = kNormalWeight};

// Rounds to whole degrees without leading zeros or a wrap: 5 prints as "5" and 359.6 as "360".
constexpr TextFormat kCourseFormat = textFormat("%0.0f");
constexpr TextFormat kDistanceFormat = textFormat("%0.1f");
// Seven hyphens show; the number sits far to the right, outside the box.
constexpr TextFormat kDistanceDashesFormat = textFormat("-------%200.0f");

// Gauge-level records, refreshed in this order at every update.
enum LevelVar : uint32_t { kHeading, kCourse, kLateralDeviation, kHeadingBug };
// LevelVar indexes this array, so the entries must stand in the order of its enumerators. Swapping
// two entries would still compile, and the angle callbacks would then read the wrong variable.
VarRecord levelVars[] = {
    {.token = kHeadingToken},
    {.token = kCourseToken},
    {.token = kLateralDeviationToken},
    {.token = kHeadingBugToken},
};
// Catches a record added or removed without its enumerator: kHeadingBug is 3, so the array must
// hold 4. It checks the length only, not the order, and it relies on kHeadingBug staying the last
// enumerator.
static_assert(sizeof(levelVars) / sizeof(levelVars[0]) == kHeadingBug + 1);

// Returns what the last update left in the record, so the card, the course pointer, the bar and
// the heading marker all work from one heading between two updates.
double levelValue(LevelVar var) { return levelVars[var].value; }

// The angle of `a` measured from `b`. The wrap happens above 359, not 360,
// so equal angles give 0 and a difference of exactly -1 gives 359.
double relativeAngle(double a, double b) {
    constexpr double kFullTurn = 360.0;
    constexpr double kWrapAbove = 359.0;
    // The added turn keeps the difference positive when `a` is the smaller angle: 10 from 350 is
    // 370 - 350 = 20. One turn is added and at most one is taken off, so angles several turns out
    // of range are not brought back.
    double r = (a + kFullTurn) - b;
    // 350 from 10 is 710 - 10 = 700, which becomes 340. A difference of -0.5 gives 359.5 and so
    // returns -0.5. For angles from 0 up to but not including 360, the result therefore lies above
    // -1 and below 360, not strictly from 0. NaN fails the comparison and comes back as NaN.
    return r > kWrapAbove ? r - kFullTurn : r;
}

// ------------------------------------------------------------ pass-throughs

double GAUGE_STDCALL compassCardX(SpriteElement* sprite) { return passOn(sprite, sprite->x_source); }
double GAUGE_STDCALL compassCardY(SpriteElement* sprite) { return passOn(sprite, sprite->y_source); }
double GAUGE_STDCALL coursePointerX(SpriteElement* sprite) { return passOn(sprite, sprite->x_source); }
double GAUGE_STDCALL coursePointerY(SpriteElement* sprite) { return passOn(sprite, sprite->y_source); }
// Unlike the heading marker's value, the bearing has no heading subtracted here. It goes to the
// needle's scale table just as the host supplies it.
double GAUGE_STDCALL bearingPointerValue(NeedleElement* needle) { return passOn(needle, needle->source); }
// The sideways shift comes from the bar's own x record, not from the gauge-level record with the
// same token.
double GAUGE_STDCALL deviationBarX(SpriteElement* sprite) { return passOn(sprite, sprite->x_source); }
double GAUGE_STDCALL deviationBarY(SpriteElement* sprite) { return passOn(sprite, sprite->y_source); }
double GAUGE_STDCALL glideSlopeX(SliderElement* slider) { return passOn(slider, slider->x_source); }
double GAUGE_STDCALL glideSlopeY(SliderElement* slider) { return passOn(slider, slider->y_source); }

// ------------------------------------------------------------------ angles
// These read the gauge-level records, which the update has refreshed, not
// the elements' own angle sources.

double GAUGE_STDCALL compassCardAngle(SpriteElement* sprite) {
    markUpdated(sprite);
    return levelValue(kHeading);
}

// With course 20 and heading 350 this gives 380 - 350 = 30. The result is positive clockwise from
// the heading, and the element's scale of -1 then reverses it.
double GAUGE_STDCALL coursePointerAngle(SpriteElement* sprite) {
    markUpdated(sprite);
    return relativeAngle(levelValue(kCourse), levelValue(kHeading));
}

// Must stay the same calculation as coursePointerAngle. If the two differed, the bar would no
// longer lie parallel to the pointer it belongs to.
double GAUGE_STDCALL deviationBarAngle(SpriteElement* sprite) {
    markUpdated(sprite);
    return relativeAngle(levelValue(kCourse), levelValue(kHeading));
}

// The result is looked up in the needle's scale table. With the marker at 29.5 and the heading at
// 30 it is -0.5, so the lookup can receive values slightly below 0.
double GAUGE_STDCALL headingMarkerValue(NeedleElement* needle) {
    markUpdated(needle);
    return relativeAngle(levelValue(kHeadingBug), levelValue(kHeading));
}

// ---------------------------------------------------------------- readouts

double GAUGE_STDCALL courseReadoutText(StringElement* string) {
    markUpdated(string);
    // Reads the string's own record, while the pointer takes the same variable from the
    // gauge-level records.
    double course = roundToSingle(string->source.value);
    writeText(string, kCourseFormat, static_cast<float>(course));
    return 0.0;
}

// The two distance strings share a place and show each other's opposite:
// the number when the distance is 0 or more (or not a number), the hyphens
// when it is negative. Both texts are written either way.
double GAUGE_STDCALL distanceReadoutText(StringElement* string) {
    markUpdated(string);
    double distance = roundToSingle(string->source.value);
    // The test uses the same converted value that is printed, so the sign that hides the string
    // and the number in it can't disagree.
    setHidden(string, distance < 0.0);
    writeText(string, kDistanceFormat, static_cast<float>(distance));
    return 0.0;
}

double GAUGE_STDCALL distanceDashesText(StringElement* string) {
    markUpdated(string);
    double distance = roundToSingle(string->source.value);
    // Written as a negation and not as distance >= 0 because NaN fails both comparisons. With >= a
    // NaN distance would leave this string visible on top of the number.
    setHidden(string, !(distance < 0.0));
    // The format has a conversion to fill, so the distance is still passed. For -1 the text is
    // seven hyphens, 198 blanks and "-1".
    writeText(string, kDistanceDashesFormat, static_cast<float>(distance));
    return 0.0;
}

// ------------------------------------------------------------------- knobs

int32_t GAUGE_STDCALL courseKnobRightClick(void*, uint32_t) { return sendClickEvent(kCourseKnobRightEvent); }
// The click callbacks ignore both arguments. The choice of knob and direction lies entirely in
// which area of mouseAreas names the callback.
int32_t GAUGE_STDCALL courseKnobLeftClick(void*, uint32_t) { return sendClickEvent(kCourseKnobLeftEvent); }
int32_t GAUGE_STDCALL headingKnobRightClick(void*, uint32_t) { return sendClickEvent(kHeadingKnobRightEvent); }
int32_t GAUGE_STDCALL headingKnobLeftClick(void*, uint32_t) { return sendClickEvent(kHeadingKnobLeftEvent); }

// Copies of the geometry's tables: the host's records are writable.
std::array bearingPointerScale = geometry::bearing_pointer::kScale;
std::array headingMarkerScale = geometry::heading_marker::kScale;

FailureEntry hsiFaceFailures[1] = {};
FailureEntry compassCardFailures[1] = {};
FailureEntry distanceReadoutFailures[1] = {};
FailureEntry distanceDashesFailures[1] = {};
FailureEntry courseReadoutFailures[1] = {};
FailureEntry coursePointerFailures[1] = {};
FailureEntry bearingPointerFailures[1] = {};
FailureEntry deviationBarFailures[1] = {};
FailureEntry glideSlopePointerFailures[1] = {};
FailureEntry headingMarkerFailures[1] = {};

// The chain is declared from its last element back to the root, so that
// each child list can name the element after it.

NeedleElement headingMarker = needle({.bitmap = kHeadingMarkerBitmap, .position = geometry::heading_marker::kPivot,
                                      .offset = geometry::heading_marker::kOffset, .failures = headingMarkerFailures},
                                     {.token = kHeadingBugToken, .scale = headingMarkerScale,
                                      .callback = headingMarkerValue});
// Child lists end with a null pointer. To insert an element, name it in the list of the element
// before it and give it a list naming the one after.
ElementHeader* glideSlopePointerNext[] = {&headingMarker.header, nullptr};

SliderElement glideSlopePointer = {
    .header = elementHeader(kSlider, {.bitmap = kGlideSlopePointerBitmap,
                                      .position = geometry::glide_slope_pointer::kPosition,
                                      .next = glideSlopePointerNext, .failures = glideSlopePointerFailures}),
    .x_source = {.token = kNoVariable},
    .y_source = {.token = kVerticalDeviationToken},
    .y_scale = kGlideSlopeYScale,
    .x_callback = glideSlopeX,
    .y_callback = glideSlopeY,
};
ElementHeader* deviationBarNext[] = {&glideSlopePointer.header, nullptr};

// The angle is given no token because deviationBarAngle takes both of its inputs from the
// gauge-level records. Only x follows a variable of its own.
SpriteElement deviationBar = sprite({.bitmap = kDeviationBarBitmap, .offset = kPointerCentre,
                                     .next = deviationBarNext, .failures = deviationBarFailures},
                                    {.x = {.token = kLateralDeviationToken, .scale = kDeviationBarXScale,
                                           .callback = deviationBarX},
                                     .y = {.callback = deviationBarY},
                                     .angle = {.scale = kPointerAngleScale, .callback = deviationBarAngle}});
ElementHeader* bearingPointerNext[] = {&deviationBar.header, nullptr};

NeedleElement bearingPointer = needle({.bitmap = kBearingPointerBitmap, .position = geometry::bearing_pointer::kPivot,
                                       .offset = geometry::bearing_pointer::kOffset, .next = bearingPointerNext,
                                       .failures = bearingPointerFailures},
                                      {.token = kBearingToken, .scale = bearingPointerScale,
                                       .callback = bearingPointerValue});
ElementHeader* coursePointerNext[] = {&bearingPointer.header, nullptr};

// The angle's record is carried, but the angle reads G(854).
SpriteElement coursePointer = sprite({.bitmap = kCoursePointerBitmap, .offset = kPointerCentre,
                                      .next = coursePointerNext, .failures = coursePointerFailures},
                                     {.x = {.callback = coursePointerX},
                                      .y = {.callback = coursePointerY},
                                      .angle = {.token = kCourseToken, .scale = kPointerAngleScale,
                                                .callback = coursePointerAngle}});
ElementHeader* courseReadoutNext[] = {&coursePointer.header, nullptr};

StringElement courseReadout = readout(kReadoutStyle, {.corner = geometry::course_readout::kCorner,
                                                      .box = geometry::course_readout::kBoxSize,
                                                      .token = kCourseToken, .next = courseReadoutNext,
                                                      .failures = courseReadoutFailures,
                                                      .callback = courseReadoutText});
ElementHeader* distanceDashesNext[] = {&courseReadout.header, nullptr};

// Placed at the same corner as distanceReadout but with its own box size. The pair relies on their
// callbacks hiding one of the two.
StringElement distanceDashes = readout(kReadoutStyle, {.corner = kReadoutCorner,
                                                       .box = geometry::distance_readout::kDashesBoxSize,
                                                       .token = kDistanceToken, .next = distanceDashesNext,
                                                       .failures = distanceDashesFailures,
                                                       .callback = distanceDashesText});
ElementHeader* distanceReadoutNext[] = {&distanceDashes.header, nullptr};

StringElement distanceReadout = readout(kReadoutStyle, {.corner = kReadoutCorner,
                                                        .box = geometry::distance_readout::kBoxSize,
                                                        .token = kDistanceToken, .next = distanceReadoutNext,
                                                        .failures = distanceReadoutFailures,
                                                        .callback = distanceReadoutText});
ElementHeader* compassCardNext[] = {&distanceReadout.header, nullptr};

// The angle's record is carried, but the angle reads G(81).
SpriteElement compassCard = sprite({.bitmap = kCompassCardBitmap, .offset = kCardCentre,
                                    .next = compassCardNext, .failures = compassCardFailures},
                                   {.x = {.callback = compassCardX},
                                    .y = {.callback = compassCardY},
                                    .angle = {.token = kHeadingToken, .scale = kCardAngleScale,
                                              .callback = compassCardAngle}});
ElementHeader* hsiFaceNext[] = {&compassCard.header, nullptr};

StaticImageElement hsiFace = staticImage({.bitmap = kFaceBitmap, .next = hsiFaceNext, .failures = hsiFaceFailures});

// The gauge header receives the address of this pointer, so it has to be a lasting object and not
// a temporary.
ElementHeader* elementsList = &hsiFace.header;

// Each knob is split into a right and a left area, and the cursor half, the area and the callback
// in a row must all name the same side. The closing entries must stay last, after the click areas.
MouseArea mouseAreas[] = {
    kMouseAreaParentBegin,
    clickArea(geometry::course_knob::kRightArea, kCursorRightHalf, kClickFlagsKnob, courseKnobRightClick),
    clickArea(geometry::course_knob::kLeftArea, kCursorLeftHalf, kClickFlagsKnob, courseKnobLeftClick),
    clickArea(geometry::heading_knob::kRightArea, kCursorRightHalf, kClickFlagsKnob, headingKnobRightClick),
    clickArea(geometry::heading_knob::kLeftArea, kCursorLeftHalf, kClickFlagsKnob, headingKnobLeftClick),
    kMouseAreaParentEnd,
    kMouseAreaEnd,
};

}  // namespace

// Handing the array over is what gets its records refreshed at each update. Without it the angle
// callbacks would keep reading the initial values.
const GaugeLevelVars gaugeLevelVars = levelVarsOf(levelVars);

GaugeHeader gaugeHeader = gaugeHeaderOf("navdisc", &elementsList, mouseAreas, serviceCallback);
