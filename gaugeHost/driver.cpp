/*
 * Loads a gauge module, drives it through service calls and value callbacks, and records what came
 * back. openGauge checks the drawn records and runs init, after which runFrame goes through
 * update, the value callbacks in chain order, and draw. fakeHost() takes no gauge, so its values
 * and call log are common to the gauges driven, and both runFrame and learnLevelRecords rewrite
 * that log.
 */
#include "driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fakehost.h"
#include "libcalls.h"
#include "pe.h"

namespace {

constexpr char kTextPattern = 'X';
constexpr unsigned char kGuardByte = 0xA5;

}  // namespace

std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool openModule(const std::string& path, DrivenGauge* d, std::string* error) {
    *d = DrivenGauge{};
    // Loading runs the module's entry point, timed and watched (module.cpp).
    if (!loadGaugeModule(absoluteModulePath(path), &d->module, error)) return false;
    d->module.path = path;
    d->module.name = fileStem(path);
    countLibraryCallsOf(d->module.handle);
    *d->table = escapingHostTable();
    installHostTable(d->module, d->table.get());
    std::string fault;
    // The chain is read from module memory, so a fault there is reported as an error and the
    // module is unloaded again.
    if (!guarded([&] { d->chain = elementChain(d->module.gauge); }, &fault)) {
        *error = "walking the element chain " + fault;
        unloadGaugeModule(&d->module);
        return false;
    }
    return true;
}

std::string closeModule(DrivenGauge* d) { return unloadGaugeModule(&d->module); }

bool openGauge(const std::string& path, DrivenGauge* g, std::string* error) {
    if (!openModule(path, g, error)) return false;
    // Records are checked before the init service call, so a module with a record outside its
    // image fails without that call.
    if (std::string problem = drawnRecordsProblem(*g); !problem.empty()) {
        *error = g->module.name + " " + problem;  // named before unloading
        closeModule(g);
        return false;
    }
    CallResult init = runService(*g, kServiceInit);
    if (init.ok()) return true;
    *error = faultText(init.fault);
    closeModule(g);
    return false;
}

void closeGauge(DrivenGauge& g) {
    if (g.module.handle == nullptr) return;
    // Shutdown runs module code, so it has to come before the unload. Its result is dropped.
    runService(g, kServiceShutdown);
    closeModule(&g);
}

CallResult runService(DrivenGauge& d, uint32_t code, uint32_t extra) {
    return callModule(d, "service code " + std::to_string(code), codeAddress(d.module.gauge->service_callback),
                      {word(d.module.gauge), code, extra}, false);
}

CallResult runValueCallback(DrivenGauge& d, ElementHeader* element, const ElementCallback& c) {
    return callModule(d, callbackName(d, element, c.field), codeAddress(c.callback), {word(element)}, true);
}

CallResult runClick(DrivenGauge& d, size_t area, Point point) {
    std::string who = "mouse area " + std::to_string(area);
    const MouseArea* entry = nullptr;
    std::string fault;
    // entry stays null for an index past the end, for an area that is not a click child, and for a
    // fault while reading; read tells the last case apart in the message.
    bool read = guarded([&] {
        std::vector<MouseArea*> areas = mouseAreas(d.module.gauge);
        if (area < areas.size() && areas[area]->kind == kMouseChild) entry = areas[area];
    }, &fault);
    if (entry == nullptr) {
        CallResult r;
        r.fault = {d.module.name, who, read ? "is not a click area" : "could not be read: " + fault, ""};
        return r;
    }
    ModuleFacing<Point> clicked;
    *clicked = point;
    return callModule(d, who, codeAddress(entry->callback.click), {word(clicked.get()), entry->mouse_flags}, false);
}

// Takes the records the module refreshes during one update as its level records. Only log entries
// from first onwards are looked at, and they are cut off afterwards, so the caller's earlier log
// is kept.
CallResult learnLevelRecords(DrivenGauge& d) {
    size_t first = fakeHost().calls.size();
    CallResult r = runService(d, kServiceUpdate);
    d.levelRecords.clear();
    for (size_t i = first; i < fakeHost().calls.size(); ++i) {
        if (fakeHost().calls[i].slot == kHostSlotRefreshVar) d.levelRecords.push_back(fakeHost().calls[i].record);
    }
    fakeHost().calls.resize(first);
    return r;
}

// The number is the place in the chain, counted from 0. An element that is not in the chain gets
// the chain's length, so 2 for a chain of two.
std::string elementName(const DrivenGauge& d, const ElementHeader* element) {
    size_t place = 0;
    while (place < d.chain.size() && d.chain[place] != element) ++place;
    return "element " + std::to_string(place) + " (" + elementKindName(element->kind) + ")";
}

std::string callbackName(const DrivenGauge& d, const ElementHeader* element, const char* field) {
    return elementName(d, element) + " " + field;
}

size_t elementRecordBytes(uint32_t kind) {
    switch (kind) {
    case kStaticImage: return sizeof(StaticImageElement);
    case kNeedle: return sizeof(NeedleElement);
    case kString: return sizeof(StringElement);
    case kSlider: return sizeof(SliderElement);
    case kIcon: return sizeof(IconElement);
    case kMovingImage: return sizeof(MovingImageElement);
    case kSprite: return sizeof(SpriteElement);
    default: return sizeof(ElementHeader);
    }
}

std::string drawnRecordsProblem(const DrivenGauge& d) {
    ModuleImage m = d.module.handle;
    for (const ElementHeader* e : d.chain) {
        if (!imageHolds(m, e, elementRecordBytes(e->kind))) return elementName(d, e) + " record lies outside the module";
        if (e->kind != kNeedle) continue;
        auto* n = reinterpret_cast<const NeedleElement*>(e);
        // The product is taken in 64 bits, so a huge scale_count cannot wrap round to a size that
        // fits.
        if (n->scale_table != nullptr && !imageHolds(m, n->scale_table, uint64_t{n->scale_count} * sizeof(ScalePoint))) {
            return elementName(d, e) + " scale table of " + std::to_string(n->scale_count) +
                   " points lies outside the module";
        }
    }
    return "";
}

void fillSources(ElementHeader* element, const HostValues& values) {
    for (const ElementSource& source : sourcesOf(element)) {
        auto found = values.find(source.record->token);
        // Sources without a given value are reset to 0.0, so nothing is carried over from an
        // earlier frame.
        source.record->value = source.record->token == 0 || found == values.end() ? 0.0 : found->second;
    }
}

// Lays out guard bytes, the text area and guard bytes again, and returns the start of the text
// area. That area is filled with a nonzero letter, so textTerminated can tell when a callback
// wrote no terminator.
char* prepareTextBuffer(TextBuffer& b) {
    std::memset(b.bytes, kGuardByte, TextBuffer::kGuardBytes);
    std::memset(b.bytes + TextBuffer::kGuardBytes, kTextPattern, kHostTextBufferBytes);
    std::memset(b.bytes + TextBuffer::kGuardBytes + kHostTextBufferBytes, kGuardByte, TextBuffer::kGuardBytes);
    return b.bytes + TextBuffer::kGuardBytes;
}

bool textTerminated(const TextBuffer& b) {
    return std::memchr(b.bytes + TextBuffer::kGuardBytes, 0, kHostTextBufferBytes) != nullptr;
}

bool textGuardsIntact(const TextBuffer& b) {
    const char* after = b.bytes + TextBuffer::kGuardBytes + kHostTextBufferBytes;
    for (size_t i = 0; i < TextBuffer::kGuardBytes; ++i) {
        // Where char is signed, the byte 0xA5 reads as a negative number and would not equal
        // kGuardByte, hence the cast.
        if (static_cast<unsigned char>(b.bytes[i]) != kGuardByte) return false;
        if (static_cast<unsigned char>(after[i]) != kGuardByte) return false;
    }
    return true;
}

std::string textOf(const TextBuffer& b) {
    const char* text = b.bytes + TextBuffer::kGuardBytes;
    return std::string(text, strnlen(text, kHostTextBufferBytes));
}

namespace {

void noteCrash(Frame& frame, const ModuleFault& fault) {
    // Keeps the first crash of the frame; later ones still reach the fault lists.
    if (!frame.crashed) frame.crash = fault;
    frame.crashed = true;
}

// Every value callback of one element, strings with the host's buffer.
// False when a call did not return and the frame is to stop there.
bool runElement(DrivenGauge& g, ElementHeader* element, const HostValues& values, bool stopAtCrash, Frame& frame) {
    ElementFrame result = {element, {}, {}, false};
    fillSources(element, values);
    auto* string = element->kind == kString ? reinterpret_cast<StringElement*>(element) : nullptr;
    ModuleFacing<TextBuffer> buffer;
    bool carryOn = true;
    for (const ElementCallback& c : valueCallbacksOf(element)) {
        // Refilled before each callback, so text left by the previous one cannot pass for this
        // one's.
        if (string != nullptr) string->text_buffer = prepareTextBuffer(*buffer);
        CallResult call = runValueCallback(g, element, c);
        if (!call.ok()) frame.callbackFaults.push_back(call.fault);
        if (!call.returned) noteCrash(frame, call.fault);
        // A call that returned with a fault is listed but does not stop the frame. Only one that
        // did not return can, and only under stopAtCrash.
        carryOn = call.returned || !stopAtCrash;
        if (!carryOn) break;
        // NaN holds the place of a call that did not return, so the results stay lined up with the
        // callbacks.
        result.results.push_back(call.returned ? call.outcome.st0 : std::numeric_limits<double>::quiet_NaN());
        if (string != nullptr) result.text = textOf(*buffer);
    }
    if (string != nullptr) string->text_buffer = nullptr;  // the buffer ends with this call
    if (!carryOn) return false;
    result.hidden = (element->image_flags & kImageFlagHidden) != 0;
    frame.elements.push_back(std::move(result));
    return true;
}

// A service call of the frame; false when it did not return and the frame is to stop there.
bool frameService(DrivenGauge& g, uint32_t code, bool stopAtCrash, Frame& frame) {
    CallResult r = runService(g, code);
    if (!r.ok()) frame.serviceFaults.push_back(r.fault);
    if (!r.returned) noteCrash(frame, r.fault);
    return r.returned || !stopAtCrash;
}

bool runElements(DrivenGauge& g, const HostValues& values, bool stopAtCrash, Frame& frame) {
    for (ElementHeader* element : g.chain) {
        // The element's record is read and written here: a broken one fails the frame, not the process.
        std::string fault;
        bool carryOn = true;
        if (!guarded([&] { carryOn = runElement(g, element, values, stopAtCrash, frame); }, &fault)) {
            ModuleFault broken = {g.module.name, elementName(g, element), "record could not be used: " + fault, ""};
            frame.callbackFaults.push_back(broken);
            noteCrash(frame, broken);
            carryOn = !stopAtCrash;
        }
        if (!carryOn) return false;
    }
    return true;
}

}  // namespace

std::vector<uint32_t> eventCodes(const Frame& frame) {
    std::vector<uint32_t> codes;
    for (const SentEvent& e : frame.events) codes.push_back(e.event);
    return codes;
}

// Returns g.last, which the next frame of the same gauge overwrites. A stop during update skips
// elements and draw, and a stop among the elements skips draw; events are still collected in both
// cases.
const Frame& runFrame(DrivenGauge& g, const HostValues& values, bool stopAtCrash) {
    Frame& frame = g.last;
    frame = Frame{};
    fakeHost().values = values;
    fakeHost().calls.clear();
    bool carryOn = frameService(g, kServiceUpdate, stopAtCrash, frame);
    // Taken before the elements run, so refreshes made by their callbacks are not counted as the
    // update's.
    frame.updateTokens = tokensRefreshed();
    if (carryOn && runElements(g, values, stopAtCrash, frame)) frameService(g, kServiceDraw, stopAtCrash, frame);
    frame.events = eventsSentWithParameters();
    fakeHost().calls.clear();
    return frame;
}

// Code inside the module is shown as an offset from its load base, which does not depend on where
// it was loaded: base 0x10000000 and code 0x10001a2b give +0x1a2b. Code outside it is shown by its
// full address.
std::string watchedCallName(const DrivenGauge& d, const std::string& callee, const void* code) {
    char at[32];
    uintptr_t base = reinterpret_cast<uintptr_t>(d.module.handle), place = reinterpret_cast<uintptr_t>(code);
    if (imageContains(d.module.handle, code)) {
        std::snprintf(at, sizeof at, " at +0x%lx", static_cast<unsigned long>(place - base));
    } else {
        std::snprintf(at, sizeof at, " at 0x%08lx", static_cast<unsigned long>(place));
    }
    return d.module.name + " " + callee + at;
}
