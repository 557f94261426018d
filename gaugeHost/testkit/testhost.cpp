/*
 * Drives one loaded module through the driver and turns what breaks a rule into a GoogleTest
 * failure. load() resets the fake host and the call counters before it opens the module, so it has
 * to run before the other fixture methods; TearDown() closes the module again. callValue(),
 * service() and click() run code in the module and judge the outcome, while the expect functions
 * only read its records: they settle the kind first, then hand the fields to a FieldCheck, which
 * skips those the test left unset. levelRecord() and setHostValueAndUpdate() work through the fake
 * host's call log and values.
 */
#include "testhost.h"

#include "conventions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// ------------------------------------------------------ expectation checks

// Field values as a failure message shows them.
std::string shown(uint32_t v) { return std::to_string(v); }
std::string shown(int32_t v) { return std::to_string(v); }
std::string shown(double v) {
    std::ostringstream out;
    // 17 significant digits tell any two different doubles apart, so a failure never shows the
    // same text for both sides: 0.1 prints as 0.10000000000000001.
    out.precision(17);
    out << v;
    return out.str();
}
std::string shown(float v) {
    std::ostringstream out;
    // Nine digits do the same for a float: 0.1f prints as 0.100000001.
    out.precision(9);
    out << v;
    return out.str();
}
std::string shown(Point p) { return "(" + shown(p.x) + ", " + shown(p.y) + ")"; }
std::string shown(BoxSize b) { return shown(b.width) + " x " + shown(b.height); }
std::string shown(Box b) { return "at " + shown(Point{b.x, b.y}) + ", " + shown(BoxSize{b.width, b.height}); }
std::string shown(const ScalePoint& p) { return shown(Point{p.x, p.y}) + " for " + shown(p.value); }
std::string shownHex(uint32_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << v;
    return out.str();
}
std::string shownFont(const char (&name)[kFontNameBytes]) {
    // The search is bounded because the field may hold no NUL at all; a length of kFontNameBytes
    // means exactly that.
    size_t length = strnlen(name, kFontNameBytes);
    std::string out = "\"" + std::string(name, length) + "\"";
    if (length == kFontNameBytes) return out + " without a NUL";
    // expectString() compares the whole field, so leftovers behind the NUL can fail a name that
    // reads correctly. Saying so here keeps the message from showing two equal names.
    for (size_t i = length; i < kFontNameBytes; ++i) {
        if (name[i] != 0) return out + " with non-zero bytes after its NUL";
    }
    return out;
}

// Floats and doubles compare exactly, as EXPECT_EQ does.
template <class T>
bool matches(const T& a, const T& b) { return a == b; }
// These overloads win over the template for the record structs and compare them member by member.
// They have to stand above FieldCheck, whose template finds them only by the names declared before
// it.
bool matches(Point a, Point b) { return a.x == b.x && a.y == b.y; }
bool matches(BoxSize a, BoxSize b) { return a.width == b.width && a.height == b.height; }
bool matches(Box a, Box b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Reports, at the test's line, every field of one record that differs from
// what the test expects; `at` names the record.
class FieldCheck {
public:
    FieldCheck(std::string at, std::source_location line) : at_(std::move(at)), line_(line) {}

    // T is deduced from the field and from the optional, so both must have the same type; callers
    // build a BoxSize or cast where the record stores something else. An unset optional skips the
    // field. A wanted NaN is reported even when the field holds NaN, since the comparison is ==.
    template <class T>
    void operator()(const std::string& field, const T& actual, const std::optional<T>& want) {
        if (want && !matches(actual, *want)) fail(field, shown(actual), shown(*want));
    }
    void hex(const char* field, uint32_t actual, const std::optional<uint32_t>& want) {
        if (want && actual != *want) fail(field, shownHex(actual), shownHex(*want));
    }
    void fail(const std::string& field, const std::string& actual, const std::string& want) {
        // This failure is not fatal, so one run reports all the differing fields of a record
        // instead of the first.
        ADD_FAILURE_AT(line_.file_name(), line_.line())
            << at_ << " " << field << " is " << actual << ", expected " << want;
    }

private:
    std::string at_;
    std::source_location line_;
};

// The header of an element record, or null for none.
template <class Element>
const ElementHeader* headerOf(const Element* element) { return element ? &element->header : nullptr; }

// Tells apart the two ways a chain can stop: no list at all, and a list whose first entry is null.
const char* shownNextList(RecordPtr<ElementHeader*> list) {
    if (list == nullptr) return "null";
    return list[0] == nullptr ? "an empty list" : "a list naming the next element";
}

// The header fields every Expected* record has.
template <class Expected>
void checkHeader(FieldCheck& check, const ElementHeader* e, const Expected& want) {
    check("resource_id", e->resource_id, want.resource_id);
    check("position", e->position, want.position);
    check("offset", e->offset, want.offset);
    check.hex("image_flags", e->image_flags, want.image_flags);
    if (want.last) {
        bool last = e->next_list == nullptr;
        // The null test has to come first, as the list is read only when there is one. A list with
        // a null first entry fails both expectations: it is not null, so the element is not the
        // last, and it names no next element either.
        bool hasNext = e->next_list != nullptr && e->next_list[0] != nullptr;
        if (*want.last ? !last : !hasNext) {
            check.fail("next_list", shownNextList(e->next_list),
                       *want.last ? "null (the last element)" : "a list naming the next element");
        }
    }
}

}  // namespace

std::string modulePath(const std::string& name) {
    return std::string(GAUGE_MODULE_DIR) + "/" + name + ".gau";
}

const GaugeManifest& shippedManifest() {
    // Read once, at the first call, and shared by the whole run. A failed read goes to stderr
    // rather than into a test's result, and is not tried again.
    static const GaugeManifest manifest = [] {
        GaugeManifest read;
        std::string error;
        if (!readManifest(std::string(GAUGE_MODULE_DIR) + "/gauges.json", &read, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        return read;
    }();
    return manifest;
}

std::vector<std::string> shippedGauges(const char* buildList) {
    std::vector<std::string> names;
    for (const ManifestGauge& g : shippedManifest().gauges) names.push_back(g.name);
    // The manifest wins whenever it names a gauge. Otherwise "a,b" splits into a and b, an empty
    // list gives no names, and "a,,b" would give an empty name in the middle.
    if (!names.empty()) return names;
    std::stringstream list(buildList);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    return names;
}

const ManifestGauge& shippedEntry(const std::string& name) {
    // Static, so that the reference returned after a failure stays valid; the test then goes on
    // with an empty entry.
    static const ManifestGauge none;
    const ManifestGauge* entry = manifestEntryFor(shippedManifest(), name);
    if (entry == nullptr) ADD_FAILURE() << name << " is not in the build's gauges.json";
    return entry != nullptr ? *entry : none;
}

void offerSoundLibrary(SoundOffer which) {
    // The directory is set once per process. If that fails, only the test that gets here first
    // reports it, and later calls offer nothing.
    static const bool chosen = [] {
        std::string error;
        bool found = useSoundDir(GAUGE_SOUND_DIR, &error);
        if (!found) ADD_FAILURE() << error;
        return found;
    }();
    if (chosen) offerSound(which);
}

double quietNaN() { return std::numeric_limits<double>::quiet_NaN(); }
double infinity() { return std::numeric_limits<double>::infinity(); }

// ------------------------------------------------------------------ fixture

void GaugeTest::load(const std::string& name) {
    std::string error;
    static std::string hostName;  // the trap messages keep pointing at it
    // Assigning may move the characters, which leaves the pointer given out by the previous load()
    // stale; resetFakeHost() therefore has to follow at once with the new one.
    hostName = name;
    resetFakeHost(hostName.c_str());
    resetLibraryCalls();
    resetSoundTerminateCalls();
    // The assertion returns from load() only, so a derived SetUp() continues after it. GoogleTest
    // then skips the test body but still runs TearDown().
    ASSERT_TRUE(openModule(modulePath(name), &driven, &error)) << error;
}

void GaugeTest::TearDown() {
    // The module is closed before the offer is withdrawn, so it ends under the same sound library
    // it ran with, and the next test starts with none.
    closeModule(&driven);
    offerSoundLibrary(SoundOffer::Absent);
}

std::string GaugeTest::where(const ElementHeader* element, const char* field) const {
    std::string out = module.name + " " + elementName(driven, element);
    // An empty field leaves the element's name alone; the pointer is read, so it must not be null.
    if (*field) out += std::string(" ") + field;
    return out;
}

ElementHeader* GaugeTest::checkedElement(size_t place, uint32_t kind) {
    auto all = chain();
    if (place >= all.size()) {
        ADD_FAILURE() << module.name << " has no element " << place;
        return nullptr;
    }
    // A wrong kind is recorded but the element is still returned, and element<>() casts it without
    // a further check. Only a place past the end gives null: a chain of three accepts 0 to 2.
    EXPECT_EQ(all[place]->kind, kind) << module.name << " element " << place << " kind";
    return all[place];
}

double GaugeTest::callValue(ElementHeader* element, const char* field, bool marks) {
    // Points into the local `callbacks`, which must live until the call below is done. Should two
    // entries share a name, the last one is used.
    const ElementCallback* callback = nullptr;
    auto callbacks = valueCallbacksOf(element);
    for (const ElementCallback& c : callbacks) {
        if (std::strcmp(c.field, field) == 0) callback = &c;
    }
    if (callback == nullptr) {
        ADD_FAILURE() << where(element, field) << " has no such callback";
        return 0.0;
    }
    // The flags of the whole chain are saved before the call, in chain order, so that
    // flagsBefore[i] belongs to all[i] afterwards and a write to another element shows up.
    std::vector<uint32_t> flagsBefore;
    auto all = chain();
    for (ElementHeader* e : all) flagsBefore.push_back(e->image_flags);

    CallResult call = runValueCallback(driven, element, *callback);
    // A callback that did not return left no outcome to judge, so the convention checks are
    // skipped and 0.0 stands in for its value.
    if (!call.returned) {
        ADD_FAILURE() << faultText(call.fault);
        return 0.0;
    }
    const CallOutcome& out = call.outcome;
    EXPECT_TRUE(out.balanced()) << where(element, field) << " " << conventionFault(out);
    EXPECT_TRUE(out.leftOneFloat()) << where(element, field)
                                    << " did not return one 64-bit float on the x87 stack";
    for (size_t i = 0; i < all.size(); ++i) {
        // The third argument tells the called element, whose flags may change within the rules,
        // from the rest, whose flags may not.
        if (const char* fault = imageFlagsFault(flagsBefore[i], all[i]->image_flags, all[i] == element, marks)) {
            ADD_FAILURE() << where(element, field) << " " << fault
                          << (all[i] == element ? "" : " (" + where(all[i]) + ")") << ": 0x" << std::hex
                          << flagsBefore[i] << " became 0x" << all[i]->image_flags;
        }
    }
    return out.st0;
}

double GaugeTest::callText(StringElement* element, bool marks) {
    // The buffer is prepared anew and its address stored in the record before each call. text(),
    // textTerminated() and guardIntact() look at this same buffer, so they describe the latest
    // callText() only.
    element->text_buffer = prepareTextBuffer(*textBuffer_);
    return callValue(&element->header, "value_callback", marks);
}

std::string GaugeTest::text() const { return textOf(*textBuffer_); }

// Without the leading :: the name would find this member, which takes no argument.
bool GaugeTest::textTerminated() const { return ::textTerminated(*textBuffer_); }

bool GaugeTest::guardIntact() const { return textGuardsIntact(*textBuffer_); }

void GaugeTest::service(uint32_t code, uint32_t extra) {
    CallResult call = runService(driven, code, extra);
    EXPECT_TRUE(call.ok()) << faultText(call.fault);
}

int32_t GaugeTest::click(size_t areaIndex) {
    auto areas = mouseAreas(module.gauge);
    // The index counts entries of every kind in the mouse-area list, so it can name one that is
    // not a click area.
    if (areaIndex >= areas.size() || areas[areaIndex]->kind != kMouseChild) {
        ADD_FAILURE() << module.name << " mouse area " << areaIndex << " is not a click area";
        return -1;
    }
    // One pixel in from the top left corner: a box at (10, 20) is clicked at (11, 21). The box
    // must be at least 2 px wide and high for that point to lie inside.
    Point point = {areas[areaIndex]->box.x + 1, areas[areaIndex]->box.y + 1};
    CallResult call = runClick(driven, areaIndex, point);
    EXPECT_TRUE(call.ok()) << faultText(call.fault);
    // A handler that returns 0xFFFFFFFF also gives -1, so the recorded failure, not the result,
    // shows that a click went wrong.
    return call.returned ? static_cast<int32_t>(call.outcome.eax) : -1;
}

VarRecord* GaugeTest::levelRecord(uint32_t token) {
    // Only calls logged by the update below are searched. With 5 calls in the log and 3 more from
    // the update, entries 5 to 7 are looked at and the log is then cut back to 5, so a test that
    // counts host calls does not see this probe. Other effects of the update remain.
    size_t first = fakeHost().calls.size();
    service(kServiceUpdate);
    VarRecord* found = nullptr;
    for (size_t i = first; i < fakeHost().calls.size(); ++i) {
        const HostCall& call = fakeHost().calls[i];
        // With several refreshes of one token the last record is kept. The pointer is copied out,
        // so cutting the log does not touch it.
        if (call.slot == kHostSlotRefreshVar && call.token == token) found = call.record;
    }
    fakeHost().calls.resize(first);
    return found;
}

void GaugeTest::setHostValueAndUpdate(uint32_t token, double value) {
    // The value has to be in place before the update, which is when the gauge's records are
    // refreshed. Unlike in levelRecord(), the calls made here stay in the log.
    fakeHost().values[token] = value;
    service(kServiceUpdate);
}

int brightestNear(const Bitmap8& bitmap, int x, int y, int radius) {
    // Stays -1 when no pixel of the disc lies on the bitmap, which is below any real brightness.
    int best = -1;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Keeps the search to a disc: radius 1 covers the centre and its four direct
            // neighbours, while a corner has 1 + 1 = 2 > 1 and is left out. Radius 0 reads the one
            // pixel.
            if (dx * dx + dy * dy > radius * radius || !bitmap.contains(x + dx, y + dy)) continue;
            best = std::max(best, bitmap.colour(x + dx, y + dy).brightness());
        }
    }
    return best;
}

// ------------------------------------------------------------ expectations

bool GaugeTest::isOfKind(const ElementHeader* element, uint32_t kind, Line line) const {
    // The expect functions for a single kind ask this before they read past the header, because
    // the fields there have a meaning only for that kind. Null is handled first, as both where()
    // and the kind test need an element.
    if (element == nullptr) {
        ADD_FAILURE_AT(line.file_name(), line.line()) << module.name << " has no " << elementKindName(kind)
                                                      << " there to check";
        return false;
    }
    if (element->kind != kind) {
        ADD_FAILURE_AT(line.file_name(), line.line())
            << where(element) << " is not of kind " << elementKindName(kind);
        return false;
    }
    return true;
}

void GaugeTest::expectElement(const ElementHeader* element, const ExpectedElement& want, Line line) {
    if (element == nullptr) {
        ADD_FAILURE_AT(line.file_name(), line.line()) << module.name << " has no element there to check";
        return;
    }
    FieldCheck check(where(element), line);
    // Without a wanted kind the header of any element is checked; with one, a mismatch ends the
    // check, since the other differences would only follow from looking at the wrong element.
    if (want.kind && element->kind != *want.kind) {
        check.fail("kind", elementKindName(element->kind), elementKindName(*want.kind));
        return;
    }
    checkHeader(check, element, want);
}

void GaugeTest::expectNeedle(const NeedleElement* needle, const ExpectedNeedle& want, Line line) {
    if (!isOfKind(headerOf(needle), kNeedle, line)) return;
    FieldCheck check(where(&needle->header), line);
    checkHeader(check, &needle->header, want);
    check("source token", needle->source.token, want.token);
    if (want.scale.empty()) return;
    // The count is settled before the table is indexed, so the loop below stays within the points
    // the record claims to have.
    if (needle->scale_count != want.scale.size()) {
        check.fail("scale_count", shown(needle->scale_count), shown(static_cast<uint32_t>(want.scale.size())));
        return;
    }
    if (needle->scale_table == nullptr) {
        check.fail("scale_table", "null", "a table of " + shown(needle->scale_count) + " points");
        return;
    }
    for (size_t i = 0; i < want.scale.size(); ++i) {
        const ScalePoint& p = needle->scale_table[i];
        const ScalePoint& w = want.scale[i];
        if (p.x != w.x || p.y != w.y || p.value != w.value) {
            check.fail("scale point " + std::to_string(i), shown(p), shown(w));
        }
    }
}

void GaugeTest::expectString(const StringElement* string, const ExpectedString& want, Line line) {
    if (!isOfKind(headerOf(string), kString, line)) return;
    FieldCheck check(where(&string->header), line);
    checkHeader(check, &string->header, want);
    check("source token", string->source.token, want.token);
    check("box", BoxSize{string->box_width, string->box_height}, want.box);
    check.hex("fore_colour", string->fore_colour, want.fore_colour);
    check.hex("back_colour", string->back_colour, want.back_colour);
    check.hex("highlight_colour", string->highlight_colour, want.highlight_colour);
    if (want.font) {
        // Zero-filled, so the comparison covers the bytes after the name as well. The name may
        // have at most kFontNameBytes - 1 characters, which leaves room for its NUL.
        char padded[kFontNameBytes] = {};
        size_t length = std::strlen(want.font);
        if (length >= kFontNameBytes) {
            check.fail("font_name", shownFont(string->font_name),
                       "\"" + std::string(want.font) + "\", which does not fit (a test fault)");
        } else {
            std::memcpy(padded, want.font, length);
            if (std::memcmp(string->font_name, padded, kFontNameBytes) != 0) {
                check.fail("font_name", shownFont(string->font_name), shownFont(padded));
            }
        }
    }
    check("font_weight", string->font_weight, want.font_weight);
}

void GaugeTest::expectSprite(const SpriteElement* sprite, const ExpectedSprite& want, Line line) {
    if (!isOfKind(headerOf(sprite), kSprite, line)) return;
    FieldCheck check(where(&sprite->header), line);
    checkHeader(check, &sprite->header, want);
    check("x_source token", sprite->x_source.token, want.x_token);
    check("y_source token", sprite->y_source.token, want.y_token);
    check("angle_source token", sprite->angle_source.token, want.angle_token);
    // The scales compare without tolerance, so a test has to state the very value the record
    // holds, the image scales as floats.
    check("x_scale", sprite->x_scale, want.x_scale);
    check("y_scale", sprite->y_scale, want.y_scale);
    check("angle_scale", sprite->angle_scale, want.angle_scale);
    check("image_scale_x", sprite->image_scale_x, want.image_scale_x);
    check("image_scale_y", sprite->image_scale_y, want.image_scale_y);
}

void GaugeTest::expectMovingImage(const MovingImageElement* image, const ExpectedMovingImage& want,
                                  Line line) {
    if (!isOfKind(headerOf(image), kMovingImage, line)) return;
    FieldCheck check(where(&image->header), line);
    checkHeader(check, &image->header, want);
    check("x_source token", image->x_source.token, want.x_token);
    check("y_source token", image->y_source.token, want.y_token);
    check("x_start", image->x_start, want.x_start);
    check("x_end", image->x_end, want.x_end);
}

void GaugeTest::expectIcon(const IconElement* icon, const ExpectedIcon& want, Line line) {
    if (!isOfKind(headerOf(icon), kIcon, line)) return;
    FieldCheck check(where(&icon->header), line);
    checkHeader(check, &icon->header, want);
    check("source token", icon->source.token, want.token);
    check("icon_mode", icon->icon_mode, want.icon_mode);
    check("icon_count", icon->icon_count, want.icon_count);
}

void GaugeTest::expectClickArea(size_t index, const ExpectedClickArea& want, Line line) {
    auto areas = mouseAreas(module.gauge);
    std::string at = module.name + " mouse area " + std::to_string(index);
    // Mouse areas are not elements, so isOfKind() does not serve here. The index is the one
    // click() takes, and the kind is checked even when `want` is empty.
    if (index >= areas.size() || areas[index]->kind != kMouseChild) {
        ADD_FAILURE_AT(line.file_name(), line.line()) << at << " is not a click area";
        return;
    }
    const MouseArea& area = *areas[index];
    FieldCheck check(at, line);
    check("box", area.box, want.box);
    check("cursor", area.cursor, want.cursor);
    check.hex("mouse_flags", area.mouse_flags, want.mouse_flags);
}
