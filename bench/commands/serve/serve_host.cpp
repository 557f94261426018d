/*
 * Keeps one gauge module loaded and turns what the driver, the fake host and the fast renderer
 * give into plain structures for the caller. Opening runs the module's init service; each frame
 * then leaves its state in the shared DrivenGauge, which drawing and describing read. Opening,
 * frames and clicks run module code and report a call that did not return through a ModuleFault.
 * The gauge-level tokens exist only after a first complete frame, so a frame must come before the
 * description.
 */
#include "serve_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/inspect/model.h"
#include "fakehost.h"
#include "pe.h"
#include "placement.h"
#include "soundstandin.h"

namespace {

constexpr Rgb kGaugeBackground = {0, 0, 0};
// A tooltip with no terminator in its first 256 bytes is cut there.
constexpr size_t kMaxTooltipBytes = 256;

}  // namespace

struct Served {
    DrivenGauge gauge;  // the driver's record, and the last frame for drawing
    FastCache cache;
    std::vector<MouseArea*> areas;
    std::vector<uint32_t> levelTokens;
    // Kept apart from the list, since a gauge with no level tokens leaves it empty even after its
    // first frame.
    bool levelTokensLearned = false;
    // Set once init has returned; the deleter runs the shutdown service only then.
    bool initialised = false;
};

namespace {

// "+0x1040" inside the module, as the page shows a callback's place.
std::string placeInModule(const GaugeModule& m, const void* code) {
    // With the module at 0x10000000, code at 0x10001040 gives "+0x1040".
    if (!imageContains(m.handle, code)) return "outside the image";
    char text[16];
    std::snprintf(text, sizeof text, "+0x%x", word(code) - word(m.handle));
    return text;
}

// Only a call that did not return ends the module's life here: one that
// broke the calling convention was repaired by the checked call.
bool returned(const CallResult& call, ModuleFault* fault) {
    if (!call.returned) *fault = call.fault;
    return call.returned;
}

void addElementTokens(const Served& s, ElementHeader* e, std::vector<TokenUse>& uses) {
    for (const ElementSource& source : sourcesOf(e)) {
        // Token 0 stands for no variable, so it is not listed.
        if (source.record->token == 0) continue;
        std::string where = elementName(s.gauge, e) + " " + source.field;
        std::optional<ValueRange> range = sourceRange(s.gauge.module, e, source.field);
        // A table may run downwards: from 100 to 0 gives low 0 and high 100. Without a range both
        // are 0, and hasRange tells that apart from a real 0 to 0.
        double low = range ? std::min(range->from, range->to) : 0;
        double high = range ? std::max(range->from, range->to) : 0;
        uses.push_back({source.record->token, range.has_value(), low, high, where});
    }
}

}  // namespace

void ServedDeleter::operator()(Served* s) const {
    // Shutdown runs module code, so it must come before the module is closed.
    if (s->initialised) runService(s->gauge, kServiceShutdown);
    closeModule(&s->gauge);
    delete s;
}

// Every early return below goes through ServedDeleter, which closes the module but skips shutdown
// while `initialised` is false.
ServedPtr openServed(const std::string& path, std::string* error, ModuleFault* fault) {
    ServedPtr s(new Served());
    DrivenGauge& g = s->gauge;
    if (!openModule(path, &g, error)) return nullptr;
    resetFakeHost(g.module.name.c_str());
    // The host has its sound library: without one, a module searches the
    // disk for it at every update, which costs milliseconds a frame.
    std::string noSound;
    if (useSoundDir(defaultSoundDir(), &noSound)) offerSound(SoundOffer::Full);
    s->areas = mouseAreas(g.module.gauge);
    s->cache.art.module = g.module.handle;
    if (!returned(runService(g, kServiceInit), fault)) return nullptr;
    s->initialised = true;
    fakeHost().calls.clear();
    return s;
}

bool runServedFrame(Served& s, const HostValues& values, ServedFrame* outcome, ModuleFault* fault) {
    const Frame& frame = runFrame(s.gauge, values, true);
    if (frame.crashed) {
        *fault = frame.crash;
        return false;
    }
    // Only the first frame that completes sets the list; a crashed one has already returned above,
    // with `outcome` untouched.
    if (!s.levelTokensLearned) s.levelTokens = frame.updateTokens;
    s.levelTokensLearned = true;
    outcome->elements.clear();
    for (const ElementFrame& e : frame.elements) {
        bool isString = e.element->kind == kString;
        outcome->elements.push_back({elementKindName(e.element->kind), e.results, isString, e.text, e.hidden});
    }
    outcome->events = frame.events;
    return true;
}

const Canvas& drawServedFrame(Served& s, std::vector<std::string>* problems) {
    return drawGaugeFast(s.gauge, s.cache, kGaugeBackground, problems);
}

void forgetServedFrame(Served& s) { forgetLastFrame(s.cache); }

GaugeInfo describeServed(Served& s) {
    GaugeInfo info;
    const GaugeModule& m = s.gauge.module;
    info.name = m.name;
    gaugeSize(s.gauge, s.cache.art, &info.width, &info.height);
    // Drawn only for its problems; the canvas is dropped.
    drawGaugeFast(s.gauge, s.cache, kGaugeBackground, &info.problems);
    for (uint32_t t : s.levelTokens) {
        if (t != 0) info.tokens.push_back({t, false, 0, 0, "gauge-level"});
    }
    for (ElementHeader* e : s.gauge.chain) addElementTokens(s, e, info.tokens);
    for (size_t i = 0; i < s.areas.size(); ++i) {
        const MouseArea& a = *s.areas[i];
        // The pointer comes from the module, so it is read only when it lies in the image. With
        // several tooltips the last one wins.
        if (a.kind == kMouseTooltip && imageContains(m.handle, a.callback.tooltip)) {
            info.tooltip.assign(a.callback.tooltip, strnlen(a.callback.tooltip, kMaxTooltipBytes));
        }
        if (a.kind != kMouseChild) continue;
        // The index counts the whole mouse list, not just click areas, because clickServedArea
        // looks it up in the same list.
        info.areas.push_back({static_cast<uint32_t>(i), a.box.x, a.box.y, a.box.width, a.box.height, a.cursor,
                              a.mouse_flags, placeInModule(m, codeAddress(a.callback.click))});
    }
    return info;
}

// `area` is used unchecked as an index, so it must have passed isClickArea.
bool clickServedArea(Served& s, uint32_t area, std::vector<SentEvent>* events, int32_t* result,
                     ModuleFault* fault) {
    const MouseArea& a = *s.areas[area];
    // Halves round down: x 10 and width 25 give 22.
    Point point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
    // Cleared before the click so `events` holds only its own, and again after so none linger.
    // Events sent before a fault are still reported.
    fakeHost().calls.clear();
    CallResult call = runClick(s.gauge, area, point);
    *events = eventsSentWithParameters();
    fakeHost().calls.clear();
    *result = call.returned ? static_cast<int32_t>(call.outcome.eax) : 0;
    return returned(call, fault);
}

bool isClickArea(const Served& s, uint32_t area) {
    return area < s.areas.size() && s.areas[area]->kind == kMouseChild;
}

const std::string& servedName(const Served& s) { return s.gauge.module.name; }
