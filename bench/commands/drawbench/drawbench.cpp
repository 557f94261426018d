// drawbench --script FILE [--fps N] [--frames N] [--width PIXELS] MODULE.gau ...
//
// The renderer's cost per frame, the plain one and the fast one side by side
// in one run: every module runs the frames of a flight script (not timed),
// then each frame is drawn both ways, alternately, gauge by gauge, and the
// panel sheet of them all. Figures are medians over the frames, in ms.
// "fast" keeps what did not change since the last frame, as a live panel
// does; "redrawn" draws every frame afresh (converted bitmaps, the face and
// the strings' rasters still kept).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/output.h"
#include "fakehost.h"
#include "fastdraw.h"
#include "commands/render/flightscript.h"
#include "soundstandin.h"

namespace {

constexpr double kDefaultFps = 4.0;
constexpr double kMaxFps = 60.0;
constexpr int kMaxFrames = 100000;
constexpr Rgb kBackground = {0, 0, 0};


double nowMs() {
    static const double msPerTick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1000.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * msPerTick;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Figures of one way of drawing: per gauge, the sheet and the whole panel,
// one entry per frame.
struct Figures {
    std::vector<std::vector<double>> gauges;
    std::vector<double> sheet, panel;
};

struct Module {
    Session session;
    GaugeArt art;       // the plain renderer's
    Canvas plain;       // its last picture
    FastGauge fast;     // kept from frame to frame
    FastGauge redrawn;  // made to draw every frame
};

// Times `draw(module)` for each module, then `sheet(pictures)`, into `f`.
// `draw` returns the module's picture, which stays valid until the sheet.
template <class Draw, class Sheet>
void timeFrame(std::vector<std::unique_ptr<Module>>& modules, Figures& f, Draw draw, Sheet sheet) {
    std::vector<const Canvas*> pictures;
    double total = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        double t0 = nowMs();
        pictures.push_back(&draw(*modules[i]));
        double ms = nowMs() - t0;
        f.gauges[i].push_back(ms);
        total += ms;
    }
    double t0 = nowMs();
    sheet(pictures);
    double ms = nowMs() - t0;
    f.sheet.push_back(ms);
    f.panel.push_back(total + ms);
}

void printFigures(const std::vector<std::unique_ptr<Module>>& modules, const Figures& plain, const Figures& fast,
                  const Figures& redrawn) {
    std::printf("%-12s %9s %10s %10s %10s %9s %9s\n", "gauge", "size", "plain", "fast", "redrawn", "x fast",
                "x redrawn");
    auto row = [](const char* name, const std::string& size, double a, double b, double c) {
        std::printf("%-12s %9s %10.3f %10.3f %10.3f %8.0fx %8.0fx\n", name, size.c_str(), a, b, c,
                    a / std::max(b, 1e-6), a / std::max(c, 1e-6));
    };
    for (size_t i = 0; i < modules.size(); ++i) {
        const Canvas& c = modules[i]->fast.canvas;
        row(modules[i]->session.module.name.c_str(), std::to_string(c.width) + "x" + std::to_string(c.height),
            median(plain.gauges[i]), median(fast.gauges[i]), median(redrawn.gauges[i]));
    }
    row("sheet", "", median(plain.sheet), median(fast.sheet), median(redrawn.sheet));
    row("panel", "", median(plain.panel), median(fast.panel), median(redrawn.panel));
}

bool openModules(const std::vector<std::string>& paths, std::vector<std::unique_ptr<Module>>* out) {
    for (const std::string& path : paths) {
        auto m = std::make_unique<Module>();
        std::string error;
        if (!openSession(path, &m->session, &error)) {
            cannotUse(error);
            return false;
        }
        m->art.module = m->fast.art.module = m->redrawn.art.module = m->session.module.handle;
        out->push_back(std::move(m));
    }
    return true;
}

void measure(std::vector<std::unique_ptr<Module>>& modules, const FlightScript& script, const DrawBenchOptions& o, int count) {
    int width = o.width == 0 ? kDefaultSheetWidth : static_cast<int>(o.width);
    Figures plain, fast, redrawn;
    for (Figures* f : {&plain, &fast, &redrawn}) f->gauges.resize(modules.size());
    FastPanel fastPanel, redrawnPanel;
    std::vector<std::string> names;
    for (auto& m : modules) names.push_back(m->session.module.name);
    auto fastSheet = [&](FastPanel& panel) {
        return [&](const std::vector<const Canvas*>& pictures) { panelSheetFast(panel, names, pictures, width); };
    };
    for (int k = 0; k < count; ++k) {
        HostValues values = valuesAt(script, {}, k / o.fps);
        for (auto& m : modules) runFrame(m->session, values);
        fakeHost().calls.clear();
        timeFrame(
            modules, plain,
            [](Module& m) -> const Canvas& { return m.plain = drawGauge(m.session, m.art, kBackground, nullptr); },
            [&](const std::vector<const Canvas*>& pictures) {
                std::vector<LabelledGauge> gauges;
                for (size_t i = 0; i < pictures.size(); ++i) gauges.push_back({names[i], *pictures[i]});
                panelSheet(gauges, width);
            });
        timeFrame(
            modules, fast,
            [](Module& m) -> const Canvas& { return drawGaugeFast(m.session, m.fast, kBackground, nullptr); },
            fastSheet(fastPanel));
        timeFrame(
            modules, redrawn,
            [](Module& m) -> const Canvas& {
                forgetLastFrame(m.redrawn);
                return drawGaugeFast(m.session, m.redrawn, kBackground, nullptr);
            },
            fastSheet(redrawnPanel));
    }
    printFigures(modules, plain, fast, redrawn);
}

}  // namespace

int runDrawBench(const DrawBenchOptions& o) {
    FlightScript script;
    std::string error;
    if (!readFlightScript(o.script, &script, &error)) return cannotUse(error);
    int flightFrames = static_cast<int>(std::min(std::floor(script.end * o.fps + 1e-9) + 1, double(kMaxFrames)));
    int count = o.frames > 0 ? std::min(static_cast<int>(o.frames), flightFrames) : flightFrames;
    // As render does: modules that find no sound library search the disk
    // for it at every update (not timed here, but slow).
    HMODULE sound = useSoundDir(defaultSoundDir(), &error) ? loadSoundAsAnotherModule() : nullptr;
    std::vector<std::unique_ptr<Module>> modules;
    bool opened = openModules(o.modules, &modules);
    if (opened) {
        std::printf("drawbench: %zu module(s), %d frames at %.3g per second; ms per frame (median), one core\n",
                    modules.size(), count, o.fps);
        measure(modules, script, o, count);
    }
    for (auto& m : modules) closeSession(m->session);
    if (sound != nullptr) FreeLibrary(sound);
    return opened ? kExitDone : kExitCannotUse;
}
