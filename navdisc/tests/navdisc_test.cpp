// The horizontal situation indicator through its shipped module: ten
// elements, four gauge-level records, angles taken relative to the heading,
// a distance readout that trades places with a row of hyphens, and four
// knob areas.
#include <cmath>
#include <utility>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

using namespace geometry;

// Loads the gauge through the shared fixture and checks it from two sides: the records it ships
// with, and the results its callbacks give. Angle tests put host values in by token and run one
// update, so the callbacks find them in the gauge-level records; readout tests write straight into
// an element's own source. A decoy goes into whichever of the two a callback must leave alone. The
// last tests read the bitmaps and compare them with the geometry constants, so a change to
// artwork, geometry or records shows up as a mismatch between them.
constexpr uint32_t kHeading = 81;
constexpr uint32_t kCourse = 854;
constexpr uint32_t kLateralDeviation = 40;
constexpr uint32_t kHeadingBug = 107;

// Places in the chain.
enum Place : size_t {
    // The order is the chain order, because these values index chain() directly. kElements comes
    // last so that it equals the number of places, here 10; a new element must go in before it and
    // at its true position.
    kFace, kCard, kDistance, kDashes, kCourseText, kPointer, kBearing, kBar, kGlideSlope, kMarker,
    kElements,
};

// A value no callback should return: each element's own copy of a record
// that it must not read.
constexpr double kDecoy = 999.0;

// The typed accessors pass the expected kind along with the place, so a test names an element once
// and gets it as the right struct. load() has to come first, since the accessors look into the
// loaded gauge.
class Navdisc : public GaugeTest {
protected:
    void SetUp() override { load("navdisc"); }

    SpriteElement* sprite(Place p) { return element<SpriteElement>(p, kSprite); }
    StringElement* string(Place p) { return element<StringElement>(p, kString); }
    NeedleElement* needle(Place p) { return element<NeedleElement>(p, kNeedle); }
    SliderElement* slider() { return element<SliderElement>(kGlideSlope, kSlider); }

    // Host values, then one update, so the gauge-level records hold them.
    void setLevel(std::initializer_list<std::pair<uint32_t, double>> values) {
        // Tokens that are not listed keep the value an earlier call gave them, so a test that
        // depends on a token has to name it. The values must be in place before the update, which
        // copies them into the records. The update's own host calls are then cleared, leaving the
        // log empty for what the test does next.
        for (auto [token, value] : values) fakeHost().values[token] = value;
        service(kServiceUpdate);
        fakeHost().calls.clear();
    }
    bool hidden(Place p) { return chain()[p]->image_flags & kImageFlagHidden; }
};

// NaN compares unequal to itself, so a plain == would fail the cases that expect NaN to come
// through. Zeros of either sign still count as equal here.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// ------------------------------------------------------------------ records

struct ElementRow {
    Place place;
    uint32_t kind;
    uint32_t resource;
    Point position;
    Point offset;
};

TEST_F(Navdisc, ChainHoldsTheTenElementsInOrder) {
    const ElementRow rows[] = {
        {kFace, kStaticImage, 256, {0, 0}, {0, 0}},
        {kCard, kSprite, 8192, {0, 0}, card::kCentre},
        {kDistance, kString, kNoBitmap, distance_readout::kCorner, {0, 0}},
        {kDashes, kString, kNoBitmap, distance_readout::kCorner, {0, 0}},
        {kCourseText, kString, kNoBitmap, course_readout::kCorner, {0, 0}},
        {kPointer, kSprite, 5120, {0, 0}, course_pointer::kCentre},
        {kBearing, kNeedle, 8704, bearing_pointer::kPivot, bearing_pointer::kOffset},
        {kBar, kSprite, 5632, {0, 0}, course_pointer::kCentre},
        {kGlideSlope, kSlider, 6144, glide_slope_pointer::kPosition, {0, 0}},
        {kMarker, kNeedle, 4608, heading_marker::kPivot, heading_marker::kOffset},
    };
    auto all = chain();
    // This has to stop the test on a wrong length, because the loop below indexes the chain by
    // place up to kMarker, which is 9.
    ASSERT_EQ(all.size(), static_cast<size_t>(kElements)) << "navdisc chain length";
    for (const ElementRow& row : rows) {
        expectElement(all[row.place], {
            .kind = row.kind,
            .resource_id = row.resource,
            .position = row.position,
            .offset = row.offset,
            .image_flags = kImageFlagsDefault,
            .last = row.place == kMarker,
        });
    }
}

struct SpriteRow {
    Place place;
    uint32_t xToken, yToken, angleToken;
    double xScale, yScale, angleScale;
};

TEST_F(Navdisc, SpritesCarryTheirTokensAndScales) {
    // The bar has no angle token although it turns: its callback takes course and heading from the
    // gauge-level records. Its x scale is negative, so a deviation of 127 comes to -30.5 and one
    // of -127 to 30.5.
    const SpriteRow rows[] = {
        {kCard, 0, 0, kHeading, 0.0, 0.0, 1.0},
        {kPointer, 0, 0, kCourse, 0.0, 0.0, -1.0},
        {kBar, kLateralDeviation, 0, 0, -0.240157480314961, 0.0, -1.0},
    };
    for (const SpriteRow& row : rows) {
        expectSprite(sprite(row.place), {
            .x_token = row.xToken,
            .y_token = row.yToken,
            .angle_token = row.angleToken,
            .x_scale = row.xScale,
            .y_scale = row.yScale,
            .angle_scale = row.angleScale,
            .image_scale_x = 1.0f,
            .image_scale_y = 1.0f,
        });
    }
    SliderElement* g = slider();
    EXPECT_EQ(g->x_source.token, 0u) << where(&g->header, "x_source");
    EXPECT_EQ(g->y_source.token, 41u) << where(&g->header, "y_source");
    EXPECT_EQ(g->y_scale, 0.3) << where(&g->header, "y_scale");
}

struct StringRow {
    Place place;
    uint32_t token;
    BoxSize box;
};

TEST_F(Navdisc, ReadoutsCarryTheirBoxesTokensAndFont) {
    const StringRow rows[] = {
        {kDistance, 31, boxSize(distance_readout::kBoxSize)},
        {kDashes, 31, boxSize(distance_readout::kDashesBoxSize)},
        {kCourseText, kCourse, boxSize(course_readout::kBoxSize)},
    };
    for (const StringRow& row : rows) {
        expectString(string(row.place), {
            .token = row.token,
            .box = row.box,
            .fore_colour = 0x00CDCDCD,
            .back_colour = 0,
            .highlight_colour = 0,
            .font = "Arial",
            .font_weight = 400,
        });
    }
}

TEST_F(Navdisc, NeedlesCarryTheirTokensAndScaleTables) {
    struct Row {
        Place place;
        uint32_t token;
        std::vector<ScalePoint> points;
    };
    const Row rows[] = {
        {kBearing, 39, {bearing_pointer::kScale.begin(), bearing_pointer::kScale.end()}},
        {kMarker, kHeadingBug, {heading_marker::kScale.begin(), heading_marker::kScale.end()}},
    };
    for (const Row& row : rows) {
        expectNeedle(needle(row.place), {.token = row.token, .scale = row.points});
    }
}

TEST_F(Navdisc, UpdateRefreshesHeadingCourseDeviationAndHeadingBugInOrder) {
    service(kServiceUpdate);
    // The comparison is on the whole list, so order and repeats count as well as membership: a
    // fifth record, or the same four in another order, fails.
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{kHeading, kCourse, kLateralDeviation, kHeadingBug}))
        << "navdisc gaugeLevelVars";
    EXPECT_TRUE(eventsSent().empty()) << "navdisc update sent an event";
}

// ------------------------------------------------------------------- angles

struct AngleCase {
    double a, b, expected;
};

// relativeAngle(a, b) = (a + 360) - b, less 360 only above 359.
const AngleCase kAngleCases[] = {
    {10, 350, 20},   {350, 10, 340},   {0, 0, 0},      {90, 90, 0},   {10, 11, 359},
    {10, 10.5, -0.5}, {359, 0, 359},   {0, 359.5, 0.5}, {180, 0, 180}, {0, 90, 270},
    {quietNaN(), 0, quietNaN()},       {0, quietNaN(), quietNaN()},
};

TEST_F(Navdisc, CoursePointerAndDeviationBarTurnToTheCourseFromTheGaugeLevelRecords) {
    for (const AngleCase& c : kAngleCases) {
        setLevel({{kCourse, c.a}, {kHeading, c.b}});
        // Their own angle sources must not be what they read.
        sprite(kPointer)->angle_source.value = kDecoy;
        sprite(kBar)->angle_source.value = kDecoy;
        // Pointer and bar must give the same angle for the same course and heading, or the bar
        // would no longer lie along the pointer's line. Hence one table serves both.
        for (Place p : {kPointer, kBar}) {
            double got = callValue(sprite(p), "angle_callback");
            EXPECT_TRUE(same(got, c.expected)) << where(chain()[p], "angle_callback") << " with course "
                                               << c.a << ", heading " << c.b << ": " << got;
        }
    }
}

TEST_F(Navdisc, HeadingMarkerTurnsToTheHeadingBugFromTheGaugeLevelRecords) {
    for (const AngleCase& c : kAngleCases) {
        // The course is a decoy here because the marker uses the same arithmetic as the course
        // pointer; a callback wired to the wrong record would otherwise go unnoticed whenever the
        // two values agreed.
        setLevel({{kHeadingBug, c.a}, {kHeading, c.b}, {kCourse, kDecoy}});
        needle(kMarker)->source.value = kDecoy;
        double got = callValue(needle(kMarker));
        EXPECT_TRUE(same(got, c.expected)) << where(chain()[kMarker]) << " with G(107) " << c.a
                                           << ", G(81) " << c.b << ": " << got;
    }
}

TEST_F(Navdisc, CompassCardTurnsWithTheGaugeLevelHeadingUnchanged) {
    // 360, -10 and 720 are in the list to show that the card's angle is not wrapped into one turn,
    // unlike the relative angles, which may have 360 taken off.
    for (double heading : {0.0, 90.0, 359.5, 360.0, -10.0, 720.0}) {
        setLevel({{kHeading, heading}});
        sprite(kCard)->angle_source.value = kDecoy;
        EXPECT_EQ(callValue(sprite(kCard), "angle_callback"), heading)
            << where(chain()[kCard], "angle_callback") << " with G(81) " << heading;
    }
    // Heading 90, course 0: the card stands at 90, the pointer's callback gives 270.
    setLevel({{kHeading, 90.0}, {kCourse, 0.0}});
    EXPECT_EQ(callValue(sprite(kCard), "angle_callback"), 90.0);
    EXPECT_EQ(callValue(sprite(kPointer), "angle_callback"), 270.0);
}

// ------------------------------------------------------------ pass-throughs

TEST_F(Navdisc, PassThroughsReturnTheirOwnSourceUnchanged) {
    struct Row {
        Place place;
        const char* field;
        size_t source;  // index into the element's source records: x 0, y 1
    };
    const Row rows[] = {
        {kCard, "x_callback", 0},       {kCard, "y_callback", 1},
        {kPointer, "x_callback", 0},    {kPointer, "y_callback", 1},
        {kBearing, "value_callback", 0},
        {kBar, "x_callback", 0},        {kBar, "y_callback", 1},
        {kGlideSlope, "x_callback", 0}, {kGlideSlope, "y_callback", 1},
    };
    // With every gauge-level record at 999, a callback that read one of them instead of its own
    // source would return 999 and match none of the values below. The marker and the angle
    // callbacks are left out of the rows because they are meant to read these records.
    setLevel({{kHeading, kDecoy}, {kCourse, kDecoy}, {kLateralDeviation, kDecoy}, {kHeadingBug, kDecoy}});
    for (const Row& row : rows) {
        ElementHeader* e = chain()[row.place];
        for (double value : {127.0, 0.0, -42.5, 400.0, quietNaN()}) {
            sourcesOf(e)[row.source].record->value = value;
            double got = callValue(e, row.field);
            EXPECT_TRUE(same(got, value)) << where(e, row.field) << " for " << value << ": " << got;
        }
    }
}

// ----------------------------------------------------------------- readouts

struct DistanceCase {
    double distance;
    const char* readoutText;
    bool readoutShown;  // the hyphens show exactly when the number does not
};

TEST_F(Navdisc, DistanceReadoutAndHyphensShowEachOtherOnTheSinglePrecisionValue) {
    // The double is narrowed to float before it is both formatted and compared with zero. That
    // decides the close cases: 12.35 as a double lies just under the half and would print 12.3,
    // and 7.45 lies just over and would print 7.5. NaN is not below zero, so the number stays
    // shown as nan, while -0.04 is hidden although its text reads -0.0.
    const DistanceCase cases[] = {
        {-1.0, "-1.0", false},
        {0.0, "0.0", true},
        {-0.04, "-0.0", false},
        {12.35, "12.4", true},  // 12.350000381... as a float
        {7.45, "7.4", true},    // 7.449999809... as a float
        {250.06, "250.1", true},
        {-1e-50, "-0.0", true},  // negative as a double, -0.0 as a float: not below 0
        {quietNaN(), "nan", true},
        {-infinity(), "-inf", false},
    };
    for (const DistanceCase& c : cases) {
        string(kDistance)->source.value = c.distance;
        string(kDashes)->source.value = c.distance;
        // The return value is 0.0 whatever the distance is; the result lies in the text buffer and
        // the hidden flag. The text is checked for hidden readouts too, so the callback must write
        // it in both states.
        EXPECT_EQ(callText(string(kDistance)), 0.0);
        EXPECT_EQ(text(), c.readoutText) << where(chain()[kDistance]) << " text for " << c.distance;
        EXPECT_EQ(!hidden(kDistance), c.readoutShown) << where(chain()[kDistance]) << " shown for "
                                                      << c.distance;
        EXPECT_EQ(callText(string(kDashes)), 0.0);
        // The text has to be copied before the next callText, which writes a new one. Its length
        // is 7 hyphens plus a value padded to 200 columns, so 207 for -1.0 and for nan alike.
        std::string dashes = text();
        EXPECT_EQ(dashes.size(), 207u) << where(chain()[kDashes]) << " text length for " << c.distance;
        EXPECT_EQ(dashes.substr(0, 8), "------- ") << where(chain()[kDashes]) << " for " << c.distance;
        EXPECT_EQ(hidden(kDashes), c.readoutShown) << where(chain()[kDashes]) << " hidden for "
                                                   << c.distance;
    }
}

TEST_F(Navdisc, DistanceElementsFollowEachCallBothWays) {
    // The signs alternate so that each flag has to be set and cleared again in turn. A callback
    // that set its flag but did not clear it would pass a single case and fail at the next
    // distance.
    for (double distance : {-1.0, 5.0, -2.0, 0.0}) {
        bool negative = distance < 0.0;
        string(kDistance)->source.value = distance;
        string(kDashes)->source.value = distance;
        callText(string(kDistance));
        callText(string(kDashes));
        EXPECT_EQ(hidden(kDistance), negative) << "navdisc distanceReadout after " << distance;
        EXPECT_EQ(hidden(kDashes), !negative) << "navdisc distanceDashes after " << distance;
    }
}

TEST_F(Navdisc, HyphensTextOfTwoHundredAndSevenCharactersFitsTheHostBuffer) {
    string(kDashes)->source.value = -1.0;
    callText(string(kDashes));
    // The count is 7 hyphens, 198 spaces and the 2 characters of -1, which makes 207. The padding
    // pushes the number far to the right of the hyphens, and the text also needs room for its
    // terminator, which the next two checks cover together with the guard.
    EXPECT_EQ(text(), "-------" + std::string(198, ' ') + "-1") << "navdisc distanceDashes for -1";
    EXPECT_TRUE(textTerminated());
    EXPECT_TRUE(guardIntact()) << "navdisc distanceDashes wrote past the buffer";
}

TEST_F(Navdisc, CourseReadoutShowsItsOwnSourceAsAWholeNumber) {
    // Nothing wraps the result into a compass range: 359.6 rounds to 360, not 0, and -0.4 keeps
    // its sign as -0. The 2.5000001 case separates the two precisions, since formatting it as a
    // double would give 3.
    const std::pair<double, const char*> cases[] = {
        {359.6, "360"}, {45.0, "45"}, {0.4, "0"}, {-0.4, "-0"},
        {2.5000001, "2"},  // exactly 2.5 as a float, which the formatting rounds to even
        {quietNaN(), "nan"},
    };
    setLevel({{kCourse, kDecoy}});
    for (auto [course, expected] : cases) {
        string(kCourseText)->source.value = course;
        EXPECT_EQ(callText(string(kCourseText)), 0.0);
        EXPECT_EQ(text(), expected) << where(chain()[kCourseText]) << " for " << course;
        EXPECT_FALSE(hidden(kCourseText)) << where(chain()[kCourseText]);
    }
}

// ------------------------------------------------------------------- knobs

TEST_F(Navdisc, KnobAreasSendTheirEvents) {
    struct Row {
        size_t area;
        Box box;
        int32_t cursor;
        uint32_t event;
    };
    // The event numbers do not follow the sides: on the course knob the right half has the higher
    // number, on the heading knob the left half does. They must be listed as they are and not
    // worked out from the cursor.
    const Row rows[] = {
        {1, course_knob::kRightArea, 1, 0x1007F},
        {2, course_knob::kLeftArea, 2, 0x1007E},
        {3, heading_knob::kRightArea, 1, 0x10157},
        {4, heading_knob::kLeftArea, 2, 0x10158},
    };
    auto areas = mouseAreas(module.gauge);
    ASSERT_EQ(areas.size(), 7u) << "navdisc mouse list";
    for (const Row& row : rows) {
        std::string at = "navdisc mouse area " + std::to_string(row.area);
        expectClickArea(row.area, {.box = row.box, .cursor = row.cursor, .mouse_flags = 0x20200000});
        // Clearing the log before the click means the list compared below holds this area's event
        // alone, so a second event from the same click would fail too.
        fakeHost().calls.clear();
        EXPECT_EQ(click(row.area), 0) << at;
        EXPECT_EQ(eventsSent(), std::vector<uint32_t>{row.event}) << at;
    }
}

// ----------------------------------------------------------------- bitmaps

// Brightest pixel along the ray from (cx, cy) towards (tx, ty), between
// `from` and `to` pixels out.
int brightestOnRay(const Bitmap8& b, double cx, double cy, double tx, double ty, int from, int to) {
    // The step is one pixel along the ray whatever the target's distance, because the offset is
    // divided by this length. From (10, 10) towards (13, 14) the length is 5, so r = 10 looks at
    // (16, 18). The target must differ from the centre, or the division is by zero. If from
    // exceeds to, nothing is sampled and the result is -1.
    double length = std::hypot(tx - cx, ty - cy);
    int best = -1;
    for (int r = from; r <= to; ++r) {
        int x = static_cast<int>(std::lround(cx + (tx - cx) * r / length));
        int y = static_cast<int>(std::lround(cy + (ty - cy) * r / length));
        best = std::max(best, brightestNear(b, x, y, 1));
    }
    return best;
}

// Searches a square, so radius 1 covers nine pixels, and one match is enough. The low limit on
// blue keeps white marks from counting as yellow. Pixels beyond the edge are skipped before their
// colour is read, which lets callers probe near a border.
bool yellowNear(const Bitmap8& b, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (!b.contains(x + dx, y + dy)) continue;
            Rgb c = b.colour(x + dx, y + dy);
            if (c.r > 200 && c.g > 200 && c.b < 80) return true;
        }
    }
    return false;
}

TEST_F(Navdisc, BitmapsHaveTheirSizes) {
    // The sprite pictures 5120, 5632 and 8192 have the card's size, while 5121, 5633 and 8193,
    // their masks, have the face's.
    const std::pair<uint32_t, Point> sizes[] = {
        {256, face::kSize},  {4608, heading_marker::kSize},  {5120, card::kSize},
        {5121, face::kSize}, {5632, card::kSize},            {5633, face::kSize},
        {6144, glide_slope_pointer::kSize}, {8192, card::kSize}, {8193, face::kSize},
        {8704, bearing_pointer::kSize},
    };
    for (auto [id, size] : sizes) {
        Bitmap8 b = readBitmap(module.handle, id);
        ASSERT_TRUE(b.found) << "navdisc bitmap " << id;
        EXPECT_EQ(b.width, size.x) << "navdisc bitmap " << id << " width";
        EXPECT_EQ(b.rows(), size.y) << "navdisc bitmap " << id << " height";
    }
}

TEST_F(Navdisc, FaceCarriesTheDotsAndIndexMarks) {
    Bitmap8 face = readBitmap(module.handle, 256);
    const Point marks[] = {{246, 96}, {246, 113}, {246, 130}, {246, 147}, {246, 164},  // dots
                           {146, 36}, {146, 215}};                                      // index marks
    for (Point m : marks) {
        EXPECT_GT(brightestNear(face, m.x, m.y, 2), 150) << "navdisc face: no mark at (" << m.x
                                                         << ", " << m.y << ")";
    }
}

// What the compass card must show, from the geometry: a tick every 5
// degrees of heading (longer every 10, longer still every 30) and a label
// every 30, round the picture's centre.
FaceTable compassCard() {
    FaceTable t{.what = "navdisc compass card"};
    Dial ticks{.what = "ticks",
               .centre = {card::kSize.x / 2.0, card::kSize.y / 2.0},
               .marks = {},
               .lowest = card::kTickOuter - card::kTick30Length - 0.5,
               .highest = card::kTickOuter + 2.0};
    for (int heading = 0; heading < 360; heading += 5) {
        // The test for 30 has to come first, because a heading such as 60 is also a multiple of 10
        // and would get the shorter tick. 60 takes the 30-degree length, 50 the 10-degree one and
        // 45 the 5-degree one.
        double length = heading % 30 == 0   ? card::kTick30Length
                        : heading % 10 == 0 ? card::kTick10Length
                                            : card::kTick5Length;
        ticks.marks.push_back(
            {std::to_string(heading), double(heading), card::kTickOuter - length, card::kTickOuter});
    }
    // The labels turn with the card, so only their ink's centre is held to
    // the ray; how a turned glyph's box sits along it varies by a pixel or so.
    constexpr double kAlongRay = 2.0;
    for (int heading = 0; heading < 360; heading += 30) {
        t.rayLabels.push_back({"at " + std::to_string(heading),
                               double(heading),
                               card::kLabelRadius - kAlongRay,
                               card::kLabelRadius + kAlongRay,
                               {6.5, 6.5}});
    }
    t.labelCentre = ticks.centre;
    // The dial is copied into the table here, so marks added to ticks after this line would not be
    // checked.
    t.dials.push_back(ticks);
    return t;
}

// The face's index marks above and below the opening, in their pixel boxes.
FaceTable faceMarks() {
    auto box = [](const char* name, std::array<int32_t, 4> b) {
        return BoxFeature{name, b[0], b[1], b[2], b[3], Rgb{242, 242, 238}};
    };
    return {.what = "navdisc face",
            .boxes = {box("index triangle", face::kIndexMark), box("bottom mark", face::kBottomMark)}};
}

TEST_F(Navdisc, CardAndFaceShowTheirMarksWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 8192), compassCard());
    expectFace(readBitmap(module.handle, 256), faceMarks());
}

TEST_F(Navdisc, CardHasTicksWhereTheNeedlesPointAtTheQuarters) {
    // With the heading at 0 the card's centre sits on the pivots; each scale
    // point's direction must meet a tick near the card's rim.
    Bitmap8 card = readBitmap(module.handle, 8192);
    // In pixel indexes the middle of a row lies at half of size minus one: a width of 5 has its
    // middle at 2. The sampling below rounds to pixel indexes, so it starts from this value and
    // not from half the size.
    const double centre = (card::kSize.x - 1) / 2.0;
    for (Place p : {kBearing, kMarker}) {
        NeedleElement* n = needle(p);
        // Adding 1 to i instead of subtracting 1 from the count keeps an empty table harmless: the
        // count is unsigned, and 0 - 1 would become a huge limit.
        for (uint32_t i = 0; i + 1 < n->scale_count; ++i) {  // the last stands for 359, next to 0
            const ScalePoint& s = n->scale_table[i];
            // Scale points are given in the gauge's coordinates. Taking off the needle's pivot
            // leaves a direction, which is then laid out from the card's centre; how far the point
            // lies from the pivot does not matter, since the ray is sampled by its own distances
            // of 55 to 77 pixels.
            double tx = centre + (s.x - n->header.position.x);
            double ty = centre + (s.y - n->header.position.y);
            EXPECT_GT(brightestOnRay(card, centre, centre, tx, ty, 55, 77), 150)
                << where(&n->header) << ": no card tick towards scale point " << i;
        }
    }
}

TEST_F(Navdisc, PointerBarMarkerAndTriangleAreWhereTheirRecordsPutThem) {
    // Positions here are in each bitmap's own pixels, not the gauge's. The course pointer is drawn
    // upright with its head at the top, whereas the bearing pointer lies along x with its
    // arrowhead at the right.
    Bitmap8 pointer = readBitmap(module.handle, 5120);
    EXPECT_TRUE(yellowNear(pointer, 77, 20, 1)) << "navdisc course pointer head";
    EXPECT_TRUE(yellowNear(pointer, 77, 128, 1)) << "navdisc course pointer tail";
    for (int x : {45, 61, 77, 92, 108}) {
        EXPECT_GT(brightestNear(pointer, x, 76, 2), 150) << "navdisc course pointer dot at x " << x;
    }
    EXPECT_TRUE(yellowNear(readBitmap(module.handle, 5632), 77, 78, 1)) << "navdisc deviation bar";
    EXPECT_GT(brightestNear(readBitmap(module.handle, 4608), 90, 12, 2), 150) << "navdisc heading marker";
    EXPECT_GT(brightestNear(readBitmap(module.handle, 6144), 6, 7, 2), 150) << "navdisc glide slope triangle";
    Bitmap8 bearing = readBitmap(module.handle, 8704);
    EXPECT_GT(brightestNear(bearing, 20, 6, 1), 150) << "navdisc bearing pointer line";
    EXPECT_GT(brightestNear(bearing, 130, 5, 2), 150) << "navdisc bearing pointer arrowhead";
}

TEST_F(Navdisc, MasksLetTheSpritesShowInsideTheDiscOnly) {
    const Rgb show = {1, 1, 1};
    const Rgb none = {0, 0, 0};
    Bitmap8 pointerMask = readBitmap(module.handle, 5121);
    Bitmap8 barMask = readBitmap(module.handle, 5633);
    Bitmap8 cardMask = readBitmap(module.handle, 8193);
    for (const Bitmap8* m : {&pointerMask, &barMask, &cardMask}) {
        EXPECT_EQ(m->colour(150, 126), show) << "navdisc mask " << m->id << " centre";
        // Row 60 is 66 pixels above the centre at row 126, so it is within the ring of radius 82,
        // whose top is at row 44. Column 20 is 130 pixels to the left and well outside.
        EXPECT_EQ(m->colour(150, 60), show) << "navdisc mask " << m->id << " inside the disc";
        EXPECT_EQ(m->colour(20, 126), none) << "navdisc mask " << m->id << " outside the disc";
    }
    ASSERT_EQ(pointerMask.pixels.size(), barMask.pixels.size());
    // Pointer and bar have to be cut off by the same opening, so their masks must agree at each
    // pixel. The first difference ends the test, which keeps a shifted mask from printing
    // thousands of failures.
    for (int y = 0; y < pointerMask.rows(); ++y) {
        for (int x = 0; x < pointerMask.width; ++x) {
            ASSERT_EQ(pointerMask.colour(x, y), barMask.colour(x, y))
                << "navdisc masks 5121 and 5633 differ at (" << x << ", " << y << ")";
        }
    }
    int ring = brightestNear(cardMask, 150, 44, 2);  // the rim ring at radius 82, top
    EXPECT_GT(ring, 150) << "navdisc compass card mask ring";
    EXPECT_LT(ring, 240) << "navdisc compass card mask ring is grey, not white";
}

}  // namespace
