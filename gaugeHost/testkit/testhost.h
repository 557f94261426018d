// Test host: drives a shipped .gau module under Wine the way the simulator
// does, through the fake host table, and checks every call it makes into
// the module against the calling and flag conventions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "bitmap.h"
#include "call.h"
#include "driver.h"
#include "fakehost.h"
#include "libcalls.h"
#include "manifest.h"
#include "module.h"
#include "pe.h"
#include "records.h"
#include "soundstandin.h"
#include "text.h"

// Where the build put a module.
std::string modulePath(const std::string& name);

// The manifest the build wrote beside the modules (empty when it has none),
// and the names of the shipped gauges: the manifest's, else `buildList`
// (comma-separated, as the build passes it).
const GaugeManifest& shippedManifest();
std::vector<std::string> shippedGauges(const char* buildList = "");
// The manifest's entry for a shipped gauge; a gauge it lacks fails the test.
const ManifestGauge& shippedEntry(const std::string& name);

// ------------------------------------------------------------ sound library

// Offers the build's stand-in (or none) to LoadLibraryA("GaugeSound"); the
// rest of the stand-in's control is in soundstandin.h.
void offerSoundLibrary(SoundOffer which);

// ------------------------------------------------------------ expectations
//
// What a test expects of one record, written with designated initialisers so
// it reads like the gauge's own table. A field left out is not checked. Each
// failure names the module, the element's place and kind, the field, what it
// holds and what was expected, and is reported at the test's own line.

struct BoxSize {
    int32_t width;
    int32_t height;
};
// A box's width and height as a gauge's geometry writes them, [x, y].
inline BoxSize boxSize(Point size) { return {size.x, size.y}; }

// Any element's header. `last`: true when next_list must be null, false when
// it must name a next element.
struct ExpectedElement {
    std::optional<uint32_t> kind{};
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
};

struct ExpectedNeedle {
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
    std::optional<uint32_t> token{};  // of the source record
    std::vector<ScalePoint> scale{};  // every point's x, y and value, in order; empty: not checked
};

struct ExpectedString {
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
    std::optional<uint32_t> token{};
    std::optional<BoxSize> box{};
    std::optional<uint32_t> fore_colour{}, back_colour{}, highlight_colour{};
    const char* font = nullptr;  // all 32 bytes compared: the name, then NULs
    std::optional<int32_t> font_weight{};
};

struct ExpectedSprite {
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
    std::optional<uint32_t> x_token{}, y_token{}, angle_token{};
    std::optional<double> x_scale{}, y_scale{}, angle_scale{};
    std::optional<float> image_scale_x{}, image_scale_y{};
};

struct ExpectedMovingImage {
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
    std::optional<uint32_t> x_token{}, y_token{};
    std::optional<double> x_start{}, x_end{};
};

struct ExpectedIcon {
    std::optional<uint32_t> resource_id{};
    std::optional<Point> position{}, offset{};
    std::optional<uint32_t> image_flags{};
    std::optional<bool> last{};
    std::optional<uint32_t> token{};
    std::optional<uint32_t> icon_mode{}, icon_count{};
};

// A click area (its kind is always checked).
struct ExpectedClickArea {
    std::optional<Box> box{};
    std::optional<int32_t> cursor{};
    std::optional<uint32_t> mouse_flags{};
};

// The row of `rows` whose `name` is `name`: a test source built once per
// module picks the row of the module it runs on. No such row is a fault in
// the test itself.
template <class Row, size_t N>
const Row& rowNamed(const Row (&rows)[N], const char* name) {
    for (const Row& row : rows) {
        if (std::strcmp(row.name, name) == 0) return row;
    }
    std::fprintf(stderr, "the test has no row for %s\n", name);
    std::abort();
}

// --------------------------------------------------------------- the fixture

// A module loaded fresh for every test through the driver, with the fake
// host installed and the module's library calls counted; every call into
// it is guarded, so a crash fails the test instead of ending the run.
// Derived fixtures call load() in SetUp.
class GaugeTest : public ::testing::Test {
protected:
    DrivenGauge driven;
    GaugeModule& module = driven.module;

    void load(const std::string& name);
    void TearDown() override;

    // Element at `place` in the chain (root is 0), checked to be of `kind`.
    template <class Element>
    Element* element(size_t place, uint32_t kind) {
        return reinterpret_cast<Element*>(checkedElement(place, kind));
    }
    ElementHeader* checkedElement(size_t place, uint32_t kind);
    std::vector<ElementHeader*> chain() const { return elementChain(module.gauge); }

    // Calls one value callback of `element` through its record field, the
    // way the host does, and checks the conventions: stack balanced, one
    // double returned, bit 2 set (unless `marks` is false), host bits kept,
    // no other element's flags touched.
    double callValue(ElementHeader* element, const char* field = "value_callback",
                     bool marks = true);
    template <class Element>
    double callValue(Element* element, const char* field = "value_callback", bool marks = true) {
        return callValue(&element->header, field, marks);
    }

    // A string callback with the host's text buffer (guard bytes around it).
    double callText(StringElement* element, bool marks = true);
    std::string text() const;         // what the last callText left, up to the NUL
    bool textTerminated() const;      // a NUL inside the buffer
    bool guardIntact() const;         // nothing written outside the buffer

    void service(uint32_t code, uint32_t extra = 0);
    int32_t click(size_t areaIndex);  // index in the mouse-area list

    // The gauge-level record of `token`, learned from the refreshVar calls
    // of one update; null if the gauge has none with that token.
    VarRecord* levelRecord(uint32_t token);
    // Sets a host variable and runs one update so the gauge-level records hold it.
    void setHostValueAndUpdate(uint32_t token, double value);
    std::string where(const ElementHeader* element, const char* field = "") const;

    // The element's record against what the test expects (see above); the
    // element's kind is checked first, and nothing more when it differs.
    using Line = std::source_location;
    void expectElement(const ElementHeader* element, const ExpectedElement& want, Line line = Line::current());
    void expectNeedle(const NeedleElement* needle, const ExpectedNeedle& want, Line line = Line::current());
    void expectString(const StringElement* string, const ExpectedString& want, Line line = Line::current());
    void expectSprite(const SpriteElement* sprite, const ExpectedSprite& want, Line line = Line::current());
    void expectMovingImage(const MovingImageElement* image, const ExpectedMovingImage& want,
                           Line line = Line::current());
    void expectIcon(const IconElement* icon, const ExpectedIcon& want, Line line = Line::current());
    // Entry `index` of the mouse-area list, checked to be a click area.
    void expectClickArea(size_t index, const ExpectedClickArea& want, Line line = Line::current());

private:
    bool isOfKind(const ElementHeader* element, uint32_t kind, Line line) const;

    ModuleFacing<TextBuffer> textBuffer_;  // where the module may write, in the driver's memory
};

// Brightest pixel (mean of r, g, b) within `radius` of (x, y): a face has a
// mark where a scale point lies when this is high.
int brightestNear(const Bitmap8& bitmap, int x, int y, int radius);

// The value-table helpers tests use for NaN and infinities.
double quietNaN();
double infinity();
