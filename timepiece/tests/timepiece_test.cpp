// The clock through its shipped module: two windows and a lower readout
// formatted from single-precision values, a sweep hand passed through, an
// icon face, three click areas, and a service callback without any sound
// binding that never calls a library-loading function.
#include <cmath>
#include <utility>

#include "facecheck.h"
#include "geometry.h"
#include "testhost.h"

namespace {

// The values are places in the element chain, root first, and serve directly as indices; kElements
// is therefore the expected length, 6.
enum Place : size_t { kFace, kFaceIcon, kLeft, kRight, kSweep, kLower, kElements };

constexpr double kDecoy = 77.0;  // in records a callback must not read

class Timepiece : public GaugeTest {
protected:
    void SetUp() override { load("timepiece"); }

    StringElement* string(Place p) { return element<StringElement>(p, kString); }
    NeedleElement* hand() { return element<NeedleElement>(kSweep, kNeedle); }
    IconElement* icon() { return element<IconElement>(kFaceIcon, kIcon); }

    // Stores the host values, then runs an update so that the gauge-level records pick them up.
    // The log is cleared last, which leaves only the calls made after the setup. Values set
    // earlier in the same test stay in force for tokens not named here.
    void setLevel(std::initializer_list<std::pair<uint32_t, double>> values) {
        for (auto [token, value] : values) fakeHost().values[token] = value;
        service(kServiceUpdate);
        fakeHost().calls.clear();
    }
};

// NaN is unequal to itself, so a plain comparison would reject a callback that rightly passes NaN
// through.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST_F(Timepiece, ChainHoldsTheSixElementsInOrder) {
    struct Row {
        Place place;
        uint32_t kind, resource, token;
        Point position, offset;
    };
    // The face and its icon share bitmap 5632, and the three strings have none. The token column
    // is compared only for elements that have a source.
    const Row rows[] = {
        {kFace, kStaticImage, 5632, 0, {0, 0}, {0, 0}},
        {kFaceIcon, kIcon, 5632, 0, {0, 0}, {0, 0}},
        {kLeft, kString, kNoBitmap, 3, geometry::left_window::kCorner, {0, 0}},
        {kRight, kString, kNoBitmap, 4, geometry::right_window::kCorner, {0, 0}},
        {kSweep, kNeedle, 5376, 5, geometry::sweep_hand::kPivot, geometry::sweep_hand::kOffset},
        {kLower, kString, kNoBitmap, 336, geometry::lower_readout::kCorner, {0, 0}},
    };
    auto all = chain();
    ASSERT_EQ(all.size(), static_cast<size_t>(kElements)) << "timepiece chain length";
    for (const Row& row : rows) {
        ElementHeader* e = all[row.place];
        expectElement(e, {
            .kind = row.kind,
            .resource_id = row.resource,
            .position = row.position,
            .offset = row.offset,
            .image_flags = kImageFlagsDefault,
            .last = row.place == kLower,
        });
        auto sources = sourcesOf(e);
        if (!sources.empty()) {
            EXPECT_EQ(sources[0].record->token, row.token) << where(e) << " source";
        }
    }
    expectIcon(icon(), {.icon_mode = 3, .icon_count = 2});
}

TEST_F(Timepiece, WindowsAndReadoutShareColoursAndFontWithTheirOwnBoxes) {
    const std::pair<Place, BoxSize> boxes[] = {
        {kLeft, boxSize(geometry::left_window::kBoxSize)},
        {kRight, boxSize(geometry::right_window::kBoxSize)},
        {kLower, boxSize(geometry::lower_readout::kBoxSize)},
    };
    for (auto [place, box] : boxes) {
        expectString(string(place), {
            .box = box,
            .fore_colour = 0x00FFFFFF,
            .back_colour = 0,
            .highlight_colour = 0,
            .font = "Quartz",
            .font_weight = 500,
        });
    }
}

TEST_F(Timepiece, SweepHandScaleRunsClockwiseToFiftyNine) {
    // The table is taken from the geometry, so a change there moves this expectation too. The
    // hand's bitmap, pivot and offset are checked with the chain.
    expectNeedle(hand(), {
        .scale = {geometry::sweep_hand::kScale.begin(), geometry::sweep_hand::kScale.end()},
    });
}

TEST_F(Timepiece, UpdateRefreshesTheFourRecordsInOrderAndNothingElse) {
    service(kServiceUpdate);
    // The vector comparison fixes the order as well as the set of tokens. It sees refreshes only,
    // so the total below is needed to catch calls through other host slots.
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{3, 4, 5, 336})) << "timepiece gaugeLevelVars";
    EXPECT_EQ(fakeHost().calls.size(), 4u) << "timepiece update made other host calls";
}

// The clock has no sound binding: over its whole life, with the sound
// library there to be found, it calls no library-loading function, not even
// through the C library's formatting.
TEST_F(Timepiece, WholeLifeCallsNoLibraryLoadingFunction) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceInit);
    service(kServiceUpdate);
    service(kServiceDraw);
    service(kServiceDraw);
    // Codes next to init and shutdown (4 and 12) and the extremes 0 and 0xFFFFFFFF: no code may
    // lead to a library-loading call.
    for (uint32_t code : {0u, 1u, 5u, 11u, 13u, 0xFFFFFFFFu}) service(code);
    // NaN and 1e30 take the formatting off its usual path; 1e30 still fits a float, but has 31
    // digits before the point.
    for (double value : {12.25, 3.5, -1.0, quietNaN(), 1e30}) {
        for (ElementHeader* e : chain()) {
            for (const ElementSource& s : sourcesOf(e)) s.record->value = value;
            // String callbacks need the text buffer that callText installs. The static image is
            // left out because callValue reports a failure for an element without a value
            // callback.
            if (e->kind == kString) {
                callText(reinterpret_cast<StringElement*>(e));
            } else if (e->kind != kStaticImage) {
                callValue(e);
            }
        }
    }
    for (size_t area : {1, 2, 3}) click(area);
    // Shutdown comes before the counters are read, so that they cover the module's last callback
    // too.
    service(kServiceShutdown);
    const LibraryCallCounts& calls = libraryCalls();
    EXPECT_EQ(calls.loadLibrary, 0) << "timepiece called LoadLibraryA";
    EXPECT_EQ(calls.getModuleHandle, 0) << "timepiece called GetModuleHandleA";
    EXPECT_EQ(calls.getProcAddress, 0) << "timepiece called GetProcAddress";
    EXPECT_EQ(calls.freeLibrary, 0) << "timepiece called FreeLibrary";
    EXPECT_FALSE(soundLoaded()) << "timepiece loaded the sound library";
    EXPECT_EQ(soundTerminateCalls(), 0) << "timepiece called TerminateSounds";
}

TEST_F(Timepiece, InitAndShutdownCallNothing) {
    offerSoundLibrary(SoundOffer::Full);
    // No update runs between the two: it would log four refreshes, and the log has to stay empty.
    service(kServiceInit);
    service(kServiceShutdown);
    EXPECT_TRUE(fakeHost().calls.empty()) << "timepiece codes 4 and 12 called the host";
}

// `value` is the double put into the record, `returned` the double the callback must give back
// after narrowing to float.
struct TextCase {
    Place place;
    double value;
    const char* text;
    double returned;
};

TEST_F(Timepiece, ReadoutsFormatTheSinglePrecisionValueAndReturnIt) {
    const double nan = quietNaN();
    // Values chosen so that skipping the float step shows. Floats near 9.5 lie about 0.00000095
    // apart, so 9.4999999 becomes 9.5 and prints as 10, where the double would print as 09.
    // 16777217 is 2^24 + 1, which no float holds, so it becomes 16777216. The widths are minimums:
    // 123 keeps its three digits, -1 already fills two places, and NaN is padded with spaces, not
    // zeros.
    const TextCase cases[] = {
        {kLeft, 9.4999999, "10", 9.5},  // 9.5 as a float
        {kLeft, 7.0, "07", 7.0},
        {kLeft, 0.0, "00", 0.0},
        {kLeft, 23.0, "23", 23.0},
        {kLeft, -1.0, "-1", -1.0},
        {kLeft, 123.0, "123", 123.0},
        {kLeft, 16777217.0, "16777216", 16777216.0},
        {kRight, 45.0, "45", 45.0},
        {kRight, 9.4999999, "10", 9.5},
        {kLower, 3.5, "03.50", 3.5},
        {kLower, 12.25, "12.25", 12.25},
        {kLower, 123.456, "123.46", 123.45600128173828},
        {kLower, nan, "  nan", nan},
    };
    for (const TextCase& c : cases) {
        // The left window and the lower readout read gauge-level records 3
        // and 336; the right window reads its own source (token 4).
        StringElement* s = string(c.place);
        // The record the callback must not read gets the decoy, so reading the wrong one would
        // print 77 instead of the expected text.
        if (c.place == kRight) {
            setLevel({{4, kDecoy}});
            s->source.value = c.value;
        } else {
            setLevel({{c.place == kLeft ? 3u : 336u, c.value}});
            s->source.value = kDecoy;
        }
        // Runs before text(), which reads the buffer this call filled.
        double got = callText(s);
        EXPECT_EQ(text(), c.text) << where(&s->header) << " text for " << c.value;
        EXPECT_TRUE(same(got, c.returned)) << where(&s->header) << " result for " << c.value << ": "
                                           << got;
    }
}

TEST_F(Timepiece, SweepHandPassesTheGaugeLevelValueUnrounded) {
    // 30.000001 would come back as about 30.0000019 if it went through a float. 61.0 and -3.0 lie
    // off the dial's sixty units and must return unclamped.
    for (double value : {30.000001, 0.0, 59.5, 61.0, -3.0, quietNaN()}) {
        setLevel({{5, value}});
        hand()->source.value = kDecoy;
        double got = callValue(hand());
        EXPECT_TRUE(same(got, value)) << where(&hand()->header) << " for G(5) " << value << ": " << got;
    }
}

TEST_F(Timepiece, IconPassesItsOwnSourceOnEveryCall) {
    setLevel({{3, kDecoy}, {4, kDecoy}, {5, kDecoy}, {336, kDecoy}});
    // Nothing has been written to the icon's source yet, so 0.0 is its starting value. Repeating
    // the call shows that the callback does not step or toggle anything, and the decoys that it
    // reads no gauge-level record.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(callValue(icon()), 0.0) << where(&icon()->header) << " call " << call;
    }
    icon()->source.value = 1.0;
    EXPECT_EQ(callValue(icon()), 1.0) << where(&icon()->header) << " for 1.0";
}

TEST_F(Timepiece, ClickAreasSendTheirEvents) {
    struct Row {
        size_t area;
        Box box;
        int32_t cursor;
        uint32_t event;
    };
    const Row rows[] = {
        {1, geometry::kCornerArea, 5, 65661},
        {2, geometry::kLowerRightArea, 1, 65789},
        {3, geometry::kLowerLeftArea, 2, 65790},
    };
    auto areas = mouseAreas(module.gauge);
    // The list has more entries than click areas; the rows cover indices 1 to 3, and click()
    // refuses an entry of another kind.
    ASSERT_EQ(areas.size(), 6u) << "timepiece mouse list";
    for (const Row& row : rows) {
        std::string at = "timepiece mouse area " + std::to_string(row.area);
        expectClickArea(row.area, {.box = row.box, .cursor = row.cursor, .mouse_flags = 0x20000000});
        // Cleared for each row, so the comparison below demands exactly one event, sent by this
        // click and not by the one before.
        fakeHost().calls.clear();
        // click() returns -1 if the entry is not a click area, so this fails in that case too.
        EXPECT_EQ(click(row.area), 0) << at;
        EXPECT_EQ(eventsSent(), std::vector<uint32_t>{row.event}) << at;
    }
}

// ----------------------------------------------------------------- bitmaps

int brightestOnRay(const Bitmap8& b, Point from, Point towards, double inner, double outer) {
    // Walks the ray from `from` through `towards` and returns the brightest pixel near it. `inner`
    // and `outer` are multiples of the distance between the points: at length 50, 0.9 and 1.3
    // cover radii 45 to 65. The two points must differ, as that distance is a divisor.
    double dx = towards.x - from.x, dy = towards.y - from.y;
    double length = std::hypot(dx, dy);
    int best = -1;
    for (double r = inner * length; r <= outer * length; r += 1.0) {
        int x = static_cast<int>(std::lround(from.x + dx * r / length));
        int y = static_cast<int>(std::lround(from.y + dy * r / length));
        // Radius 1 makes up for rounding to whole pixels, which could otherwise step past a thin
        // mark.
        best = std::max(best, brightestNear(b, x, y, 1));
    }
    return best;
}

TEST_F(Timepiece, FaceHasAMarkWhereTheHandPointsAtEachScalePoint) {
    Bitmap8 face = readBitmap(module.handle, 5632);
    ASSERT_EQ(face.width, geometry::face::kSize.x);
    ASSERT_EQ(face.rows(), geometry::face::kSize.y);
    NeedleElement* n = hand();
    for (uint32_t i = 0; i < n->scale_count; ++i) {
        Point p = {n->scale_table[i].x, n->scale_table[i].y};
        // The band starts short of the scale point and ends beyond it, so the mark has to lie in
        // the hand's direction but not exactly at its tip.
        EXPECT_GT(brightestOnRay(face, n->header.position, p, 0.9, 1.3), 150)
            << "timepiece face: no mark towards sweep hand scale point " << i << " (" << p.x << ", "
            << p.y << ")";
    }
    EXPECT_FALSE(readBitmap(module.handle, 5633).found) << "timepiece carries a second face image";
}

// What the face must show, from the geometry: a tick at every unit of the
// hand's scale (bold at the quarters, long every five), the quarters'
// numerals, and the two readout windows.
FaceTable clockFace(const NeedleElement& hand) {
    namespace face = geometry::face;
    FaceTable t{.what = "timepiece face"};
    // The search range is two pixels wider than the quarter ticks at both ends, which leaves room
    // to see where a tick starts and stops.
    Dial ticks{.what = "ticks",
               .centre = pixelCentre(hand.header.position),
               .marks = {},
               .lowest = face::kQuarterTick[0] - 2.0,
               .highest = face::kQuarterTick[1] + 2.0};
    for (int unit = 0; unit < 60; ++unit) {
        // The test for 15 must come first, since quarters are multiples of five too: 30 takes the
        // quarter tick, 10 the five tick, 7 the minor one.
        auto [inner, outer] = unit % 15 == 0  ? face::kQuarterTick
                              : unit % 5 == 0 ? face::kFiveTick
                                              : face::kMinorTick;
        // The direction comes from the hand's own scale table, so a tick is expected where the
        // hand would really point for that unit.
        ticks.marks.push_back({std::to_string(unit), scaleDirection(hand, unit), inner, outer});
    }
    t.dials.push_back(ticks);
    // The table keeps a pointer, so the hand, and with it the module, must outlive the returned
    // table.
    t.needles.push_back({"sweep hand", &hand});
    for (int unit : {0, 15, 30, 45}) {
        Spot at = pointOnRay(ticks.centre, face::kLabelRadius, scaleDirection(hand, unit));
        t.labels.push_back({std::to_string(unit), at, {12.5, 10.0}});
    }
    // One frame surrounds both windows: it takes its first corner from the left window and its
    // opposite corner from the right one. The other four values are not used.
    auto [x0, y0, lx1, ly1] = face::kLeftWindowFrame;
    auto [rx0, ry0, x1, y1] = face::kRightWindowFrame;
    t.boxes.push_back({"the readout windows' frame", x0, y0, x1, y1, Rgb{150, 150, 154}});
    return t;
}

TEST_F(Timepiece, FaceShowsEveryTickNumeralAndWindowWhereTheGeometryPutsThem) {
    expectFace(readBitmap(module.handle, 5632), clockFace(*hand()));
}

TEST_F(Timepiece, SweepHandLiesAlongXWithItsTipWhite) {
    Bitmap8 hand = readBitmap(module.handle, 5376);
    ASSERT_EQ(hand.width, geometry::sweep_hand::kSize.x);
    ASSERT_EQ(hand.rows(), geometry::sweep_hand::kSize.y);
    // Above 0 only asks for some pixel that is not black near the pivot; a pivot well outside the
    // bitmap would give -1.
    EXPECT_GT(brightestNear(hand, geometry::sweep_hand::kOffset.x, geometry::sweep_hand::kOffset.y, 2), 0) << "timepiece sweep hand: no hub at the pivot";
    // Samples along the bar at row 7, each reaching one pixel up and down, so a tip drawn off the
    // x axis or left dark fails.
    for (int x : {80, 120, 150}) {
        EXPECT_GT(brightestNear(hand, x, 7, 1), 150) << "timepiece sweep hand tip at x " << x;
    }
}

}  // namespace
