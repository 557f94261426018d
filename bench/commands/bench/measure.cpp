// Measures a module's cost per frame; see measure.h.
#include "commands/bench/measure.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "conventions.h"
#include "core/guard.h"
#include "core/output.h"
#include "fakehost.h"
#include "module.h"
#include "soundstandin.h"
#include "text.h"

namespace {

constexpr uint32_t kWarmUpFrames = 20;
constexpr uint32_t kUnboundUpdateCalls = 40;   // updates with no sound library: each searches the disk
constexpr uint32_t kTokenTableSize = 4096;     // host variables by token, for the lean refreshVar
constexpr double kCalibrationSeconds = 0.05;

// ----------------------------------------------------------------- timing

uint64_t ticks() {
    uint32_t lo, hi;
    asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

double nanosecondsPerTick() {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    uint64_t t0 = ticks();
    do {
        QueryPerformanceCounter(&now);
    } while (static_cast<double>(now.QuadPart - start.QuadPart) < kCalibrationSeconds * frequency.QuadPart);
    uint64_t t1 = ticks();
    double seconds = static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
    return seconds * 1e9 / static_cast<double>(t1 - t0);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ------------------------------------------------------------------- host

// A host as lean as a real one: refreshVar copies a value, sendEvent counts.
double tokenValues[kTokenTableSize];
volatile uint32_t eventsSeen = 0;

uint32_t GAUGE_STDCALL leanRefreshVar(VarRecord* record) {
    record->value = record->token < kTokenTableSize ? tokenValues[record->token] : 0.0;
    return 1;
}

uint32_t GAUGE_STDCALL leanSendEvent(uint32_t, uint32_t) {
    eventsSeen = eventsSeen + 1;
    return 1;
}

// A gentle flight: every variable drifts smoothly, each at its own pace.
double flightValue(uint32_t token, uint32_t frame) {
    return 100.0 + 80.0 * std::sin(frame * 0.013 + token * 0.7) + (token % 7) * 3.0;
}

void setFlight(uint32_t frame) {
    for (uint32_t t = 0; t < kTokenTableSize; ++t) tokenValues[t] = t == 0 ? 0.0 : flightValue(t, frame);
}

// ------------------------------------------------------------------ floor

// The floor: empty functions with the conventions of the service callback
// and of a value callback, called the same way.
__attribute__((noinline)) void GAUGE_STDCALL emptyService(GaugeHeader*, uint32_t, uint32_t) { asm volatile(""); }
__attribute__((noinline)) double GAUGE_STDCALL emptyValue(ElementHeader*) {
    asm volatile("");
    return 0.0;
}
ServiceCallback volatile floorService = emptyService;
ValueCallback volatile floorValue = emptyValue;
volatile double sink = 0.0;

// ---------------------------------------------------------------- figures

BOOL CALLBACK addBitmapBytes(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR into) {
    auto* figures = reinterpret_cast<ModuleFigures*>(into);
    if (HRSRC resource = FindResourceA(module, name, type)) {
        figures->bitmapBytes += SizeofResource(module, resource);
        ++figures->bitmapCount;
    }
    return TRUE;
}

struct Target {
    ValueCallback callback;
    ElementHeader* element;
};

// The module as the timed loop calls it: its service callback, every value
// callback in chain order, and a text buffer for its string elements.
struct Timed {
    GaugeHeader* gauge;
    ServiceCallback service;
    std::vector<ElementHeader*> chain;
    std::vector<Target> targets;
    std::vector<char> textBuffer = std::vector<char>(kHostTextBufferBytes);
};

template <class Call>
double timeBatch(double nsPerTick, Call call) {
    uint64_t t0 = ticks();
    for (uint32_t i = 0; i < kCallsPerBatch; ++i) call();
    uint64_t t1 = ticks();
    return static_cast<double>(t1 - t0) * nsPerTick / kCallsPerBatch;
}

void fillSources(ElementHeader* element) {
    for (const ElementSource& s : sourcesOf(element)) {
        uint32_t t = s.record->token;
        s.record->value = t < kTokenTableSize ? tokenValues[t] : 0.0;
    }
}

void setTextBuffers(Timed& t, char* buffer) {
    for (ElementHeader* e : t.chain) {
        if (e->kind == kString) reinterpret_cast<StringElement*>(e)->text_buffer = buffer;
    }
}

// Names one item per timed call: update, each value callback, draw.
Timed prepare(GaugeModule& m, ModuleFigures& f) {
    Timed t = {m.gauge, m.gauge->service_callback, elementChain(m.gauge), {}};
    f.items.push_back({"update", true, {}, 0.0});
    for (size_t i = 0; i < t.chain.size(); ++i) {
        for (const ElementCallback& c : valueCallbacksOf(t.chain[i])) {
            t.targets.push_back({c.callback, t.chain[i]});
            std::string name = std::to_string(i) + " " + elementKindName(t.chain[i]->kind) + " " + c.field;
            f.items.push_back({name, false, {}, 0.0});
        }
    }
    f.items.push_back({"draw", true, {}, 0.0});
    setTextBuffers(t, t.textBuffer.data());
    return t;
}

void timeFrames(Timed& t, uint32_t frames, double nsPerTick, ModuleFigures& f) {
    ElementHeader* anyElement = t.chain.empty() ? nullptr : t.chain[0];
    std::vector<double> floorServiceRuns, floorValueRuns;
    for (uint32_t frame = 0; frame < kWarmUpFrames + frames; ++frame) {
        setFlight(frame);
        bool counted = frame >= kWarmUpFrames;
        double ns = timeBatch(nsPerTick, [&] { t.service(t.gauge, kServiceUpdate, 0); });
        if (counted) f.items[0].perCall.push_back(ns);
        for (size_t i = 0; i < t.targets.size(); ++i) {
            fillSources(t.targets[i].element);
            ValueCallback callback = t.targets[i].callback;
            ElementHeader* element = t.targets[i].element;
            ns = timeBatch(nsPerTick, [&] { sink = callback(element); });
            if (counted) f.items[i + 1].perCall.push_back(ns);
        }
        ns = timeBatch(nsPerTick, [&] { t.service(t.gauge, kServiceDraw, 0); });
        if (!counted) continue;
        f.items.back().perCall.push_back(ns);
        floorServiceRuns.push_back(timeBatch(nsPerTick, [&] { floorService(t.gauge, kServiceDraw, 0); }));
        floorValueRuns.push_back(timeBatch(nsPerTick, [&] { sink = floorValue(anyElement); }));
    }
    for (Item& item : f.items) item.ns = median(item.perCall);
    f.floorServiceNs = median(floorServiceRuns);
    f.floorValueNs = median(floorValueRuns);
}

// Without the library every update looks for it on disk again.
double timeUnboundUpdates(Timed& t, double nsPerTick) {
    offerSound(SoundOffer::Absent);
    t.service(t.gauge, kServiceShutdown, 0);
    std::vector<double> unbound;
    for (uint32_t i = 0; i < kUnboundUpdateCalls; ++i) {
        uint64_t t0 = ticks();
        t.service(t.gauge, kServiceUpdate, 0);
        unbound.push_back(static_cast<double>(ticks() - t0) * nsPerTick);
    }
    return median(unbound);
}

void measureLoaded(GaugeModule& m, uint32_t frames, double nsPerTick, ModuleFigures& f) {
    HostTable table = escapingHostTable();
    table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&leanRefreshVar);
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&leanSendEvent);
    installHostTable(m, &table);
    Timed t = prepare(m, f);
    offerSound(SoundOffer::Full);
    setFlight(0);
    t.service(t.gauge, kServiceInit, 0);
    timeFrames(t, frames, nsPerTick, f);
    f.unboundUpdateNs = timeUnboundUpdates(t, nsPerTick);
    t.service(t.gauge, kServiceShutdown, 0);
    setTextBuffers(t, nullptr);
}

}  // namespace

double prepareTiming() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    SetThreadAffinityMask(GetCurrentThread(), 1);
    return nanosecondsPerTick();
}

ModuleFigures measureModule(const std::string& path, uint32_t frames, double nsPerTick) {
    ModuleFigures f;
    GaugeModule m;
    std::string error;
    if (!loadGaugeModule(absoluteModulePath(path), &m, &error)) {
        f.name = path;
        f.fault = error;
        return f;
    }
    f.loaded = true;
    f.name = m.name;
    f.fileBytes = fileSize(path);
    EnumResourceNamesA(m.handle, MAKEINTRESOURCEA(2), addBitmapBytes, reinterpret_cast<LONG_PTR>(&f));
    f.measured = guarded([&] { measureLoaded(m, frames, nsPerTick, f); }, &f.fault);
    unloadGaugeModule(&m);
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
    return f;
}
