// bench MODULE.gau ... [--csv FILE] [--frames N] [--sound-dir DIR]
//
// Cost per frame of each gauge, side by side: its update, every value
// callback and its draw, each timed in batches of calls with the module's
// own inputs changing from frame to frame, against a floor of the same
// number of calls into empty functions of the same conventions. Beside it,
// each module's file size against the bytes of its bitmaps. Figures go to
// the terminal and, with --csv, to a small CSV file.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands/commands.h"
#include "conventions.h"
#include "fakehost.h"
#include "module.h"
#include "text.h"
#include "validate_drive.h"
#include "validate_guard.h"
#include "soundstandin.h"

namespace {

constexpr uint32_t kCallsPerBatch = 32;        // calls timed together, to dwarf the timer's own cost
constexpr uint32_t kWarmUpFrames = 20;
constexpr uint32_t kUnboundUpdateCalls = 40;   // updates with no sound library: each searches the disk
constexpr uint32_t kTokenTableSize = 4096;     // host variables by token, for the lean refreshVar
constexpr double kCalibrationSeconds = 0.05;
constexpr double kHotRatio = 20.0;             // a callback this many floors above its call is reported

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

struct Item {
    std::string name;     // "update", "draw", "3 string value_callback"
    bool service;         // a service call (floor: emptyService) or a value callback
    std::vector<double> perCall;  // ns per call, one figure per frame
    double ns = 0.0;
};

struct ModuleFigures {
    std::string name;
    bool measured = false;
    std::string fault;
    std::vector<Item> items;  // update, the value callbacks in chain order, draw
    double floorServiceNs = 0.0;
    double floorValueNs = 0.0;
    double unboundUpdateNs = 0.0;
    uint64_t fileBytes = 0;
    uint64_t bitmapBytes = 0;
    uint32_t bitmapCount = 0;

    double frameNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.ns;
        return total;
    }
    double floorNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.service ? floorServiceNs : floorValueNs;
        return total;
    }
    double valuesNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.service ? 0.0 : i.ns;
        return total;
    }
    size_t valueCalls() const {
        size_t n = 0;
        for (const Item& i : items) n += !i.service;
        return n;
    }
};

BOOL CALLBACK addBitmapBytes(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR into) {
    auto* figures = reinterpret_cast<ModuleFigures*>(into);
    if (HRSRC resource = FindResourceA(module, name, type)) {
        figures->bitmapBytes += SizeofResource(module, resource);
        ++figures->bitmapCount;
    }
    return TRUE;
}

uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Target {
    ValueCallback callback;
    ElementHeader* element;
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

void measureModule(GaugeModule& m, uint32_t frames, double nsPerTick, ModuleFigures& f) {
    HostTable table = escapingHostTable();
    table.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&leanRefreshVar);
    table.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&leanSendEvent);
    installHostTable(m, &table);
    ServiceCallback service = m.gauge->service_callback;
    GaugeHeader* gauge = m.gauge;

    std::vector<ElementHeader*> chain = elementChain(m.gauge);
    std::vector<Target> targets;
    f.items.push_back({"update", true, {}, 0.0});
    for (size_t i = 0; i < chain.size(); ++i) {
        for (const ElementCallback& c : valueCallbacksOf(chain[i])) {
            targets.push_back({c.callback, chain[i]});
            f.items.push_back({std::to_string(i) + " " + elementKindName(chain[i]->kind) + " " + c.field, false, {}, 0.0});
        }
    }
    f.items.push_back({"draw", true, {}, 0.0});
    std::vector<char> textBuffer(kHostTextBufferBytes);
    for (ElementHeader* e : chain) {
        if (e->kind == kString) reinterpret_cast<StringElement*>(e)->text_buffer = textBuffer.data();
    }

    offerSound(SoundOffer::Full);
    setFlight(0);
    service(gauge, kServiceInit, 0);
    std::vector<double> floorServiceRuns, floorValueRuns;
    for (uint32_t frame = 0; frame < kWarmUpFrames + frames; ++frame) {
        setFlight(frame);
        bool counted = frame >= kWarmUpFrames;
        double ns = timeBatch(nsPerTick, [&] { service(gauge, kServiceUpdate, 0); });
        if (counted) f.items[0].perCall.push_back(ns);
        for (size_t i = 0; i < targets.size(); ++i) {
            fillSources(targets[i].element);
            ValueCallback callback = targets[i].callback;
            ElementHeader* element = targets[i].element;
            ns = timeBatch(nsPerTick, [&] { sink = callback(element); });
            if (counted) f.items[i + 1].perCall.push_back(ns);
        }
        ns = timeBatch(nsPerTick, [&] { service(gauge, kServiceDraw, 0); });
        if (counted) f.items.back().perCall.push_back(ns);
        if (counted) {
            floorServiceRuns.push_back(timeBatch(nsPerTick, [&] { floorService(gauge, kServiceDraw, 0); }));
            floorValueRuns.push_back(timeBatch(nsPerTick, [&] { sink = floorValue(chain[0]); }));
        }
    }
    for (Item& item : f.items) item.ns = median(item.perCall);
    f.floorServiceNs = median(floorServiceRuns);
    f.floorValueNs = median(floorValueRuns);

    // Without the library every update looks for it on disk again.
    offerSound(SoundOffer::Absent);
    service(gauge, kServiceShutdown, 0);
    std::vector<double> unbound;
    for (uint32_t i = 0; i < kUnboundUpdateCalls; ++i) {
        uint64_t t0 = ticks();
        service(gauge, kServiceUpdate, 0);
        unbound.push_back(static_cast<double>(ticks() - t0) * nsPerTick);
    }
    f.unboundUpdateNs = median(unbound);
    service(gauge, kServiceShutdown, 0);
    for (ElementHeader* e : chain) {
        if (e->kind == kString) reinterpret_cast<StringElement*>(e)->text_buffer = nullptr;
    }
}

// ----------------------------------------------------------------- output

std::string figure(double ns) {
    char t[32];
    if (ns >= 100000.0) {
        std::snprintf(t, sizeof t, "%.0f", ns);
    } else if (ns >= 100.0) {
        std::snprintf(t, sizeof t, "%.0f", ns);
    } else {
        std::snprintf(t, sizeof t, "%.1f", ns);
    }
    return t;
}

std::string ratio(double ns, double floor) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1fx", floor > 0.0 ? ns / floor : 0.0);
    return t;
}

std::string kilobytes(uint64_t bytes) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", bytes / 1024.0);
    return t;
}

void printSummary(const std::vector<ModuleFigures>& all) {
    std::printf("\ncost per frame in ns (median of the frames), and the ratio to the floor of the same calls\n");
    std::printf("%-12s %5s %9s %9s %8s %9s %8s %7s %12s | %8s %8s %8s %6s\n", "module", "calls", "update", "values",
                "draw", "frame", "floor", "ratio", "update(nolib)", "file KiB", "bmp KiB", "rest KiB", "bitmaps");
    for (const ModuleFigures& f : all) {
        if (!f.measured) {
            std::printf("%-12s not measured: %s\n", f.name.c_str(), f.fault.c_str());
            continue;
        }
        std::printf("%-12s %5zu %9s %9s %8s %9s %8s %7s %12s | %8s %8s %8s %6u\n", f.name.c_str(), f.valueCalls() + 2,
                    figure(f.items.front().ns).c_str(), figure(f.valuesNs()).c_str(), figure(f.items.back().ns).c_str(),
                    figure(f.frameNs()).c_str(), figure(f.floorNs()).c_str(), ratio(f.frameNs(), f.floorNs()).c_str(),
                    figure(f.unboundUpdateNs).c_str(), kilobytes(f.fileBytes).c_str(), kilobytes(f.bitmapBytes).c_str(),
                    kilobytes(f.fileBytes - std::min(f.fileBytes, f.bitmapBytes)).c_str(), f.bitmapCount);
    }
}

void printCallbacks(const std::vector<ModuleFigures>& all) {
    std::printf("\nper call in ns, and the ratio to one call of the floor\n");
    std::printf("%-12s %-36s %9s %8s\n", "module", "call", "ns", "ratio");
    std::vector<std::string> hot;
    for (const ModuleFigures& f : all) {
        if (!f.measured) continue;
        for (const Item& item : f.items) {
            double floor = item.service ? f.floorServiceNs : f.floorValueNs;
            std::printf("%-12s %-36s %9s %8s\n", f.name.c_str(), item.name.c_str(), figure(item.ns).c_str(),
                        ratio(item.ns, floor).c_str());
            if (!item.service && item.ns > kHotRatio * floor) {
                hot.push_back(f.name + " " + item.name + ": " + figure(item.ns) + " ns, " + ratio(item.ns, floor) +
                              " the floor");
            }
        }
    }
    std::printf("\nvalue callbacks above %.0fx the floor of one call:%s\n", kHotRatio, hot.empty() ? " none" : "");
    for (const std::string& h : hot) std::printf("  %s\n", h.c_str());
}

bool writeCsv(const std::string& path, const std::vector<ModuleFigures>& all) {
    FILE* out = std::fopen(toWindowsPath(path).c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "module,item,ns_per_call,floor_ns,ratio,bytes\n");
    for (const ModuleFigures& f : all) {
        if (!f.measured) continue;
        for (const Item& item : f.items) {
            double floor = item.service ? f.floorServiceNs : f.floorValueNs;
            std::fprintf(out, "%s,%s,%.2f,%.2f,%.2f,\n", f.name.c_str(), item.name.c_str(), item.ns, floor,
                         floor > 0 ? item.ns / floor : 0.0);
        }
        std::fprintf(out, "%s,frame,%.2f,%.2f,%.2f,\n", f.name.c_str(), f.frameNs(), f.floorNs(),
                     f.floorNs() > 0 ? f.frameNs() / f.floorNs() : 0.0);
        std::fprintf(out, "%s,update without sound library,%.2f,%.2f,%.2f,\n", f.name.c_str(), f.unboundUpdateNs,
                     f.floorServiceNs, f.floorServiceNs > 0 ? f.unboundUpdateNs / f.floorServiceNs : 0.0);
        std::fprintf(out, "%s,file,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.fileBytes));
        std::fprintf(out, "%s,bitmaps,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.bitmapBytes));
    }
    std::fclose(out);
    return true;
}

}  // namespace

int runBench(const BenchOptions& options) {
    const std::vector<std::string>& paths = options.modules;
    const std::string& csv = options.csv;
    const std::string dir = options.soundDir.empty() ? defaultSoundDir() : options.soundDir;
    const uint32_t frames = options.frames;
    std::string error;
    if (!useSoundDir(dir, &error)) {
        return wrongArguments(Command::Bench, error);
    }
    resetFakeHost("bench");
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    SetThreadAffinityMask(GetCurrentThread(), 1);
    double nsPerTick = nanosecondsPerTick();
    std::printf("bench: %zu module(s), %u frames, %u calls per timed batch, sound stand-in present\n", paths.size(),
                frames, kCallsPerBatch);

    std::vector<ModuleFigures> all;
    for (const std::string& path : paths) {
        ModuleFigures f;
        GaugeModule m;
        if (!loadGaugeModule(absoluteModulePath(path), &m, &error)) {
            f.name = path;
            f.fault = error;
            all.push_back(f);
            continue;
        }
        f.name = m.name;
        f.fileBytes = fileSize(path);
        EnumResourceNamesA(m.handle, MAKEINTRESOURCEA(2), addBitmapBytes, reinterpret_cast<LONG_PTR>(&f));
        std::string fault;
        f.measured = guarded([&] { measureModule(m, frames, nsPerTick, f); }, &fault);
        f.fault = fault;
        unloadGaugeModule(&m);
        offerSound(SoundOffer::Absent);
        releaseLeftoverSound();
        std::printf("  %-12s %s\n", f.name.c_str(), f.measured ? "measured" : f.fault.c_str());
        std::fflush(stdout);
        all.push_back(f);
    }
    printSummary(all);
    printCallbacks(all);
    if (!csv.empty()) {
        if (!writeCsv(csv, all)) {
            std::fprintf(stderr, "bench: cannot write %s\n", csv.c_str());
            return 1;
        }
        std::printf("\nfigures written to %s\n", csv.c_str());
    }
    for (const ModuleFigures& f : all) {
        if (!f.measured) return 1;
    }
    return 0;
}
