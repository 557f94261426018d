// bench MODULE.gau ... [--script FILE] [--fps N] [--frames N] [--no-draw]
//       [--width PIXELS] [--csv FILE] [--sound-dir DIR]
//
// Cost per frame of each gauge, side by side: the floor, the hot loop and the
// host's frame with and without a shared sound library (measure.h), then the
// renderer's cost, reference and fast (drawfigures.h). Figures go to the
// terminal and, with --csv, to a small CSV file.
#include <algorithm>
#include <cstdio>

#include "commands/bench/drawfigures.h"
#include "commands/bench/measure.h"
#include "commands/bench/bench.h"
#include "core/isolation.h"
#include "core/output.h"
#include "fakehost.h"
#include "shipped_flight.h"
#include "soundstandin.h"

namespace {

constexpr double kHotRatio = 20.0;  // a callback this many floors above its call is reported
constexpr double kNsPerMs = 1e6;

// Whole nanoseconds from 100 up, one decimal below.
std::string figure(double ns) {
    char t[32];
    std::snprintf(t, sizeof t, ns >= 100.0 ? "%.0f" : "%.1f", ns);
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

void printFrames(const std::vector<ModuleFigures>& all) {
    std::printf("\nns per frame (median over the frames) and the ratio to the floor of the same calls.\n"
                "hot loop: each call in a batch of %u; host: each module once per frame, in turn, at the flight's\n"
                "values, the module holding its own library reference, the library held by another module, or none\n",
                kCallsPerBatch);
    std::printf("%-12s %5s %6s %8s %6s %8s %6s %8s %7s %10s %9s | %8s %8s %8s %6s\n", "module", "calls", "floor",
                "hot loop", "ratio", "host own", "ratio", "shared", "ratio", "no library", "ratio", "file KiB",
                "bmp KiB", "rest KiB", "bitmaps");
    for (const ModuleFigures& f : all) {
        if (!f.measured) {
            std::printf("%-12s not measured: %s\n", f.name.c_str(), f.fault.c_str());
            continue;
        }
        double floor = f.floorNs();
        std::printf("%-12s %5zu %6s %8s %6s %8s %6s %8s %7s %10s %9s | %8s %8s %8s %6u\n", f.name.c_str(),
                    f.valueCalls() + 2, figure(floor).c_str(), figure(f.hotNs()).c_str(), ratio(f.hotNs(), floor).c_str(),
                    figure(f.own.ns).c_str(), ratio(f.own.ns, floor).c_str(), figure(f.shared.ns).c_str(),
                    ratio(f.shared.ns, floor).c_str(), figure(f.absent.ns).c_str(), ratio(f.absent.ns, floor).c_str(),
                    kilobytes(f.fileBytes).c_str(), kilobytes(f.bitmapBytes).c_str(),
                    kilobytes(f.fileBytes - std::min(f.fileBytes, f.bitmapBytes)).c_str(), f.bitmapCount);
    }
}

void printCallbacks(const std::vector<ModuleFigures>& all) {
    std::printf("\nhot loop, per call in ns, and the ratio to one call of the floor\n");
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

void printDrawing(const std::vector<DrawRow>& rows, size_t frames) {
    std::printf("\nrenderer, ms per frame (median over %zu frames), one core: reference, fast (keeps what did not\n"
                "change since the last frame) and redrawn (fast, drawing every frame afresh)\n",
                frames);
    std::printf("%-12s %9s %10s %10s %10s %9s %9s\n", "gauge", "size", "reference", "fast", "redrawn", "x fast",
                "x redrawn");
    for (const DrawRow& r : rows) {
        std::printf("%-12s %9s %10.3f %10.3f %10.3f %8.0fx %8.0fx\n", r.name.c_str(), r.size.c_str(), r.reference,
                    r.fast, r.redrawn, r.reference / std::max(r.fast, 1e-6), r.reference / std::max(r.redrawn, 1e-6));
    }
}

void csvRow(FILE* out, const std::string& module, const std::string& item, double ns, double floor) {
    std::fprintf(out, "%s,%s,%.2f,%.2f,%.2f,\n", module.c_str(), item.c_str(), ns, floor, floor > 0 ? ns / floor : 0.0);
}

void writeModuleRows(FILE* out, const ModuleFigures& f) {
    for (const Item& item : f.items) csvRow(out, f.name, item.name, item.ns, item.service ? f.floorServiceNs : f.floorValueNs);
    csvRow(out, f.name, "hot loop frame", f.hotNs(), f.floorNs());
    csvRow(out, f.name, "host frame, own library reference", f.own.ns, f.floorNs());
    csvRow(out, f.name, "host frame, sound library shared", f.shared.ns, f.floorNs());
    csvRow(out, f.name, "host frame, no sound library", f.absent.ns, f.floorNs());
    std::fprintf(out, "%s,file,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.fileBytes));
    std::fprintf(out, "%s,bitmaps,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.bitmapBytes));
}

bool writeCsv(const std::string& path, const std::vector<ModuleFigures>& all, const std::vector<DrawRow>& drawing) {
    FILE* out = std::fopen(toWindowsPath(path).c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "module,item,ns,floor_ns,ratio,bytes\n");
    for (const ModuleFigures& f : all) {
        if (f.measured) writeModuleRows(out, f);
    }
    for (const DrawRow& r : drawing) {
        std::fprintf(out, "%s,draw reference,%.0f,,,\n", r.name.c_str(), r.reference * kNsPerMs);
        std::fprintf(out, "%s,draw fast,%.0f,,,\n", r.name.c_str(), r.fast * kNsPerMs);
        std::fprintf(out, "%s,draw redrawn,%.0f,,,\n", r.name.c_str(), r.redrawn * kNsPerMs);
    }
    bool written = std::ferror(out) == 0;
    return std::fclose(out) == 0 && written;
}

bool readFlight(const BenchOptions& o, FlightScript* script, std::string* error) {
    if (o.script.empty()) return parseFlightScript(kShippedFlight, script, error);
    return readFlightScript(o.script, script, error);
}

}  // namespace

int runBench(const BenchOptions& o) {
    if (!insideChild()) return runCommandInChild(o.modules);
    std::string error;
    if (!useSoundDir(o.soundDir.empty() ? defaultSoundDir() : o.soundDir, &error)) {
        return wrongArguments(error);
    }
    FlightScript script;
    if (!readFlight(o, &script, &error)) return cannotUse(error);
    FlightFrames flight = flightFrames(script, o.fps, o.frames);
    resetFakeHost("bench");
    double nsPerTick = prepareTiming();
    std::printf("bench: %zu module(s); hot loop %u frames; host frames: %zu of %s at %.3g per second\n",
                o.modules.size(), o.frames, flight.count,
                o.script.empty() ? "the shipped flight" : o.script.c_str(), o.fps);
    std::fflush(stdout);
    std::vector<ModuleFigures> all = measureModules(o.modules, o.frames, flight, nsPerTick);
    printFrames(all);
    printCallbacks(all);
    bool allMeasured = std::all_of(all.begin(), all.end(), [](const ModuleFigures& f) { return f.measured; });
    std::vector<DrawRow> drawing;
    if (!o.noDraw && allMeasured) {
        if (!measureDrawing(o.modules, flight, o.width, &drawing, &error)) return cannotUse(error);
        printDrawing(drawing, flight.count);
    }
    if (!o.csv.empty()) {
        if (!writeCsv(o.csv, all, drawing)) return cannotUse("cannot write " + o.csv);
        std::printf("\nfigures written to %s\n", o.csv.c_str());
    }
    for (const ModuleFigures& f : all) {
        if (!f.measured) cannotUse(f.loaded ? f.name + " could not be measured: " + f.fault : f.fault);
    }
    return allMeasured ? kExitDone : kExitCannotUse;
}
