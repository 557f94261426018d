#include "serve_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <windows.h>

#include "fakehost.h"
#include "gaugedraw.h"
#include "pe.h"
#include "soundstandin.h"

namespace {

constexpr Rgb kGaugeBackground = {0, 0, 0};
constexpr uint32_t kMaxScalePoints = 64;  // beyond this a table is not believed
constexpr size_t kMaxTooltipBytes = 256;

}  // namespace

struct ServedGauge {
    Session session;  // the driver, and the last frame for drawing
    FastGauge fast;
    std::vector<MouseArea*> areas;
    std::vector<uint32_t> levelTokens;
    bool levelTokensLearned = false;
    bool initialised = false;
};

namespace {

// "+0x1040" inside the module, as the page shows a callback's place.
std::string placeInModule(const GaugeModule& m, const void* code) {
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

std::vector<SentEvent> takeEvents() {
    std::vector<SentEvent> events;
    for (const HostCall& c : fakeHost().calls) {
        if (c.slot == kHostSlotSendEvent) events.push_back({c.event, c.parameter});
    }
    fakeHost().calls.clear();
    return events;
}

bool runCallbacks(ServedGauge& g, ElementHeader* element, const HostValues& values, ElementFrame* frame,
                  ModuleFault* fault) {
    fillSources(element, values);
    auto* string = element->kind == kString ? reinterpret_cast<StringElement*>(element) : nullptr;
    TextBuffer buffer;
    for (const ElementCallback& c : valueCallbacksOf(element)) {
        if (string != nullptr) string->text_buffer = prepareTextBuffer(buffer);
        CallResult call = runValueCallback(g.session, element, c);
        if (!returned(call, fault)) return false;
        frame->results.push_back(call.outcome.st0);
        if (string != nullptr) frame->text = textOf(buffer);
    }
    if (string != nullptr) string->text_buffer = nullptr;
    frame->hidden = (element->image_flags & kImageFlagHidden) != 0;
    return true;
}

void addRange(std::vector<TokenUse>& uses, uint32_t token, const std::string& where, bool has, double a, double b) {
    if (token == 0) return;
    uses.push_back({token, has, std::min(a, b), std::max(a, b), where});
}

void addElementTokens(const ServedGauge& g, ElementHeader* e, std::vector<TokenUse>& uses) {
    for (const ElementSource& s : sourcesOf(e)) {
        std::string where = elementName(g.session, e) + " " + s.field;
        bool has = false;
        double low = 0, high = 0;
        if (e->kind == kNeedle) {
            auto* n = reinterpret_cast<NeedleElement*>(e);
            bool readable = imageContains(g.session.module.handle, n->scale_table) && n->scale_count <= kMaxScalePoints;
            for (uint32_t k = 0; readable && k < n->scale_count; ++k) {
                double v = n->scale_table[k].value;
                low = has ? std::min(low, v) : v;
                high = has ? std::max(high, v) : v;
                has = true;
            }
        } else if (e->kind == kMovingImage && std::strcmp(s.field, "x_source") == 0) {
            auto* m = reinterpret_cast<MovingImageElement*>(e);
            has = true;
            low = m->x_start;
            high = m->x_end;
        }
        addRange(uses, s.record->token, where, has, low, high);
    }
}

}  // namespace

void ServedGaugeDeleter::operator()(ServedGauge* g) const {
    if (g->initialised) runService(g->session, kServiceShutdown);
    closeModule(&g->session);
    delete g;
}

ServedGaugePtr openServedGauge(const std::string& path, std::string* error, ModuleFault* fault) {
    ServedGaugePtr g(new ServedGauge());
    Session& s = g->session;
    if (!openModule(path, &s, error)) return nullptr;
    resetFakeHost(s.module.name.c_str());
    // The host has its sound library: without one, a module searches the
    // disk for it at every update, which costs milliseconds a frame.
    std::string noSound;
    if (useSoundDir(defaultSoundDir(), &noSound)) offerSound(SoundOffer::Full);
    g->areas = mouseAreas(s.module.gauge);
    g->fast.art.module = s.module.handle;
    if (!returned(runService(s, kServiceInit), fault)) return nullptr;
    g->initialised = true;
    fakeHost().calls.clear();
    return g;
}

bool runServedFrame(ServedGauge& g, const HostValues& values, ServedFrame* outcome, ModuleFault* fault) {
    Session& s = g.session;
    fakeHost().values = values;
    fakeHost().calls.clear();
    if (!returned(runService(s, kServiceUpdate), fault)) return false;
    if (!g.levelTokensLearned) g.levelTokens = tokensRefreshed();
    g.levelTokensLearned = true;
    s.frame.clear();
    outcome->elements.clear();
    for (ElementHeader* element : s.chain) {
        ElementFrame frame = {element, {}, {}, false};
        if (!runCallbacks(g, element, values, &frame, fault)) return false;
        s.frame.push_back(frame);
        bool isString = element->kind == kString;
        outcome->elements.push_back({elementKindName(element->kind), frame.results, isString, frame.text, frame.hidden});
    }
    if (!returned(runService(s, kServiceDraw), fault)) return false;
    outcome->events = takeEvents();
    return true;
}

const Canvas& drawServedFrame(ServedGauge& g, std::vector<std::string>* problems) {
    return drawGaugeFast(g.session, g.fast, kGaugeBackground, problems);
}

void forgetServedFrame(ServedGauge& g) { forgetLastFrame(g.fast); }

GaugeInfo describeServedGauge(ServedGauge& g) {
    GaugeInfo info;
    info.name = g.session.module.name;
    gaugeSize(g.session, g.fast.art, &info.width, &info.height);
    drawGaugeFast(g.session, g.fast, kGaugeBackground, &info.problems);
    for (uint32_t t : g.levelTokens) addRange(info.tokens, t, "gauge-level", false, 0, 0);
    for (ElementHeader* e : g.session.chain) addElementTokens(g, e, info.tokens);
    const GaugeModule& m = g.session.module;
    for (size_t i = 0; i < g.areas.size(); ++i) {
        const MouseArea& a = *g.areas[i];
        if (a.kind == kMouseTooltip && imageContains(m.handle, a.callback.tooltip)) {
            info.tooltip.assign(a.callback.tooltip, strnlen(a.callback.tooltip, kMaxTooltipBytes));
        }
        if (a.kind != kMouseChild) continue;
        info.areas.push_back({static_cast<uint32_t>(i), a.box.x, a.box.y, a.box.width, a.box.height, a.cursor,
                              a.mouse_flags, placeInModule(m, codeAddress(a.callback.click))});
    }
    return info;
}

bool clickServedArea(ServedGauge& g, uint32_t area, std::vector<SentEvent>* events, int32_t* result,
                     ModuleFault* fault) {
    const MouseArea& a = *g.areas[area];
    POINT point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
    fakeHost().calls.clear();
    CallResult call = runClick(g.session, area, point);
    *events = takeEvents();
    *result = call.returned ? static_cast<int32_t>(call.outcome.eax) : 0;
    return returned(call, fault);
}

bool isClickArea(const ServedGauge& g, uint32_t area) {
    return area < g.areas.size() && g.areas[area]->kind == kMouseChild;
}
