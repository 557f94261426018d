// Builds the model `inspect` prints: exports and imports, Linkage and the
// gauge header, the element chain with each element's bitmaps, position,
// pivot, sources, scale table, scales, flags and callbacks, the gauge-level
// tokens (learned by recording the refreshVar calls of one update) and the
// mouse areas with the event each sends (learned by calling it against the
// recording host). Records are read before anything is called, and every
// read of the image and call into it runs under the guard.
#include "commands/inspect/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap.h"
#include "call.h"
#include "conventions.h"
#include "driver.h"
#include "core/output.h"
#include "core/platform.h"
#include "fakehost.h"
#include "module.h"
#include "pe.h"
#include "soundstandin.h"

namespace {


// The distance from the load address: a pointer to 0x10001234 in an image loaded at 0x10000000
// gives 0x1234. Null gives 0, which is also the RVA of the image's first byte, so addressOf tests
// for null itself.
uint32_t rvaOf(const GaugeModule& m, const void* p) { return p == nullptr ? 0 : word(p) - word(m.handle); }

// The test for the image comes before the subtraction, because the distance to a pointer outside
// it is no RVA; such a pointer keeps its absolute value.
Address addressOf(const GaugeModule& m, const void* p) {
    if (p == nullptr) return {};
    if (!imageContains(m.handle, p)) return {Address::Where::Outside, word(p)};
    return {Address::Where::Inside, rvaOf(m, p)};
}

// The kind in the header decides which record the pointer is cast to, so a cast must stay inside
// the case of its own kind. Kinds without scales give an empty list, which both printers leave
// out.
std::vector<NamedValue> scalesOf(const ElementHeader* e) {
    switch (e->kind) {
    case kSlider:
        return {{"y_scale", reinterpret_cast<const SliderElement*>(e)->y_scale}};
    case kMovingImage: {
        auto* m = reinterpret_cast<const MovingImageElement*>(e);
        return {{"x_start", m->x_start}, {"x_end", m->x_end}};
    }
    case kSprite: {
        auto* s = reinterpret_cast<const SpriteElement*>(e);
        return {{"x_scale", s->x_scale}, {"y_scale", s->y_scale}, {"angle_scale", s->angle_scale},
                {"image_scale_x", s->image_scale_x}, {"image_scale_y", s->image_scale_y}};
    }
    default:
        return {};
    }
}

const char* areaKindName(uint32_t kind) {
    switch (kind) {
    case kMouseEnd: return "end";
    case kMouseParentBegin: return "begin parent";
    case kMouseChild: return "click area";
    case kMouseParentEnd: return "end parent";
    case kMouseTooltip: return "tooltip";
    default: return "unknown";
    }
}

// Follows the module's own linkage and gauge pointers, which may be bad, so it must run under the
// guard, as it does through readRecords.
void readHeaders(const GaugeModule& m, InspectModel& model) {
    ExportDirectory exports = exportsOf(m.handle);
    model.libraryName = exports.libraryName;
    for (const ExportedName& e : exports.names) model.exports.push_back({e.name, e.ordinal, e.rva, e.pointsIntoCode});
    for (const std::string& entry : importedFunctions(m.handle)) {
        // Each entry has the form library!function: "KERNEL32.dll!Sleep" splits into
        // "KERNEL32.dll" and "Sleep".
        size_t bang = entry.find('!');
        std::string dll = entry.substr(0, bang);
        auto library = std::find_if(model.imports.begin(), model.imports.end(),
                                    [&](const ImportedLibrary& l) { return l.name == dll; });
        // New libraries go at the end, which keeps them in order of first appearance. The iterator
        // is taken from insert because growing the vector may move its storage and leave the old
        // one dangling.
        if (library == model.imports.end()) library = model.imports.insert(library, {dll, {}});
        library->functions.push_back(entry.substr(bang + 1));
    }
    model.moduleId = m.linkage->module_id;
    model.linkVersion = m.linkage->link_version;
    model.moduleInit = addressOf(m, codeAddress(m.linkage->module_init));
    model.moduleDeinit = addressOf(m, codeAddress(m.linkage->module_deinit));
    const GaugeHeader& h = *m.gauge;
    model.headerVersion = h.version;
    // Building a std::string from a null pointer is undefined, so a null name leaves the optional
    // empty.
    if (h.name != nullptr) model.headerName = h.name;
    model.sizeXmm = h.size_x_mm;
    model.sizeYmm = h.size_y_mm;
    model.serviceCallback = addressOf(m, codeAddress(h.service_callback));
}

// FNV-1a over the palette and the pixels, as 16 hex digits: not a defence
// against anyone, only a short name for "the same picture".
std::string pictureDigest(const Bitmap8& b) {
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t h = kOffsetBasis;
    // FNV-1a mixes the byte in first and multiplies after; the other order is a different hash.
    // The product wraps modulo 2^64 by design, which unsigned arithmetic guarantees.
    auto add = [&h](uint8_t byte) { h = (h ^ byte) * kPrime; };
    // The order of palette before pixels, and of r, g, b within a colour, is part of the digest:
    // changing it changes the results for the same pictures. Width and height are not hashed.
    for (const Rgb& c : b.palette) {
        add(c.r);
        add(c.g);
        add(c.b);
    }
    for (uint8_t p : b.pixels) add(p);
    // Room for 16 digits and the terminating null. The format pads with zeros, so digests have the
    // same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

BitmapEntry bitmapEntry(const GaugeModule& m, const NeededBitmap& need) {
    BitmapEntry entry = {.id = need.id, .role = need.role, .required = need.required, .present = false};
    Bitmap8 b = readBitmap(m.handle, need.id);
    // Without a resource the remaining fields keep their defaults, and the printers stop at
    // present being false.
    if (!b.found) return entry;
    entry.present = true;
    entry.width = b.width;
    entry.height = b.rows();
    entry.bitsPerPixel = b.bitCount;
    entry.standard = b.isStandard8Bit();
    entry.english = b.englishUs;
    entry.bytes = b.dataBytes;
    entry.problem = b.problem;
    // A digest stands for pixels that were really decoded, so a bitmap with a problem or no pixels
    // gets none rather than the hash of an empty picture.
    if (b.problem.empty() && !b.pixels.empty()) entry.digest = pictureDigest(b);
    return entry;
}

// The count is copied from the record, while the points come from scaleTableOf; loop over the
// points and not up to the count, since the two can differ.
NeedleScale needleScaleOf(const GaugeModule& m, const NeedleElement& n) {
    NeedleScale scale = {addressOf(m, n.scale_table), n.scale_count, {}};
    for (const ScalePoint& p : scaleTableOf(m.handle, n)) scale.points.push_back({p.x, p.y, p.value});
    return scale;
}

// The font name is a fixed field that may be filled to its last byte with no terminator, so
// strnlen bounds the length by the field's size.
TextBox textBoxOf(const StringElement& s) {
    return {.width = s.box_width,
            .height = s.box_height,
            .foreColour = s.fore_colour,
            .backColour = s.back_colour,
            .highlightColour = s.highlight_colour,
            .fontName = std::string(s.font_name, strnlen(s.font_name, kFontNameBytes)),
            .fontWeight = s.font_weight,
            .fontCharset = s.font_charset,
            .textFlags = s.text_flags};
}

std::optional<ValueRange> scaleTableRange(const GaugeModule& m, const NeedleElement& n) {
    NeedleScale scale = needleScaleOf(m, n);
    // With no points minmax_element returns the end iterator twice, which must not be
    // dereferenced.
    if (scale.points.empty()) return std::nullopt;
    // Compares by value and not by place in the table, so points with the values 30, 10, 20 give a
    // range from 10 to 30.
    auto [low, high] = std::minmax_element(scale.points.begin(), scale.points.end(),
                                           [](const ScalePointEntry& a, const ScalePointEntry& b) { return a.value < b.value; });
    return ValueRange{"scale table", low->value, high->value};
}

}  // namespace

// Stands outside the unnamed namespaces because model.h declares it for other users. The field
// name matters only for a moving image; needles and icons give the same range whatever field is
// asked for. It reads the module's records directly, so the caller must hold the guard.
std::optional<ValueRange> sourceRange(const GaugeModule& m, const ElementHeader* e, const std::string& field) {
    switch (e->kind) {
    case kNeedle: return scaleTableRange(m, *reinterpret_cast<const NeedleElement*>(e));
    case kMovingImage: {
        auto* image = reinterpret_cast<const MovingImageElement*>(e);
        // The ends are passed on as recorded, so unlike the scale table's range this one may run
        // from high to low.
        if (field == "x_source") return ValueRange{"strip", image->x_start, image->x_end};
        return std::nullopt;
    }
    case kIcon: {
        auto* icon = reinterpret_cast<const IconElement*>(e);
        // Icons count from 0, so 4 of them give 0 to 3. A count of 0 has no valid index and gives
        // no range, where the sum would end at -1.
        if (icon->icon_count > 0) return ValueRange{"icons", 0.0, static_cast<double>(icon->icon_count) - 1};
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

namespace {

// Copies everything into plain values, because the model is printed after the module has been
// unloaded. The kind is tested before each cast, since the records of different kinds have
// different fields behind the common header.
ElementEntry elementEntry(const GaugeModule& m, ElementHeader* e) {
    ElementEntry entry = {.kindId = e->kind, .kind = elementKindName(e->kind), .rva = rvaOf(m, e),
                          .resourceId = e->resource_id, .position = {e->position.x, e->position.y},
                          .offset = {e->offset.x, e->offset.y}, .imageFlags = e->image_flags};
    for (const NeededBitmap& need : bitmapsNeeded(e)) entry.bitmaps.push_back(bitmapEntry(m, need));
    for (const ElementSource& s : sourcesOf(e)) {
        entry.sources.push_back({s.field, s.record->token, sourceRange(m, e, s.field)});
    }
    for (const ElementCallback& c : valueCallbacksOf(e)) {
        entry.callbacks.push_back({c.field, addressOf(m, codeAddress(c.callback))});
    }
    if (e->kind == kNeedle) entry.needle = needleScaleOf(m, *reinterpret_cast<const NeedleElement*>(e));
    entry.scales = scalesOf(e);
    if (e->kind == kString) entry.text = textBoxOf(*reinterpret_cast<const StringElement*>(e));
    if (e->kind == kIcon) {
        auto* icon = reinterpret_cast<const IconElement*>(e);
        entry.icon = IconCount{icon->icon_mode, icon->icon_count};
    }
    return entry;
}

MouseAreaEntry mouseAreaEntry(const GaugeModule& m, const MouseArea& a) {
    MouseAreaEntry entry = {.kindId = a.kind, .kind = areaKindName(a.kind),
                            .box = {a.box.x, a.box.y, a.box.width, a.box.height}, .cursor = a.cursor,
                            .mouseFlags = a.mouse_flags, .tooltip = {}, .arg = addressOf(m, a.arg), .click = {}};
    // The callback field is read as a tooltip or as a click function according to the kind. The
    // text is copied only when its pointer lies in the image; otherwise the optional stays empty
    // and the text form shows "?".
    if (a.kind == kMouseTooltip && imageContains(m.handle, a.callback.tooltip)) entry.tooltip = a.callback.tooltip;
    // Only the address is filled in here. That click is set is what later makes observeCalls click
    // this area and add the calls, result and fault.
    if (a.kind == kMouseChild) entry.click = ClickEntry{.callback = addressOf(m, codeAddress(a.callback.click))};
    return entry;
}

// The areas handed back are pointers into the loaded module, valid only until it is closed. They
// and model.mouseAreas are in the same order, and observeCalls relies on one index fitting both.
void readRecords(const GaugeModule& m, InspectModel& model, std::vector<MouseArea*>* areas) {
    model.fileBytes = fileSize(m.path);
    readHeaders(m, model);
    for (ElementHeader* e : elementChain(m.gauge)) model.elements.push_back(elementEntry(m, e));
    *areas = mouseAreas(m.gauge);
    for (const MouseArea* a : *areas) model.mouseAreas.push_back(mouseAreaEntry(m, *a));
}

std::vector<HostCallEntry> callsMade() {
    std::vector<HostCallEntry> calls;
    for (const HostCall& c : fakeHost().calls) {
        // The slot tells which fields count: event and parameter for a sent event, the token for
        // the rest.
        calls.push_back({c.slot == kHostSlotSendEvent, c.event, c.parameter, c.token});
    }
    return calls;
}

// Clicks a click area at its centre against the recording host.
void observeClick(DrivenGauge& d, size_t index, const MouseArea& a, ClickEntry& click) {
    // Drops the calls of the update or the click before, so that callsMade returns this click's
    // alone.
    fakeHost().calls.clear();
    // Integer halves: a box at (10, 20) of 30 by 15 is clicked at (25, 27).
    Point point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
    CallResult r = runClick(d, index, point);
    if (!r.ok()) click.fault = faultInModule(r.fault);
    // The register means something only if the call came back, so a crashed click reports 0 beside
    // its fault. The calls it made before the crash are still kept below.
    click.result = r.returned ? static_cast<int32_t>(r.outcome.eax) : 0;
    click.calls = callsMade();
}

// Initialises the gauge and runs one update and every click against the
// recording host, with no sound library to find.
void observeCalls(DrivenGauge& d, const std::vector<MouseArea*>& areas, InspectModel& model) {
    offerSound(SoundOffer::Absent);
    fakeHost().calls.clear();
    CallResult r = runService(d, kServiceInit);
    if (r.ok()) {
        // Init may call the host too; its calls are cleared so that the tokens are those of the
        // update alone. When init fails the update is skipped, and r still holds init's fault for
        // levelFault.
        fakeHost().calls.clear();
        r = runService(d, kServiceUpdate);
    }
    if (!r.ok()) model.levelFault = faultInModule(r.fault);
    // Must come before the clicks, as each of them clears the recorded calls.
    model.levelTokens = tokensRefreshed();
    for (size_t i = 0; i < areas.size(); ++i) {
        if (model.mouseAreas[i].click) observeClick(d, i, *areas[i], *model.mouseAreas[i].click);
    }
    runService(d, kServiceShutdown);
}

// One whole frame the way the host runs it, in a fresh load: the events a
// value callback sends show here and nowhere else. Returns the entry
// point's crash at process detach, "" when none.
std::string observeFrame(const std::string& path, FrameEntry& entry) {
    DrivenGauge d;
    // A load error goes into the frame's own fault, so the rest of the model can still be printed.
    if (!openModule(path, &d, &entry.fault)) return "";
    CallResult init = runService(d, kServiceInit);
    if (init.ok()) {
        const Frame& frame = runFrame(d, entry.values);
        entry.events = eventCodes(frame);
        for (const ElementFrame& e : frame.elements) {
            auto at = std::find(d.chain.begin(), d.chain.end(), e.element);
            // The frame names elements by pointer, so the place in this load's chain gives the
            // index: the third element gets 2. Elements without results are skipped.
            if (at != d.chain.end() && !e.results.empty()) entry.results.emplace_back(at - d.chain.begin(), e.results);
        }
        // Only one fault is kept: a service fault comes before a callback fault, whichever
        // happened first.
        if (!frame.serviceFaults.empty()) entry.fault = faultText(frame.serviceFaults.front());
        if (entry.fault.empty() && !frame.callbackFaults.empty()) entry.fault = faultText(frame.callbackFaults.front());
        runService(d, kServiceShutdown);
    } else {
        entry.fault = faultText(init.fault);
    }
    return closeModule(&d);
}

}  // namespace

// Reads the records, observes the calls, unloads, then loads again for the frame. Once the records
// are read it returns true: later faults are stored in the model rather than in error.
bool buildInspectModel(const std::string& path, const std::map<uint32_t, double>& values, InspectModel* model,
                       std::string* error) {
    DrivenGauge d;
    if (!openModule(path, &d, error)) return false;
    model->module = d.module.name;
    resetFakeHost(d.module.name.c_str());
    std::string fault;
    std::vector<MouseArea*> areas;
    // A fault while reading ends here, with the model partly filled and not fit to print; the
    // module is still closed before returning.
    if (!guarded([&] { readRecords(d.module, *model, &areas); }, &fault)) {
        *error = "reading the records of " + path + " " + fault;
        closeModule(&d);
        return false;
    }
    std::string soundError;
    useSoundDir(defaultSoundDir(), &soundError);  // only its empty folder is used
    observeCalls(d, areas, *model);
    // Taken while the module is still open; after closeModule the pointers in areas are dead too.
    model->fileVersion = fileVersionOf(d.module);
    model->unloadFault = closeModule(&d);
    // Must be set before observeFrame, which runs the frame with the values it finds in the entry.
    model->frame.values = values;
    std::string secondUnload = observeFrame(path, model->frame);
    // The first load's crash wins; the second's is reported only when the first unloaded without
    // one.
    if (model->unloadFault.empty()) model->unloadFault = secondUnload;
    return true;
}
