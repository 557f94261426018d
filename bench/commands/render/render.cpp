// gaugebench render: draws gauges the way the host draws them after a frame.
//
//   render MODULE.gau --out FILE.png [--set TOKEN=VALUE ...] [--zoom N] [--verbose]
//   render --panel OUT.png [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...
//   render --frames SCRIPT --out-dir DIR [--fps N] [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...
//   render --fonts
// bench/README.md describes the drawing, the scale-table rule, the fonts and
// the flight scripts.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/output.h"
#include "fakehost.h"
#include "flightscript.h"
#include "gaugedraw.h"
#include "panel.h"
#include "textdraw.h"

namespace {

constexpr Rgb kGaugeBackground = {0, 0, 0};
constexpr int kMaxFrames = 100000;

// One module loaded for drawing.
struct Loaded {
    Session session;
    GaugeArt art;
    bool problemsShown = false;
};

bool openAll(const std::vector<std::string>& paths, std::vector<std::unique_ptr<Loaded>>* out) {
    for (const std::string& path : paths) {
        auto loaded = std::make_unique<Loaded>();
        std::string error;
        if (!openSession(path, &loaded->session, &error)) {
            cannotUse(error);
            return false;
        }
        loaded->art.module = loaded->session.module.handle;
        out->push_back(std::move(loaded));
    }
    return true;
}

void closeAll(std::vector<std::unique_ptr<Loaded>>& loaded) {
    for (auto& l : loaded) closeSession(l->session);
}

// Runs one frame and draws it; problems are reported once per module.
Canvas frameOf(Loaded& l, const HostValues& values) {
    runFrame(l.session, values);
    fakeHost().calls.clear();  // the log of host calls is not needed here
    std::vector<std::string> problems;
    Canvas picture = drawGauge(l.session, l.art, kGaugeBackground, &problems);
    if (!l.problemsShown) {
        for (const std::string& p : problems) {
            std::fprintf(stderr, "%s: %s\n", l.session.module.name.c_str(), p.c_str());
        }
        l.problemsShown = true;
    }
    return picture;
}

void printFrame(const Session& s) {
    for (size_t i = 0; i < s.frame.size(); ++i) {
        const ElementFrame& f = s.frame[i];
        std::printf("%s[%zu] %s resource %u:", s.module.name.c_str(), i, elementKindName(f.element->kind),
                    f.element->resource_id);
        for (double r : f.results) std::printf(" %.6g", r);
        if (f.element->kind == kNeedle && !f.results.empty()) {
            std::printf(" -> %.2f degrees clockwise from up",
                        needleDirectionOf(*reinterpret_cast<const NeedleElement*>(f.element), f.results[0]));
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

Canvas sheetOf(std::vector<std::unique_ptr<Loaded>>& loaded, const HostValues& values, int width) {
    std::vector<LabelledGauge> gauges;
    for (auto& l : loaded) gauges.push_back({l->session.module.name, frameOf(*l, values)});
    return panelSheet(gauges, width);
}

bool makeDirectories(const std::string& path) {
    std::string windows = toWindowsPath(path);
    for (size_t i = 0; i <= windows.size(); ++i) {
        if (i == windows.size() || windows[i] == '\\') {
            std::string prefix = windows.substr(0, i);
            if (prefix.empty() || prefix.back() == ':') continue;
            CreateDirectoryA(prefix.c_str(), nullptr);
        }
    }
    DWORD attributes = GetFileAttributesA(windows.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
    return 0;
}

int sheetWidth(const RenderOptions& o) { return o.width == 0 ? kDefaultSheetWidth : static_cast<int>(o.width); }

int renderOne(const RenderOptions& o) {
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, &loaded)) return kExitCannotUse;
    Canvas picture = frameOf(*loaded[0], o.values);
    if (o.verbose) printFrame(loaded[0]->session);
    closeAll(loaded);
    return save(picture, static_cast<int>(o.zoom), o.out) ? kExitDone : kExitCannotUse;
}

int renderPanel(const RenderOptions& o) {
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, &loaded)) return kExitCannotUse;
    Canvas sheet = sheetOf(loaded, o.values, sheetWidth(o));
    if (o.verbose) {
        for (auto& l : loaded) printFrame(l->session);
    }
    closeAll(loaded);
    return save(sheet, static_cast<int>(o.zoom), o.panel) ? kExitDone : kExitCannotUse;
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
    std::vector<std::unique_ptr<Loaded>> loaded;
    if (!openAll(o.modules, &loaded)) return kExitCannotUse;
    if (!makeDirectories(o.outDir)) {
        closeAll(loaded);
        return cannotUse("cannot create " + o.outDir);
    }
    int count = static_cast<int>(frames);
    bool ok = true;
    for (int k = 0; k < count && ok; ++k) {
        HostValues values = valuesAt(script, o.values, k / o.fps);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", k);
        ok = save(sheetOf(loaded, values, sheetWidth(o)), static_cast<int>(o.zoom), o.outDir + "/" + name);
    }
    closeAll(loaded);
    if (ok) std::printf("%d frames, %.2f s at %.3g per second, in %s\n", count, script.end, o.fps, o.outDir.c_str());
    return ok ? kExitDone : kExitCannotUse;
}

}  // namespace

int runRender(const RenderOptions& o) {
    if (o.fonts) return listFonts();
    if (!o.frames.empty()) return renderFrames(o);
    if (!o.panel.empty()) return renderPanel(o);
    return renderOne(o);
}
