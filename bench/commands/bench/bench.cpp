// bench MODULE.gau ... [--csv FILE] [--frames N] [--sound-dir DIR]
//
// Cost per frame of each gauge, side by side (measure.h says how it is
// measured). Figures go to the terminal and, with --csv, to a small CSV file.
#include <algorithm>
#include <cstdio>

#include "commands/bench/measure.h"
#include "commands/commands.h"
#include "core/output.h"
#include "fakehost.h"
#include "module.h"
#include "soundstandin.h"

namespace {

constexpr double kHotRatio = 20.0;  // a callback this many floors above its call is reported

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
    std::string error;
    if (!useSoundDir(options.soundDir.empty() ? defaultSoundDir() : options.soundDir, &error)) {
        return wrongArguments(Command::Bench, error);
    }
    resetFakeHost("bench");
    double nsPerTick = prepareTiming();
    std::printf("bench: %zu module(s), %u frames, %u calls per timed batch, sound stand-in present\n",
                options.modules.size(), options.frames, kCallsPerBatch);
    std::vector<ModuleFigures> all;
    for (const std::string& path : options.modules) {
        all.push_back(measureModule(path, options.frames, nsPerTick));
        const ModuleFigures& f = all.back();
        if (!f.loaded) continue;
        std::printf("  %-12s %s\n", f.name.c_str(), f.measured ? "measured" : f.fault.c_str());
        std::fflush(stdout);
    }
    printSummary(all);
    printCallbacks(all);
    if (!options.csv.empty()) {
        if (!writeCsv(options.csv, all)) return cannotUse("cannot write " + options.csv);
        std::printf("\nfigures written to %s\n", options.csv.c_str());
    }
    bool allMeasured = std::all_of(all.begin(), all.end(), [](const ModuleFigures& f) { return f.measured; });
    return allMeasured ? kExitDone : kExitCannotUse;
}
