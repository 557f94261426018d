// gaugebench render: draws gauges the way the host draws them after a frame.
//
//   render MODULE.gau --out FILE.png [--set TOKEN=VALUE ...] [--zoom N] [--verbose]
//   render --panel OUT.png [--places FILE.json] [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...
//   render --frames SCRIPT --out-dir DIR [--fps N] [--jobs N] [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...
//   render --batch FILE [--set ...] [--zoom N] [--width PIXELS] [--jobs N]
//   render --fonts
// Every form but --fonts takes --reference: the plain renderer, not the fast one.
// bench/README.md describes the drawing, the scale-table rule, the fonts and
// the flight scripts.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/batchfile.h"
#include "commands/render/render.h"
#include "core/isolation.h"
#include "guard.h"
#include "core/json.h"
#include "core/output.h"
#include "core/platform.h"
#include "fakehost.h"
#include "fastdraw.h"
#include "core/flightscript.h"
#include "gaugedraw.h"
#include "panel.h"
#include "pngqueue.h"
#include "soundstandin.h"
#include "textdraw.h"

namespace {

constexpr Rgb kGaugeBackground = {0, 0, 0};
constexpr int kMaxFrames = 100000;

// One module loaded for drawing.
struct Loaded {
    DrivenGauge gauge;
    GaugeArt art;
    FastCache fast;
    bool problemsShown = false;
    bool open = false;     // code 4 has run
    bool faulted = false;  // its code faulted: not called again
};

// How frames are drawn: the fast renderer, or the plain one with --reference.
struct Drawing {
    bool reference = false;
    FastPanel panel = {};
};

// A module that finds no sound library looks for it again at every update,
// and under Wine each search of the disk costs 2 to 3 ms. The simulator
// holds the library loaded; render holds the build's stand-in when it is
// there (nothing drawn depends on it).
ModuleImage holdSoundLibrary() {
    std::string error;
    return useSoundDir(defaultSoundDir(), &error) ? loadSoundAsAnotherModule() : nullptr;
}

// Loads the module and runs code 4, through the driver; a root bitmap too
// large to draw at `zoom` is refused first.
bool openForDrawing(const std::string& path, Loaded& l, uint32_t zoom) {
    std::string error;
    if (!openModule(path, &l.gauge, &error)) return cannotUse(error), false;
    if (std::string problem = drawnRecordsProblem(l.gauge); !problem.empty()) {
        problem = l.gauge.module.name + " " + problem;
        closeModule(&l.gauge);
        return cannotUse(problem), false;
    }
    l.art.module = l.fast.art.module = l.gauge.module.handle;
    int width = 0, height = 0;
    if (gaugeSize(l.gauge, l.art, &width, &height)) {
        if (std::string tooLarge = pictureTooLarge(width, height, zoom); !tooLarge.empty()) {
            tooLarge = l.gauge.module.name + " root bitmap: " + tooLarge;
            closeModule(&l.gauge);
            return cannotUse(tooLarge), false;
        }
    }
    if (CallResult init = runService(l.gauge, kServiceInit); !init.ok()) {
        cannotUse(faultText(init.fault));
        closeModule(&l.gauge);
        return false;
    }
    l.open = true;
    return true;
}

bool openAll(const std::vector<std::string>& paths, uint32_t zoom, std::vector<std::unique_ptr<Loaded>>* out) {
    for (const std::string& path : paths) {
        auto loaded = std::make_unique<Loaded>();
        if (!openForDrawing(path, *loaded, zoom)) return false;
        out->push_back(std::move(loaded));
    }
    return true;
}

// Code 12 and unloading; a module whose code faulted is not called again.
// False, each fault reported, when an entry point crashed at process
// detach: the loader swallows that crash, the command must not.
bool closeAll(std::vector<std::unique_ptr<Loaded>>& loaded) {
    bool clean = true;
    for (auto& l : loaded) {
        if (!l->open) continue;
        if (!l->faulted) runService(l->gauge, kServiceShutdown);
        if (std::string fault = closeModule(&l->gauge); !fault.empty()) {
            cannotUse(fault);
            clean = false;
        }
        l->open = false;
    }
    return clean;
}

// Runs one frame; false, with the first fault reported, when module code
// faulted in it: a picture of a frame that did not run would mislead.
bool runOneFrame(Loaded& l, const HostValues& values) {
    const Frame& frame = runFrame(l.gauge, values);
    const std::vector<ModuleFault>& faults = frame.serviceFaults.empty() ? frame.callbackFaults : frame.serviceFaults;
    if (faults.empty()) return true;
    l.faulted = true;
    cannotUse(faultText(faults.front()));
    return false;
}

// Runs one frame and draws it; problems are reported once per module. The
// fast renderer's picture stays in l.fast; `picture`, if given, gets a copy.
bool frameOf(Loaded& l, const HostValues& values, bool reference, Canvas* picture) {
    if (!runOneFrame(l, values)) return false;
    std::vector<std::string> problems;
    // The drawing reads the module's records and bitmaps: a crash there is
    // the module's, named as one.
    std::string fault;
    bool drawn = guarded([&] {
        if (reference) {
            *picture = drawGauge(l.gauge, l.art, kGaugeBackground, &problems);
        } else {
            const Canvas& fast = drawGaugeFast(l.gauge, l.fast, kGaugeBackground, &problems);
            if (picture != nullptr) *picture = fast;
        }
    }, &fault);
    if (!drawn) {
        l.faulted = true;
        return cannotUse(l.gauge.module.name + " drawing its records " + fault), false;
    }
    if (!l.problemsShown) {
        for (const std::string& p : problems) {
            std::fprintf(stderr, "%s: %s\n", l.gauge.module.name.c_str(), p.c_str());
        }
        l.problemsShown = true;
    }
    return true;
}

void printFrame(const DrivenGauge& s) {
    for (size_t i = 0; i < s.last.elements.size(); ++i) {
        const ElementFrame& f = s.last.elements[i];
        std::printf("%s[%zu] %s resource %u:", s.module.name.c_str(), i, elementKindName(f.element->kind),
                    f.element->resource_id);
        for (double r : f.results) std::printf(" %.6g", r);
        if (f.element->kind == kNeedle && !f.results.empty()) {
            std::printf(" -> %.2f degrees clockwise from up",
                        needleDirectionOf(s.module.handle, *reinterpret_cast<const NeedleElement*>(f.element), f.results[0]));
        }
        if (f.element->kind == kString) {
            std::string shown = f.text.substr(0, 40);
            std::printf(" text \"%s\"%s%s", shown.c_str(), f.text.size() > 40 ? "..." : "",
                        f.hidden ? " (hidden)" : "");
        }
        std::printf("\n");
    }
}

bool save(const Canvas& canvas, int zoom, const std::string& path) {
    if (writePng(zoomed(canvas, zoom), path)) return true;
    cannotUse("cannot write " + path);
    return false;
}

// A panel of these pictures at `zoom` would hold at least their area:
// refused, reckoned in 64 bits, when that is more than a picture may have.
bool panelFits(const std::vector<const Canvas*>& pictures, int zoom) {
    uint64_t area = 0;
    for (const Canvas* c : pictures) area += uint64_t{static_cast<uint32_t>(c->width)} * static_cast<uint32_t>(c->height);
    if (area * static_cast<uint64_t>(zoom) * static_cast<uint64_t>(zoom) <= kLargestPicturePixels) return true;
    return cannotUse("the panel of " + std::to_string(pictures.size()) + " gauges at zoom " + std::to_string(zoom) +
                     " would have more than " + std::to_string(kLargestPicturePixels) + " pixels"), false;
}

bool sheetOf(std::vector<std::unique_ptr<Loaded>>& loaded, const HostValues& values, int width, int zoom,
             Drawing& d, Canvas* sheet, PanelLayout* layout = nullptr) {
    std::vector<const Canvas*> pictures;
    if (d.reference) {
        std::vector<LabelledGauge> gauges;
        for (auto& l : loaded) {
            gauges.push_back({l->gauge.module.name, {}});
            if (!frameOf(*l, values, true, &gauges.back().picture)) return false;
        }
        for (const LabelledGauge& g : gauges) pictures.push_back(&g.picture);
        if (!panelFits(pictures, zoom)) return false;
        *sheet = panelSheet(gauges, width, layout);
        return true;
    }
    std::vector<std::string> names;
    std::vector<const FastCache*> drawn;
    for (auto& l : loaded) {
        if (!frameOf(*l, values, false, nullptr)) return false;
        names.push_back(l->gauge.module.name);
        drawn.push_back(&l->fast);
        pictures.push_back(&l->fast.canvas);
    }
    if (!panelFits(pictures, zoom)) return false;
    *sheet = panelSheetFast(d.panel, names, drawn, width);
    if (layout != nullptr) *layout = d.panel.layout;
    return true;
}

// Where each gauge's picture lies on the sheet as saved (zoomed), for a
// panel builder's tools: the sheet's size, then per gauge its name, corner
// and size, in the order drawn.
bool savePlaces(const PanelLayout& layout, std::vector<std::unique_ptr<Loaded>>& loaded, int zoom,
                const std::string& path) {
    Json gauges = Json::array();
    for (size_t i = 0; i < loaded.size(); ++i) {
        int width = 0, height = 0;
        gaugeSize(loaded[i]->gauge, loaded[i]->art, &width, &height);
        PicturePlace at = picturePlace(layout, i);
        gauges.push_back({{"name", loaded[i]->gauge.module.name},
                          {"x", at.x * zoom},
                          {"y", at.y * zoom},
                          {"width", width * zoom},
                          {"height", height * zoom}});
    }
    Json places = {{"width", layout.width * zoom}, {"height", layout.height * zoom}, {"gauges", gauges}};
    std::string text = jsonText(places);
    FILE* file = std::fopen(systemPath(path).c_str(), "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) cannotUse("cannot write " + path);
    return written;
}

int listFonts() {
    std::printf("installed font families:\n");
    for (const std::string& f : installedFaces()) std::printf("  %s\n", f.c_str());
    std::printf("faces the gauges name:\n");
    for (const char* requested : {"Arial", "Courier New", "Quartz"}) {
        FontFace face = faceFor(requested);
        std::printf("  %-12s -> %s", requested, face.name.c_str());
        if (face.widthPerHeight > 0) std::printf(", narrowed to %.2f of the cell height", face.widthPerHeight);
        std::printf("\n");
    }
    return kExitDone;
}

int sheetWidth(const RenderOptions& o) { return o.width == 0 ? kDefaultSheetWidth : static_cast<int>(o.width); }

int renderOne(const RenderOptions& o) {
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, o.zoom, &loaded)) return kExitCannotUse;
    Canvas picture;
    bool drawn = frameOf(*loaded[0], o.values, o.reference, &picture);
    if (drawn && o.verbose) printFrame(loaded[0]->gauge);
    bool closed = closeAll(loaded);
    return drawn && closed && save(picture, static_cast<int>(o.zoom), o.out) ? kExitDone : kExitCannotUse;
}

int renderPanel(const RenderOptions& o) {
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, o.zoom, &loaded)) return kExitCannotUse;
    Drawing drawing = {.reference = o.reference};
    Canvas sheet;
    PanelLayout layout = {};
    bool drawn = sheetOf(loaded, o.values, sheetWidth(o), static_cast<int>(o.zoom), drawing, &sheet, &layout);
    if (drawn && o.verbose) {
        for (auto& l : loaded) printFrame(l->gauge);
    }
    int zoom = static_cast<int>(o.zoom);
    // The places first: a sheet is not left behind without the places asked for.
    bool placed = drawn && (o.places.empty() || savePlaces(layout, loaded, zoom, o.places));
    bool saved = placed && save(sheet, zoom, o.panel);
    if (placed && !saved && !o.places.empty()) removeWrittenFile(o.places);
    bool closed = closeAll(loaded);
    return saved && closed ? kExitDone : kExitCannotUse;
}

// The output folder is made only once the script and every module have
// proved usable, so a failed run leaves nothing behind.
int renderFrames(const RenderOptions& o) {
    FlightScript script;
    std::string error;
    if (!readFlightScript(o.frames, &script, &error)) return cannotUse(error);
    double frames = std::floor(script.end * o.fps + 1e-9) + 1;
    if (frames > kMaxFrames) {
        return cannotUse(o.frames + ": the script would make more than " + std::to_string(kMaxFrames) + " frames");
    }
    // The PNG writers start before any module is loaded, so that no entry
    // point runs (for thread attach) as they start.
    int jobs = o.jobs > 0 ? o.jobs : processorCount();
    std::optional<PngQueue> queue;
    if (jobs > 1) queue.emplace(jobs);
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, o.zoom, &loaded)) return kExitCannotUse;
    if (!makeFolders(o.outDir)) {
        closeAll(loaded);
        return cannotUse("cannot create " + o.outDir);
    }
    int count = static_cast<int>(frames);
    bool ok = true;
    Drawing drawing = {.reference = o.reference};
    // The modules draw here, one frame after another; the files are encoded
    // on other threads, one by one with --jobs 1.
    for (int k = 0; k < count && ok; ++k) {
        HostValues values = valuesAt(script, o.values, k / o.fps);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", k);
        Canvas sheet;
        if (!sheetOf(loaded, values, sheetWidth(o), static_cast<int>(o.zoom), drawing, &sheet)) {
            ok = false;
            break;
        }
        std::string path = o.outDir + "/" + name;
        ok = queue ? queue->write(zoomed(sheet, static_cast<int>(o.zoom)), path) : save(sheet, static_cast<int>(o.zoom), path);
    }
    std::vector<std::string> failed;
    if (queue && !queue->finish(&failed)) {
        cannotUse("cannot write " + failed.front());
        ok = false;
    }
    if (!closeAll(loaded)) ok = false;
    if (ok) std::printf("%d frames, %.2f s at %.3g per second, in %s\n", count, script.end, o.fps, o.outDir.c_str());
    return ok ? kExitDone : kExitCannotUse;
}

// Every module a batch names must be there before anything is drawn.
bool batchModulesExist(const std::vector<BatchPicture>& pictures, const std::string& batch) {
    for (const BatchPicture& p : pictures) {
        for (const std::string& m : p.modules) {
            if (!pathExists(m)) {
                cannotUse(batch + ": line " + std::to_string(p.line) + ": cannot find " + m);
                return false;
            }
        }
    }
    return true;
}

// A number as the bench reads it back, exactly: hexadecimal for a finite
// value, nan or inf with its sign otherwise.
std::string exactNumber(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// The render of its own that draws one picture of a batch: its modules,
// the command line's values and then the line's (a later --set wins).
ChildJob batchJob(const RenderOptions& o, const BatchPicture& p) {
    std::vector<std::string> args = {"render"};
    if (p.panel) {
        args.insert(args.end(), {"--panel", p.out});
        args.insert(args.end(), p.modules.begin(), p.modules.end());
    } else {
        args.insert(args.end(), {p.modules[0], "--out", p.out});
    }
    for (const HostValues* values : {&o.values, &p.values}) {
        for (const auto& [token, value] : *values) {
            args.insert(args.end(), {"--set", std::to_string(token) + "=" + exactNumber(value)});
        }
    }
    args.insert(args.end(), {"--zoom", std::to_string(o.zoom)});
    if (o.width != 0) args.insert(args.end(), {"--width", std::to_string(o.width)});
    if (o.reference) args.push_back("--reference");
    return {args, p.modules.size() == 1 ? fileStem(p.modules[0]) : ""};
}

// Each picture in a child of its own, so that a module that takes its
// process down fails only its own picture; what the children print comes
// in the order of the lines.
int renderBatch(const RenderOptions& o) {
    std::vector<BatchPicture> pictures;
    std::string error;
    if (!readBatch(o.batch, &pictures, &error)) return cannotUse(error);
    if (!batchModulesExist(pictures, o.batch)) return kExitCannotUse;
    std::vector<ChildJob> jobs;
    for (const BatchPicture& p : pictures) jobs.push_back(batchJob(o, p));
    bool drawn = true;
    for (const ChildOutcome& outcome : runInChildren(jobs, o.jobs)) {
        if (reportChild(outcome) != kExitDone) drawn = false;
    }
    if (!drawn) return kExitCannotUse;
    std::printf("%zu pictures from %s\n", pictures.size(), o.batch.c_str());
    return kExitDone;
}

}  // namespace

int runRender(const RenderOptions& o) {
    if (o.fonts) return listFonts();
    if (!o.batch.empty()) return renderBatch(o);
    if (!insideChild()) return runCommandInChild(o.modules);
    ModuleImage sound = holdSoundLibrary();
    int status = !o.frames.empty()   ? renderFrames(o)
                 : !o.panel.empty()  ? renderPanel(o)
                                     : renderOne(o);
    releaseSoundModule(sound);
    return status;
}
