// Measures modules' cost per frame; see measure.h.
#include "commands/bench/measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bitmap.h"
#include "conventions.h"
#include "core/output.h"
#include "core/platform.h"
#include "fakehost.h"
#include "guard.h"
#include "module.h"
#include "soundstandin.h"
#include "text.h"

namespace {

constexpr uint32_t kWarmUpFrames = 20;        // hot loop frames run before the counted ones
constexpr uint32_t kHostWarmUpFrames = 3;     // host frames run at the flight's first values, not counted
constexpr uint32_t kTokenTableSize = 4096;    // host variables by token; tokens above read 0
constexpr double kCalibrationSeconds = 0.05;

// ----------------------------------------------------------------- timing

uint64_t ticks() {
    uint32_t lo, hi;
    asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// The processor's counter against the system's steady clock.
double nanosecondsPerTick() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now(), now;
    uint64_t t0 = ticks();
    do {
        now = Clock::now();
    } while (std::chrono::duration<double>(now - start).count() < kCalibrationSeconds);
    uint64_t t1 = ticks();
    double seconds = std::chrono::duration<double>(now - start).count();
    return seconds * 1e9 / static_cast<double>(t1 - t0);
}

// The median is robust to the odd frame that a busy machine stretches.
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ------------------------------------------------------------------- host

// A host as lean as a real one: its variables in a table by token,
// refreshVar copies one, sendEvent counts.
double tokenValues[kTokenTableSize];
volatile uint32_t eventsSeen = 0;

inline double hostValue(uint32_t token) { return token < kTokenTableSize ? tokenValues[token] : 0.0; }

uint32_t GAUGE_STDCALL leanRefreshVar(VarRecord* record) {
    record->value = hostValue(record->token);
    return 1;
}

// The tokens some module reads, by its elements' sources or by refreshVar
// in its checked first frame: the only variables the hot loop moves.
bool tokenRead[kTokenTableSize];

void markRead(uint32_t token) {
    if (token < kTokenTableSize) tokenRead[token] = true;
}

// refreshVar while a module's first frame runs checked: learns its tokens.
uint32_t GAUGE_STDCALL recordingRefreshVar(VarRecord* record) {
    markRead(record->token);
    return leanRefreshVar(record);
}

uint32_t GAUGE_STDCALL leanSendEvent(uint32_t, uint32_t) {
    eventsSeen = eventsSeen + 1;
    return 1;
}

// The hot loop's gentle flight: every variable a module reads drifts
// smoothly, each at its own pace.
void setDrift(uint32_t frame) {
    for (uint32_t t = 1; t < kTokenTableSize; ++t) {
        if (tokenRead[t]) tokenValues[t] = 100.0 + 80.0 * std::sin(frame * 0.013 + t * 0.7) + (t % 7) * 3.0;
    }
}

void setValues(const HostValues& values) {
    std::fill(std::begin(tokenValues), std::end(tokenValues), 0.0);
    for (const auto& [token, value] : values) {
        if (token != 0 && token < kTokenTableSize) tokenValues[token] = value;
    }
}

// ------------------------------------------------------------------ floor

// The floor: the driver's empty functions with the conventions of the
// service callback and of a value callback, called the same way.
volatile double sink = 0.0;

// ----------------------------------------------------------------- module

// One element as the host's frame walks it: its source records, filled by
// token, then its value callbacks in order.
struct ElementPlan {
    ElementHeader* element;
    std::vector<VarRecord*> sources;
    std::vector<ValueCallback> callbacks;
};

// A module opened through the driver, with what the timed loops call.
struct Measured {
    std::unique_ptr<DrivenGauge> driven = std::make_unique<DrivenGauge>();
    ModuleFigures* figures = nullptr;
    std::string label;  // names the timed stretch to the watchdog
    bool usable = false;
    GaugeHeader* gauge = nullptr;
    ServiceCallback service = nullptr;
    std::vector<ElementPlan> elements;
    ModuleFacing<TextBuffer> textBuffer;  // stays put while the gauge moves
};

void fail(Measured& g, const std::string& what) {
    g.usable = false;
    g.figures->measured = false;
    if (g.figures->fault.empty()) g.figures->fault = what;
}

// Runs `body` in the driver's guard, timed by its watchdog; a fault takes
// the module out of the measurement.
template <class Body>
bool inGuard(Measured& g, Body&& body) {
    GuardFault fault;
    if (guardedCall(body, &fault, g.label.c_str())) return true;
    fail(g, g.figures->name + " " + fault.what + (fault.address.empty() ? "" : " at " + fault.address));
    return false;
}

bool checked(Measured& g, const CallResult& r) {
    if (!r.ok()) fail(g, faultText(r.fault));
    return r.ok();
}

// Lists what each frame calls; the first time, names one item per hot-loop call.
void plan(Measured& g, bool nameItems) {
    ModuleFigures& f = *g.figures;
    g.gauge = g.driven->module.gauge;
    g.service = g.gauge->service_callback;
    g.elements.clear();
    if (nameItems) f.items.push_back({"update", true, {}, 0.0});
    for (size_t i = 0; i < g.driven->chain.size(); ++i) {
        ElementHeader* e = g.driven->chain[i];
        ElementPlan p = {e, {}, {}};
        for (const ElementSource& s : sourcesOf(e)) {
            p.sources.push_back(s.record);
            markRead(s.record->token);
        }
        for (const ElementCallback& c : valueCallbacksOf(e)) {
            p.callbacks.push_back(c.callback);
            if (!nameItems) continue;
            f.items.push_back({std::to_string(i) + " " + elementKindName(e->kind) + " " + c.field, false, {}, 0.0});
        }
        g.elements.push_back(std::move(p));
    }
    if (nameItems) f.items.push_back({"draw", true, {}, 0.0});
}

void setTextBuffers(Measured& g, char* buffer) {
    for (const ElementPlan& p : g.elements) {
        if (p.element->kind == kString) reinterpret_cast<StringElement*>(p.element)->text_buffer = buffer;
    }
}

void useLeanHost(Measured& g) {
    useRefreshVarHandler(*g.driven->table, leanRefreshVar);
    useSendEventHandler(*g.driven->table, leanSendEvent);
}

// Loads the module through the driver, with the lean host in its table.
void openMeasured(Measured& g, const std::string& path) {
    ModuleFigures& f = *g.figures;
    f.path = f.name = path;
    if (!openModule(path, g.driven.get(), &f.fault)) return;
    f.loaded = g.usable = f.measured = true;
    f.name = g.driven->module.name;
    g.label = f.name + " frame";
    f.fileBytes = fileSize(path);
    BitmapTotals bitmaps = bitmapTotals(g.driven->module.handle);
    f.bitmapBytes = bitmaps.bytes;
    f.bitmapCount = bitmaps.count;
    useLeanHost(g);
    inGuard(g, [&] { plan(g, true); });
}

// Unloads and loads the module again, as the host does between two runs:
// what a module keeps from one run to the next would otherwise change the
// path its next run takes.
void reloadMeasured(Measured& g) {
    if (!g.usable) return;
    closeModule(g.driven.get());
    if (!openModule(g.figures->path, g.driven.get(), &g.figures->fault)) return fail(g, g.figures->fault);
    useLeanHost(g);
    inGuard(g, [&] { plan(g, false); });
}

// Initialises the module and runs one frame with every call checked, so
// that the timed calls below only meet code that keeps the conventions.
bool start(Measured& g, const HostValues& values) {
    useRefreshVarHandler(*g.driven->table, recordingRefreshVar);
    if (!g.usable || !checked(g, runService(*g.driven, kServiceInit))) return false;
    const Frame& frame = runFrame(*g.driven, values);
    useRefreshVarHandler(*g.driven->table, leanRefreshVar);
    for (const auto* faults : {&frame.serviceFaults, &frame.callbackFaults}) {
        if (!faults->empty()) fail(g, faultText(faults->front()));
    }
    if (g.usable) setTextBuffers(g, prepareTextBuffer(*g.textBuffer));
    return g.usable;
}

// A fresh load for the next run, initialised and checked.
void restart(Measured& g, const HostValues& values) {
    reloadMeasured(g);
    start(g, values);
}

void stop(Measured& g) {
    if (!g.usable) return;
    setTextBuffers(g, nullptr);
    checked(g, runService(*g.driven, kServiceShutdown));
}

// --------------------------------------------------------------- hot loop

template <class Call>
double timeBatch(double nsPerTick, Call call) {
    uint64_t t0 = ticks();
    for (uint32_t i = 0; i < kCallsPerBatch; ++i) call();
    uint64_t t1 = ticks();
    return static_cast<double>(t1 - t0) * nsPerTick / kCallsPerBatch;
}

// One hot-loop frame: each call in a batch of its own, the sources filled
// before the batches of their element.
void hotFrame(Measured& g, double nsPerTick, bool counted) {
    std::vector<Item>& items = g.figures->items;
    auto keep = [&](size_t item, double ns) {
        if (counted) items[item].perCall.push_back(ns);
    };
    keep(0, timeBatch(nsPerTick, [&] { callServiceBare(g.service, g.gauge, kServiceUpdate); }));
    size_t item = 1;
    for (const ElementPlan& p : g.elements) {
        for (VarRecord* r : p.sources) r->value = hostValue(r->token);
        for (ValueCallback callback : p.callbacks) {
            keep(item++, timeBatch(nsPerTick, [&] { sink = callValueBare(callback, p.element); }));
        }
    }
    keep(item, timeBatch(nsPerTick, [&] { callServiceBare(g.service, g.gauge, kServiceDraw); }));
}

void measureHotLoop(Measured& g, uint32_t frames, double nsPerTick) {
    ModuleFigures& f = *g.figures;
    ElementHeader* anyElement = g.elements.empty() ? nullptr : g.elements[0].element;
    ServiceCallback floorService = emptyServiceCallback();
    ValueCallback floorValue = emptyValueCallback();
    std::vector<double> floorServiceRuns, floorValueRuns;
    for (uint32_t frame = 0; frame < kWarmUpFrames + frames && g.usable; ++frame) {
        setDrift(frame);
        bool counted = frame >= kWarmUpFrames;
        if (!inGuard(g, [&] { hotFrame(g, nsPerTick, counted); }) || !counted) continue;
        floorServiceRuns.push_back(timeBatch(nsPerTick, [&] { callServiceBare(floorService, g.gauge, kServiceDraw); }));
        floorValueRuns.push_back(timeBatch(nsPerTick, [&] { sink = callValueBare(floorValue, anyElement); }));
    }
    for (Item& item : f.items) item.ns = median(item.perCall);
    f.floorServiceNs = median(floorServiceRuns);
    f.floorValueNs = median(floorValueRuns);
}

// ------------------------------------------------------------ host frames

// One module's whole frame as the host runs it, timed from update to draw.
double hostFrame(const Measured& g, double nsPerTick) {
    uint64_t t0 = ticks();
    callServiceBare(g.service, g.gauge, kServiceUpdate);
    for (const ElementPlan& p : g.elements) {
        for (VarRecord* r : p.sources) r->value = hostValue(r->token);
        for (ValueCallback callback : p.callbacks) sink = callValueBare(callback, p.element);
    }
    callServiceBare(g.service, g.gauge, kServiceDraw);
    return static_cast<double>(ticks() - t0) * nsPerTick;
}

// Every module once per frame, in turn, at the flight's values.
void runHostFrames(std::vector<Measured>& gauges, const FlightFrames& flight, HostFrames ModuleFigures::*into,
                   double nsPerTick) {
    for (size_t k = 0; k < kHostWarmUpFrames + flight.count; ++k) {
        bool counted = k >= kHostWarmUpFrames;
        setValues(flight.at(counted ? k - kHostWarmUpFrames : 0));
        for (Measured& g : gauges) {
            if (!g.usable) continue;
            double ns = 0.0;
            if (inGuard(g, [&] { ns = hostFrame(g, nsPerTick); }) && counted) {
                (g.figures->*into).perFrame.push_back(ns);
            }
        }
    }
    for (Measured& g : gauges) (g.figures->*into).ns = median((g.figures->*into).perFrame);
}

// The host's frames with each module holding its own reference on the
// sound library, then with the library held by another module (the modules
// initialised before it was loaded, so each finds it loaded at its
// updates), then with no library anywhere. A module taken out after a
// fault is not shut down and may still hold a reference on the library:
// that is dropped, or the others would find the library where it is meant
// to be absent.
void timeHostFrames(std::vector<Measured>& gauges, const FlightFrames& flight, double nsPerTick) {
    offerSound(SoundOffer::Full);
    for (Measured& g : gauges) restart(g, flight.at(0));
    runHostFrames(gauges, flight, &ModuleFigures::own, nsPerTick);
    for (Measured& g : gauges) stop(g);
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
    for (Measured& g : gauges) restart(g, flight.at(0));
    ModuleImage other = loadSoundAsAnotherModule();
    runHostFrames(gauges, flight, &ModuleFigures::shared, nsPerTick);
    for (Measured& g : gauges) stop(g);
    releaseSoundModule(other);
    releaseLeftoverSound();
    for (Measured& g : gauges) restart(g, flight.at(0));
    runHostFrames(gauges, flight, &ModuleFigures::absent, nsPerTick);
    for (Measured& g : gauges) stop(g);
}

void closeMeasured(std::vector<Measured>& gauges) {
    for (Measured& g : gauges) {
        if (g.driven->module.handle != nullptr) closeModule(g.driven.get());
    }
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
}

}  // namespace

double ModuleFigures::hotNs() const {
    double total = 0.0;
    for (const Item& i : items) total += i.ns;
    return total;
}

double ModuleFigures::floorNs() const {
    double total = 0.0;
    for (const Item& i : items) total += i.service ? floorServiceNs : floorValueNs;
    return total;
}

size_t ModuleFigures::valueCalls() const {
    size_t n = 0;
    for (const Item& i : items) n += !i.service;
    return n;
}

double prepareTiming() {
    favourThisThread();
    return nanosecondsPerTick();
}

FlightFrames flightFrames(const FlightScript& script, double fps, uint32_t most) {
    double count = std::min(std::floor(script.end * fps + 1e-9) + 1.0, static_cast<double>(std::max(most, 1u)));
    return {script, fps, static_cast<size_t>(count)};
}

std::vector<ModuleFigures> measureHotLoops(const std::vector<std::string>& paths, uint32_t hotFrames,
                                           const FlightFrames& flight, double nsPerTick) {
    std::vector<ModuleFigures> figures(paths.size());
    std::vector<Measured> gauges(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        gauges[i].figures = &figures[i];
        openMeasured(gauges[i], paths[i]);
    }
    // The module binds the library itself at its first update.
    offerSound(SoundOffer::Full);
    for (Measured& g : gauges) {
        setDrift(0);
        if (start(g, flight.at(0))) measureHotLoop(g, hotFrames, nsPerTick);
        stop(g);
    }
    closeMeasured(gauges);
    return figures;
}

std::vector<ModuleFigures> measureHostFrames(const std::vector<std::string>& paths, const FlightFrames& flight,
                                             double nsPerTick) {
    std::vector<ModuleFigures> figures(paths.size());
    std::vector<Measured> gauges(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        gauges[i].figures = &figures[i];
        openMeasured(gauges[i], paths[i]);
    }
    timeHostFrames(gauges, flight, nsPerTick);
    closeMeasured(gauges);
    return figures;
}
