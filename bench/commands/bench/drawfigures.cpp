// Measures the renderer's cost per frame; see drawfigures.h.
#include "commands/bench/drawfigures.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "fakehost.h"
#include "fastdraw.h"
#include "gaugedraw.h"
#include "driver.h"
#include "guard.h"
#include "soundstandin.h"

namespace {

constexpr Rgb kBackground = {0, 0, 0};

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    DrivenGauge gauge;
    GaugeArt art;       // the plain renderer's
    Canvas plain;       // its last picture
    FastCache fast;     // kept from frame to frame
    FastCache redrawn;  // made to draw every frame
};
using Modules = std::vector<std::unique_ptr<Module>>;

// Times `draw(module)` for each module, then `sheet(pictures)`, into `f`.
// `draw` returns the module's picture, which stays valid until the sheet.
template <class Draw, class Sheet>
void timeFrame(Modules& modules, Figures& f, Draw draw, Sheet sheet) {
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

std::vector<DrawRow> rowsOf(const Modules& modules, const Figures& plain, const Figures& fast,
                            const Figures& redrawn) {
    std::vector<DrawRow> rows;
    for (size_t i = 0; i < modules.size(); ++i) {
        const Canvas& c = modules[i]->fast.canvas;
        rows.push_back({modules[i]->gauge.module.name, std::to_string(c.width) + "x" + std::to_string(c.height),
                        median(plain.gauges[i]), median(fast.gauges[i]), median(redrawn.gauges[i])});
    }
    rows.push_back({"sheet", "", median(plain.sheet), median(fast.sheet), median(redrawn.sheet)});
    rows.push_back({"panel", "", median(plain.panel), median(fast.panel), median(redrawn.panel)});
    return rows;
}

bool openModules(const std::vector<std::string>& paths, Modules* out, std::string* error) {
    for (const std::string& path : paths) {
        auto m = std::make_unique<Module>();
        if (!openGauge(path, &m->gauge, error)) return false;
        m->art.module = m->fast.art.module = m->redrawn.art.module = m->gauge.module.handle;
        out->push_back(std::move(m));
    }
    return true;
}

std::vector<DrawRow> measure(Modules& modules, const FlightFrames& flight, int width) {
    Figures plain, fast, redrawn;
    for (Figures* f : {&plain, &fast, &redrawn}) f->gauges.resize(modules.size());
    FastPanel fastPanel, redrawnPanel;
    std::vector<std::string> names;
    for (auto& m : modules) names.push_back(m->gauge.module.name);
    auto fastSheet = [&](FastPanel& panel, FastCache Module::*way) {
        std::vector<const FastCache*> gauges;
        for (auto& m : modules) gauges.push_back(&((*m).*way));
        return [&panel, &names, width, gauges](const std::vector<const Canvas*>&) {
            panelSheetFast(panel, names, gauges, width);
        };
    };
    auto plainSheet = [&](const std::vector<const Canvas*>& pictures) {
        std::vector<LabelledGauge> gauges;
        for (size_t i = 0; i < pictures.size(); ++i) gauges.push_back({names[i], *pictures[i]});
        panelSheet(gauges, width);
    };
    for (size_t k = 0; k < flight.count; ++k) {
        HostValues values = flight.at(k);
        for (auto& m : modules) runFrame(m->gauge, values);
        fakeHost().calls.clear();
        timeFrame(
            modules, plain,
            [](Module& m) -> const Canvas& { return m.plain = drawGauge(m.gauge, m.art, kBackground, nullptr); },
            plainSheet);
        timeFrame(
            modules, fast,
            [](Module& m) -> const Canvas& { return drawGaugeFast(m.gauge, m.fast, kBackground, nullptr); },
            fastSheet(fastPanel, &Module::fast));
        timeFrame(
            modules, redrawn,
            [](Module& m) -> const Canvas& {
                forgetLastFrame(m.redrawn);
                return drawGaugeFast(m.gauge, m.redrawn, kBackground, nullptr);
            },
            fastSheet(redrawnPanel, &Module::redrawn));
    }
    return rowsOf(modules, plain, fast, redrawn);
}

}  // namespace

bool measureDrawing(const std::vector<std::string>& paths, const FlightFrames& flight, uint32_t width,
                    std::vector<DrawRow>* rows, std::string* error) {
    // As render does: the library held by another module, so that the
    // modules' updates (not timed here) do not search the disk for it.
    offerSound(SoundOffer::Absent);
    ModuleImage sound = loadSoundAsAnotherModule();
    Modules modules;
    bool opened = openModules(paths, &modules, error);
    // The drawing reads the modules' records and bitmaps: one guard around
    // the whole flight, outside every timed figure.
    std::string fault;
    bool drawn = opened && guarded([&] {
        *rows = measure(modules, flight, width == 0 ? kDefaultSheetWidth : static_cast<int>(width));
    }, &fault);
    if (opened && !drawn) *error = "drawing the modules' records " + fault;
    // After a fault the modules' state is unknown: they are not called again.
    if (!opened || drawn) {
        for (auto& m : modules) closeGauge(m->gauge);
    }
    releaseSoundModule(sound);
    return drawn;
}
