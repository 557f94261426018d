#include "serve_host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "call.h"
#include "fakehost.h"
#include "gaugedraw.h"
#include "pe.h"
#include "soundstandin.h"
#include "validate_drive.h"
#include "validate_guard.h"

namespace {

constexpr Rgb kGaugeBackground = {0, 0, 0};
constexpr uint32_t kMaxScalePoints = 64;  // beyond this a table is not believed

// One place in the module that the bench calls, named once at load time so
// that the watchdog can read it without allocating.
struct CallSite {
    GaugeFault names;
    const void* code;
};

std::atomic<const CallSite*> running{nullptr};
std::atomic<uint64_t> runningSince{0};  // GetTickCount64 at the call

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "+0x%x", v);
    return text;
}

}  // namespace

struct ServedGauge {
    Session session;
    GaugeArt art;
    HostTable table;  // the fake host, every unused slot a trap that escapes
    CallSite init, update, draw, shutdown;
    std::vector<std::vector<CallSite>> callbacks;  // per element, in valueCallbacksOf order
    std::vector<CallSite> clicks;                   // per mouse-list entry
    std::vector<MouseArea*> areas;
    std::vector<std::vector<char>> textBuffers;    // the host's buffer of each string element
    std::vector<uint32_t> levelTokens;
    bool levelTokensLearned = false;
    bool initialised = false;
};

namespace {

CallSite siteOf(const GaugeModule& m, const std::string& name, const void* code) {
    std::string address = imageContains(m.handle, code) ? hex(word(code) - word(m.handle)) : "outside the image";
    return {{name, address, ""}, code};
}

std::string elementLabel(size_t index, const ElementHeader* e) {
    return "element " + std::to_string(index) + " (" + elementKindName(e->kind) + ")";
}

void nameCallSites(ServedGauge& g) {
    const GaugeModule& m = g.session.module;
    const void* service = codeAddress(m.gauge->service_callback);
    g.init = siteOf(m, "service_callback code 4", service);
    g.update = siteOf(m, "service_callback code 6", service);
    g.draw = siteOf(m, "service_callback code 10", service);
    g.shutdown = siteOf(m, "service_callback code 12", service);
    for (size_t i = 0; i < g.session.chain.size(); ++i) {
        std::vector<CallSite> sites;
        for (const ElementCallback& c : valueCallbacksOf(g.session.chain[i])) {
            sites.push_back(siteOf(m, elementLabel(i, g.session.chain[i]) + " " + c.field, codeAddress(c.callback)));
        }
        g.callbacks.push_back(sites);
    }
    for (size_t i = 0; i < g.areas.size(); ++i) {
        const MouseArea* a = g.areas[i];
        const void* code = a->kind == kMouseChild ? codeAddress(a->callback.click) : nullptr;
        g.clicks.push_back(siteOf(m, "mouse area " + std::to_string(i) + " callback", code));
    }
}

// Runs body as a call of `site`; false with the fault named after it.
template <class Body>
bool callAt(const CallSite& site, Body&& body, GaugeFault* fault) {
    runningSince.store(GetTickCount64());
    running.store(&site);
    std::string message;
    bool ok = guarded(body, &message);
    running.store(nullptr);
    if (!ok) *fault = {site.names.callback, site.names.address, message};
    return ok;
}

bool callService(ServedGauge& g, const CallSite& site, uint32_t code, GaugeFault* fault) {
    GaugeHeader* gauge = g.session.module.gauge;
    return callAt(site, [&] { callChecked(site.code, {word(gauge), code, 0}, false); }, fault);
}

std::vector<SentEvent> takeEvents() {
    std::vector<SentEvent> events;
    for (const HostCall& c : fakeHost().calls) {
        if (c.slot == kHostSlotSendEvent) events.push_back({c.event, c.parameter});
    }
    fakeHost().calls.clear();
    return events;
}

bool runCallbacks(ServedGauge& g, size_t i, const HostValues& values, ElementFrame* frame, GaugeFault* fault) {
    ElementHeader* element = g.session.chain[i];
    fillSources(element, values);
    if (element->kind == kString) {
        std::memset(g.textBuffers[i].data(), 0, kHostTextBufferBytes);
        reinterpret_cast<StringElement*>(element)->text_buffer = g.textBuffers[i].data();
    }
    for (const CallSite& site : g.callbacks[i]) {
        double result = 0;
        if (!callAt(site, [&] { result = callChecked(site.code, {word(element)}, true).st0; }, fault)) return false;
        frame->results.push_back(result);
    }
    if (element->kind == kString) {
        const char* text = g.textBuffers[i].data();
        frame->text.assign(text, strnlen(text, kHostTextBufferBytes));
    }
    frame->hidden = (element->image_flags & kImageFlagHidden) != 0;
    return true;
}

void addRange(std::vector<TokenUse>& uses, uint32_t token, const std::string& where, bool has, double a, double b) {
    if (token == 0) return;
    uses.push_back({token, has, std::min(a, b), std::max(a, b), where});
}

void addElementTokens(const ServedGauge& g, size_t i, std::vector<TokenUse>& uses) {
    ElementHeader* e = g.session.chain[i];
    for (const ElementSource& s : sourcesOf(e)) {
        std::string where = elementLabel(i, e) + " " + s.field;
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
    if (g->initialised) {
        GaugeFault ignored;
        callService(*g, g->shutdown, kServiceShutdown, &ignored);
    }
    unloadGaugeModule(&g->session.module);
    delete g;
}

ServedGaugePtr openServedGauge(const std::string& path, std::string* error, GaugeFault* fault) {
    ServedGaugePtr g(new ServedGauge());
    Session& s = g->session;
    if (!loadGaugeModule(absoluteModulePath(path), &s.module, error)) return nullptr;
    resetFakeHost(s.module.name.c_str());
    // The host has its sound library: without one, a module searches the
    // disk for it at every update, which costs milliseconds a frame.
    std::string noSound;
    if (useSoundDir(defaultSoundDir(), &noSound)) offerSound(SoundOffer::Full);
    g->table = escapingHostTable();
    installHostTable(s.module, &g->table);
    s.chain = elementChain(s.module.gauge);
    g->textBuffers.assign(s.chain.size(), std::vector<char>(kHostTextBufferBytes, 0));
    g->areas = mouseAreas(s.module.gauge);
    g->art.module = s.module.handle;
    nameCallSites(*g);
    if (!callService(*g, g->init, kServiceInit, fault)) return nullptr;
    g->initialised = true;
    fakeHost().calls.clear();
    return g;
}

bool runServedFrame(ServedGauge& g, const HostValues& values, ServedFrame* outcome, GaugeFault* fault) {
    Session& s = g.session;
    fakeHost().values = values;
    fakeHost().calls.clear();
    if (!callService(g, g.update, kServiceUpdate, fault)) return false;
    if (!g.levelTokensLearned) g.levelTokens = tokensRefreshed();
    g.levelTokensLearned = true;
    s.frame.clear();
    outcome->elements.clear();
    for (size_t i = 0; i < s.chain.size(); ++i) {
        ElementFrame frame = {s.chain[i], {}, {}, false};
        if (!runCallbacks(g, i, values, &frame, fault)) return false;
        s.frame.push_back(frame);
        bool isString = s.chain[i]->kind == kString;
        outcome->elements.push_back({elementKindName(s.chain[i]->kind), frame.results, isString, frame.text, frame.hidden});
    }
    if (!callService(g, g.draw, kServiceDraw, fault)) return false;
    outcome->events = takeEvents();
    return true;
}

Canvas drawServedFrame(ServedGauge& g) {
    std::vector<std::string> problems;
    return drawGauge(g.session, g.art, kGaugeBackground, &problems);
}

GaugeInfo describeServedGauge(ServedGauge& g) {
    GaugeInfo info;
    info.name = g.session.module.name;
    gaugeSize(g.session, g.art, &info.width, &info.height);
    drawGauge(g.session, g.art, kGaugeBackground, &info.problems);
    for (uint32_t t : g.levelTokens) addRange(info.tokens, t, "gauge-level", false, 0, 0);
    for (size_t i = 0; i < g.session.chain.size(); ++i) addElementTokens(g, i, info.tokens);
    const GaugeModule& m = g.session.module;
    for (size_t i = 0; i < g.areas.size(); ++i) {
        const MouseArea& a = *g.areas[i];
        if (a.kind == kMouseTooltip && imageContains(m.handle, a.callback.tooltip)) {
            info.tooltip.assign(a.callback.tooltip, strnlen(a.callback.tooltip, 256));
        }
        if (a.kind != kMouseChild) continue;
        info.areas.push_back({static_cast<uint32_t>(i), a.box.x, a.box.y, a.box.width, a.box.height, a.cursor,
                              a.mouse_flags, g.clicks[i].names.address});
    }
    return info;
}

bool clickServedArea(ServedGauge& g, uint32_t area, std::vector<SentEvent>* events, int32_t* result,
                     GaugeFault* fault) {
    const MouseArea& a = *g.areas[area];
    POINT point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
    fakeHost().calls.clear();
    CallOutcome out = {};
    const CallSite& site = g.clicks[area];
    bool ok = callAt(site, [&] { out = callChecked(site.code, {word(&point), a.mouse_flags}, false); }, fault);
    *events = takeEvents();
    *result = static_cast<int32_t>(out.eax);
    return ok;
}

bool isClickArea(const ServedGauge& g, uint32_t area) {
    return area < g.areas.size() && g.areas[area]->kind == kMouseChild;
}

GaugeFault callInProgress(uint64_t* runningForMs) {
    const CallSite* site = running.load();
    *runningForMs = site == nullptr ? 0 : GetTickCount64() - runningSince.load();
    return site == nullptr ? GaugeFault{} : site->names;
}
