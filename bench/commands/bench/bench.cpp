// bench MODULE.gau ... [--script FILE] [--fps N] [--frames N] [--no-draw]
//       [--width PIXELS] [--csv FILE] [--sound-dir DIR]
//
// Cost per frame of each gauge, side by side: the floor, the hot loop and the
// host's frame with and without a shared sound library (measure.h), then the
// renderer's cost, reference and fast (drawfigures.h). Figures go to the
// terminal and, with --csv, to a small CSV file.
//
// Each module is measured in a child of its own (core/isolation.h), one
// after another so that no child's figures are disturbed by another's; then
// the modules measured there run the host's frames and the renderer together
// in one more. A child that does not run to its end leaves its module not
// measured, named by the line that says what happened, and the others go on.
#include <algorithm>
#include <cstdio>

#include "commands/bench/drawfigures.h"
#include "commands/bench/measure.h"
#include "commands/bench/bench.h"
#include "core/isolation.h"
#include "core/json.h"
#include "core/output.h"
#include "core/platform.h"
#include "fakehost.h"
#include "shipped_flight.h"
#include "soundstandin.h"

namespace {

constexpr double kHotRatio = 20.0;  // a callback this many floors above its call is reported
// The renderer's figures are in milliseconds while the CSV column is in nanoseconds, so 0.25 ms is
// written as 250000.
constexpr double kNsPerMs = 1e6;

// Whole nanoseconds from 100 up, one decimal below.
std::string figure(double ns) {
    // The format is chosen before rounding: 100.4 gives "100", 7.26 gives "7.3", and 99.96 still
    // takes the decimal form and gives "100.0".
    char t[32];
    std::snprintf(t, sizeof t, ns >= 100.0 ? "%.0f" : "%.1f", ns);
    return t;
}

std::string ratio(double ns, double floor) {
    char t[32];
    // A floor of zero gives "0.0x" instead of a division by zero; 50 ns over a floor of 4 ns gives
    // "12.5x".
    std::snprintf(t, sizeof t, "%.1fx", floor > 0.0 ? ns / floor : 0.0);
    return t;
}

std::string kilobytes(uint64_t bytes) {
    char t[32];
    // Dividing by a double keeps the fraction: 1536 bytes give "1.5".
    std::snprintf(t, sizeof t, "%.1f", bytes / 1024.0);
    return t;
}

void printFrames(const std::vector<ModuleFigures>& all) {
    std::printf("\nns per frame (median over the frames) and the ratio to the floor of the same calls.\n"
                "hot loop: each call in a batch of %u; host: each module once per frame, in turn, at the flight's\n"
                "values, the module holding its own library reference, the library held by another module, or none\n",
                kCallsPerBatch);
    // The widths here and in the row format below must be changed together, or the columns no
    // longer line up.
    std::printf("%-12s %5s %6s %8s %6s %8s %6s %8s %7s %10s %9s | %8s %8s %8s %6s\n", "module", "calls", "floor",
                "hot loop", "ratio", "host own", "ratio", "shared", "ratio", "no library", "ratio", "file KiB",
                "bmp KiB", "rest KiB", "bitmaps");
    for (const ModuleFigures& f : all) {
        // The figures of such a module mean nothing, so its row carries only the name and the
        // reason.
        if (!f.measured) {
            std::printf("%-12s not measured: %s\n", f.name.c_str(), f.fault.c_str());
            continue;
        }
        // All four ratios of a row divide by this one floor of a whole frame, so they can be
        // compared with each other.
        double floor = f.floorNs();
        // The sizes are unsigned: std::min keeps the rest at 0 when the bitmaps count more bytes
        // than the file, where a plain subtraction would wrap to a huge number.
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
    // Gathered while the table is printed and listed after it, so that the slow callbacks stand
    // together at the end.
    std::vector<std::string> hot;
    for (const ModuleFigures& f : all) {
        if (!f.measured) continue;
        for (const Item& item : f.items) {
            // Service calls and value callbacks have separate floors; a call is compared only with
            // the empty call of its own kind.
            double floor = item.service ? f.floorServiceNs : f.floorValueNs;
            std::printf("%-12s %-36s %9s %8s\n", f.name.c_str(), item.name.c_str(), figure(item.ns).c_str(),
                        ratio(item.ns, floor).c_str());
            // Service calls are not reported. The limit is strict: over a floor of 2 ns a callback
            // of 40 ns passes and one of 41 ns is listed.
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
    // The last two rows, "sheet" and "panel", have an empty size. The lower bound of 1e-6 ms keeps
    // the division finite when a median is 0; otherwise 12 ms against 0.5 ms gives 24x.
    for (const DrawRow& r : rows) {
        std::printf("%-12s %9s %10.3f %10.3f %10.3f %8.0fx %8.0fx\n", r.name.c_str(), r.size.c_str(), r.reference,
                    r.fast, r.redrawn, r.reference / std::max(r.fast, 1e-6), r.reference / std::max(r.redrawn, 1e-6));
    }
}

void csvRow(FILE* out, const std::string& module, const std::string& item, double ns, double floor) {
    // The closing comma leaves the last field, bytes, empty, since a timing has no size.
    std::fprintf(out, "%s,%s,%.2f,%.2f,%.2f,\n", module.c_str(), item.c_str(), ns, floor, floor > 0 ? ns / floor : 0.0);
}

void writeModuleRows(FILE* out, const ModuleFigures& f) {
    for (const Item& item : f.items) csvRow(out, f.name, item.name, item.ns, item.service ? f.floorServiceNs : f.floorValueNs);
    csvRow(out, f.name, "hot loop frame", f.hotNs(), f.floorNs());
    csvRow(out, f.name, "host frame, own library reference", f.own.ns, f.floorNs());
    csvRow(out, f.name, "host frame, sound library shared", f.shared.ns, f.floorNs());
    csvRow(out, f.name, "host frame, no sound library", f.absent.ns, f.floorNs());
    // The empty fields stand for ns, floor_ns and ratio, so the size falls under bytes. The cast
    // makes the argument fit %llu whatever type uint64_t is on the platform.
    std::fprintf(out, "%s,file,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.fileBytes));
    std::fprintf(out, "%s,bitmaps,,,,%llu\n", f.name.c_str(), static_cast<unsigned long long>(f.bitmapBytes));
}

bool writeCsv(const std::string& path, const std::vector<ModuleFigures>& all, const std::vector<DrawRow>& drawing) {
    FILE* out = std::fopen(systemPath(path).c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "module,item,ns,floor_ns,ratio,bytes\n");
    for (const ModuleFigures& f : all) {
        // A module that was not measured leaves no row at all, so a reader of the file cannot take
        // zeros for figures.
        if (f.measured) writeModuleRows(out, f);
    }
    for (const DrawRow& r : drawing) {
        std::fprintf(out, "%s,draw reference,%.0f,,,\n", r.name.c_str(), r.reference * kNsPerMs);
        std::fprintf(out, "%s,draw fast,%.0f,,,\n", r.name.c_str(), r.fast * kNsPerMs);
        std::fprintf(out, "%s,draw redrawn,%.0f,,,\n", r.name.c_str(), r.redrawn * kNsPerMs);
    }
    // The error flag has to be read before fclose, after which the stream may no longer be
    // touched.
    bool written = std::ferror(out) == 0;
    // fclose stands first so that it runs even after a failed write. Its own result counts too:
    // buffered rows are written out only here, and a full disk may show no earlier.
    return std::fclose(out) == 0 && written;
}

bool readFlight(const BenchOptions& o, FlightScript* script, std::string* error) {
    // Parent and child both come through here; partArguments hands --script on, so both work from
    // the same flight.
    if (o.script.empty()) return parseFlightScript(kShippedFlight, script, error);
    return readFlightScript(o.script, script, error);
}

// ------------------------------------------- between the bench and its children

Json figuresJson(const std::vector<ModuleFigures>& all) {
    // readModuleFigures is the other end of this record and refuses it when a key is missing, so a
    // new figure has to be added to both. The path is not sent; measureAlone sets it in the
    // parent.
    Json list = Json::array();
    for (const ModuleFigures& f : all) {
        Json items = Json::array();
        for (const Item& i : f.items) items.push_back({{"name", i.name}, {"service", i.service}, {"ns", i.ns}});
        list.push_back({{"name", f.name}, {"loaded", f.loaded}, {"measured", f.measured}, {"fault", f.fault},
                        {"items", items}, {"floorServiceNs", f.floorServiceNs}, {"floorValueNs", f.floorValueNs},
                        {"own", f.own.ns}, {"shared", f.shared.ns}, {"absent", f.absent.ns},
                        {"fileBytes", f.fileBytes}, {"bitmapBytes", f.bitmapBytes}, {"bitmapCount", f.bitmapCount}});
    }
    return list;
}

Json drawingJson(const std::vector<DrawRow>& rows) {
    Json list = Json::array();
    for (const DrawRow& r : rows) {
        list.push_back({{"name", r.name}, {"size", r.size}, {"reference", r.reference}, {"fast", r.fast},
                        {"redrawn", r.redrawn}});
    }
    return list;
}

// Reads a member of the type of `into`; false when it is missing or of another type.
template <class T>
bool take(const Json& object, const char* key, T* into) {
    auto at = object.find(key);
    if (at == object.end()) return false;
    // bool has to be tested first because it also counts as an integral type and would then be
    // expected as a number. Integers accept only unsigned numbers, so -1 is refused; a double also
    // accepts a number written without a fraction. On a misfit `into` keeps its value.
    bool fits = std::is_same_v<T, bool>          ? at->is_boolean()
                : std::is_same_v<T, std::string> ? at->is_string()
                : std::is_integral_v<T>          ? at->is_number_unsigned()
                                                 : at->is_number();
    if (fits) *into = at->template get<T>();
    return fits;
}

bool readModuleFigures(const Json& j, ModuleFigures* f) {
    // contains comes before the index: on a const object, operator[] must not be given a key that
    // is missing.
    if (!j.is_object() || !j.contains("items") || !j["items"].is_array()) return false;
    for (const Json& i : j["items"]) {
        Item item = {};
        if (!i.is_object() || !take(i, "name", &item.name) || !take(i, "service", &item.service) ||
            !take(i, "ns", &item.ns)) {
            return false;
        }
        f->items.push_back(item);
    }
    // The chain stops at the first member that does not fit, leaving the record partly filled; the
    // result has to be checked before the record is used. Extra members are ignored.
    return take(j, "name", &f->name) && take(j, "loaded", &f->loaded) && take(j, "measured", &f->measured) &&
           take(j, "fault", &f->fault) && take(j, "floorServiceNs", &f->floorServiceNs) &&
           take(j, "floorValueNs", &f->floorValueNs) && take(j, "own", &f->own.ns) &&
           take(j, "shared", &f->shared.ns) && take(j, "absent", &f->absent.ns) &&
           take(j, "fileBytes", &f->fileBytes) && take(j, "bitmapBytes", &f->bitmapBytes) &&
           take(j, "bitmapCount", &f->bitmapCount);
}

bool readDrawRow(const Json& j, DrawRow* r) {
    return j.is_object() && take(j, "name", &r->name) && take(j, "size", &r->size) &&
           take(j, "reference", &r->reference) && take(j, "fast", &r->fast) && take(j, "redrawn", &r->redrawn);
}

// What a child measured: one figure record per module it was given, the
// renderer's rows or why they are missing.
struct PartFigures {
    // In the order of the module paths on the child's command line.
    std::vector<ModuleFigures> figures;
    std::vector<DrawRow> drawing;
    // runPart sends either this or the rows, never both; neither comes with --no-draw or when no
    // module was measured.
    std::string drawError;
};

bool readPart(const ChildOutcome& child, size_t modules, PartFigures* part) {
    // With exceptions turned off, output that is cut short or is no JSON gives a discarded value,
    // which the next test turns into false.
    Json doc = Json::parse(child.out, nullptr, false);
    // The number of records must equal the number of modules, because measureTogether pairs the
    // two lists by index.
    if (!child.answered || doc.is_discarded() || !doc.is_object() || !doc.contains("figures") ||
        !doc["figures"].is_array() || doc["figures"].size() != modules) {
        return false;
    }
    for (const Json& j : doc["figures"]) {
        if (!readModuleFigures(j, &part->figures.emplace_back())) return false;
    }
    // A renderer that failed does not spoil the part: the modules' figures are kept, and runBench
    // reports the error after its tables.
    if (doc.contains("drawError") && !take(doc, "drawError", &part->drawError)) return false;
    if (!doc.contains("drawing")) return true;
    if (!doc["drawing"].is_array()) return false;
    for (const Json& j : doc["drawing"]) {
        if (!readDrawRow(j, &part->drawing.emplace_back())) return false;
    }
    return true;
}

std::vector<std::string> partArguments(const BenchOptions& o, const std::vector<std::string>& modules,
                                       const char* part) {
    char fps[32];
    // 17 significant digits bring a double back exactly, so the child steps through the same
    // flight times as the parent announces.
    std::snprintf(fps, sizeof fps, "%.17g", o.fps);
    std::vector<std::string> a = {"bench", "--part", part, "--frames", std::to_string(o.frames), "--fps", fps};
    // Options left at their defaults are not passed, so the child falls back on the same defaults.
    // --csv is never passed: only the parent writes the file.
    if (!o.script.empty()) a.insert(a.end(), {"--script", o.script});
    if (!o.soundDir.empty()) a.insert(a.end(), {"--sound-dir", o.soundDir});
    if (o.width != 0) a.insert(a.end(), {"--width", std::to_string(o.width)});
    if (o.noDraw) a.push_back("--no-draw");
    // Separates the options from the paths, so that a path starting with a dash is not meant as an
    // option.
    a.push_back("--");
    a.insert(a.end(), modules.begin(), modules.end());
    return a;
}

// The child's part: the hot loop of its one module, or the host's frames
// and the renderer for the modules together; the figures as JSON.
int runPart(const BenchOptions& o, const FlightFrames& flight) {
    resetFakeHost("bench");
    double nsPerTick = prepareTiming();
    Json doc;
    // Any part but "together" runs the hot loops.
    if (o.part != "together") {
        doc["figures"] = figuresJson(measureHotLoops(o.modules, o.frames, flight, nsPerTick));
    } else {
        std::vector<ModuleFigures> all = measureHostFrames(o.modules, flight, nsPerTick);
        doc["figures"] = figuresJson(all);
        std::vector<std::string> measured;
        for (const ModuleFigures& f : all) {
            // The distance from the start of `all` is the module's index, which also finds its
            // path as both lists have the same order. This needs `f` to be a reference into `all`,
            // not a copy.
            if (f.measured) measured.push_back(o.modules[static_cast<size_t>(&f - all.data())]);
        }
        std::vector<DrawRow> drawing;
        std::string error;
        if (!o.noDraw && !measured.empty()) {
            bool drawn = measureDrawing(measured, flight, o.width, &drawing, &error);
            doc[drawn ? "drawing" : "drawError"] = drawn ? drawingJson(drawing) : Json(error);
        }
    }
    // readPart parses the child's whole output as one document, so nothing else may be printed to
    // stdout in a child.
    std::printf("%s\n", jsonText(doc).c_str());
    // A module that could not be measured is told in its record, not by the exit code.
    return kExitDone;
}

// --------------------------------------------------------------- the bench

void forwardErrors(const ChildOutcome& child) {
    // Written by length, not as a C string, so a zero byte in the child's output does not cut it
    // short.
    std::fwrite(child.err.data(), 1, child.err.size(), stderr);
    std::fflush(stderr);
}

// Each module's hot loop in a child of its own, one after another.
std::vector<ModuleFigures> measureAlone(const BenchOptions& o) {
    std::vector<ModuleFigures> all;
    for (const std::string& path : o.modules) {
        ChildOutcome child = runInChildren({{partArguments(o, {path}, "alone"), fileStem(path)}}, 1).front();
        forwardErrors(child);
        PartFigures part;
        if (readPart(child, 1, &part)) {
            all.push_back(part.figures.front());
        } else {
            // A module without figures still gets a record, so `all` keeps one entry per path in
            // the order given.
            all.emplace_back().name = fileStem(path);
            all.back().fault = child.answered ? fileStem(path) + ": its child gave no figures" : child.failure;
        }
        // measureTogether builds its child's command line from this path.
        all.back().path = path;
        const ModuleFigures& f = all.back();
        std::printf("  %-12s %s\n", f.name.c_str(), f.measured ? "hot loop measured" : f.fault.c_str());
        // Shows each module's line while the next child is still running, even when stdout is
        // buffered.
        std::fflush(stdout);
    }
    return all;
}

// Which of `modules` a together child's failure line names ("navdisc
// element 1 (needle) ...: what"), as an index; modules.size() when none.
size_t namedIn(const std::string& failure, const std::vector<ModuleFigures*>& modules) {
    for (size_t i = 0; i < modules.size(); ++i) {
        const std::string& name = modules[i]->name;
        // The character after the name is compared too: a module "nav" must not be blamed for a
        // line that starts "navdisc element 1".
        if (failure.compare(0, name.size() + 1, name + " ") == 0 || failure.compare(0, name.size() + 1, name + ":") == 0) {
            return i;
        }
    }
    return modules.size();
}

// The host's frames and the renderer for the modules measured alone, in one
// child; when it does not run to its end, the module its line names is left
// out and the others are measured again.
void measureTogether(const BenchOptions& o, std::vector<ModuleFigures>& all, PartFigures* together) {
    // These point into `all`, which must not grow or shrink while they are in use.
    std::vector<ModuleFigures*> in;
    for (ModuleFigures& f : all) {
        if (f.measured) in.push_back(&f);
    }
    // Each pass either returns or takes one module out, so the loop ends after at most as many
    // passes as there are modules.
    while (!in.empty()) {
        std::vector<std::string> paths;
        for (const ModuleFigures* f : in) paths.push_back(f->path);
        std::string named = in.size() == 1 ? in.front()->name : "";
        ChildOutcome child = runInChildren({{partArguments(o, paths, "together"), named}}, 1).front();
        forwardErrors(child);
        *together = {};
        if (readPart(child, in.size(), together)) {
            for (size_t i = 0; i < in.size(); ++i) {
                const ModuleFigures& host = together->figures[i];
                // Only the host's figures are taken over; the hot loop, the floors and the sizes
                // stay those of the module's own child.
                in[i]->own = host.own;
                in[i]->shared = host.shared;
                in[i]->absent = host.absent;
                // A module can fail although the child ran to its end. It then drops out of the
                // tables and the CSV, its hot loop figures included.
                if (!host.measured) {
                    in[i]->measured = false;
                    in[i]->fault = host.fault;
                }
            }
            return;
        }
        std::string failure = child.answered ? "its child gave no figures" : child.failure;
        size_t culprit = namedIn(failure, in);
        // With no module to blame, leaving one out would be a guess, so all that remain are
        // marked; those taken out earlier keep their own fault.
        if (culprit == in.size()) {
            for (ModuleFigures* f : in) {
                f->measured = false;
                f->fault = "all modules in one process: " + failure;
            }
            return;
        }
        ModuleFigures& f = *in[culprit];
        f.measured = false;
        // Brings both forms of the line to "name: what": "navdisc element 1 (needle): what"
        // becomes "navdisc: element 1 (needle): what". runBench looks for this start so as not to
        // name the module twice.
        f.fault = failure.compare(0, f.name.size() + 1, f.name + ":") == 0
                      ? failure
                      : f.name + ": " + failure.substr(f.name.size() + 1);
        // Removes only the pointer; the record stays in `all` with its fault, to be reported at
        // the end.
        in.erase(in.begin() + static_cast<std::ptrdiff_t>(culprit));
    }
}

}  // namespace

int runBench(const BenchOptions& o) {
    std::string error;
    // Done before the split into parent and child, so a bad directory is refused before any child
    // is started.
    if (!useSoundDir(o.soundDir.empty() ? defaultSoundDir() : o.soundDir, &error)) {
        return wrongArguments(error);
    }
    FlightScript script;
    if (!readFlight(o, &script, &error)) return cannotUse(error);
    FlightFrames flight = flightFrames(script, o.fps, o.frames);
    // Has to come before the first printf below, whose text would otherwise precede the child's
    // JSON and make it unreadable.
    if (insideChild()) return runPart(o, flight);
    std::printf("bench: %zu module(s); hot loop %u frames; host frames: %zu of %s at %.3g per second\n",
                o.modules.size(), o.frames, flight.count,
                o.script.empty() ? "the shipped flight" : o.script.c_str(), o.fps);
    std::fflush(stdout);
    std::vector<ModuleFigures> all = measureAlone(o);
    PartFigures together;
    measureTogether(o, all, &together);
    printFrames(all);
    printCallbacks(all);
    // The tables are already out at this point, but the run ends without a CSV file.
    if (!together.drawError.empty()) return cannotUse(together.drawError);
    if (!together.drawing.empty()) printDrawing(together.drawing, flight.count);
    if (!o.csv.empty()) {
        if (!writeCsv(o.csv, all, together.drawing)) return cannotUse("cannot write " + o.csv);
        std::printf("\nfigures written to %s\n", o.csv.c_str());
    }
    // Modules that failed do not hold back the figures of the others; they are reported last and
    // only change the exit code.
    bool allMeasured = true;
    for (const ModuleFigures& f : all) {
        if (f.measured) continue;
        allMeasured = false;
        bool named = f.fault.compare(0, f.name.size() + 1, f.name + ":") == 0;  // a child's line names it already
        // The module's name is put in front only when it loaded and the fault does not start with
        // it; otherwise the fault is printed as it stands.
        cannotUse(f.loaded && !named ? f.name + " could not be measured: " + f.fault : f.fault);
    }
    return allMeasured ? kExitDone : kExitCannotUse;
}
