// wine_framedump [--sound full|noterminate|absent] SOUND_DIR STATES MODULE.gau ...
//
// Drives each module on the native host under Wine through the comparison
// sequence (sequence.h) and prints one JSON line per step: the Wine side of
// the agreement test with the emulated host. Each module starts from a
// clean process state: no stand-in left loaded, every count at zero.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver.h"
#include "fakehost.h"
#include "libcalls.h"
#include "sequence.h"
#include "soundstandin.h"

namespace {

// The events come from the fake host's shared call log as it stands at this moment, so a caller
// takes the step after the module's code has run and before it clears the log.
report::Step stepOf(const std::string& name, const std::string& label) {
    return {.module = name, .step = label, .elements = {}, .faults = {}, .events = eventsSent(), .counts = {}};
}

// main makes one of these per module. The object holds the driver and the path, while the call log
// and the library and sound counts are shared by the whole process; open sets those back.
class WineHost {
public:
    std::string name() const { return fileStem(path_); }

    // The resets come before openModule, so what the module does while it loads already counts as
    // its own. Placed after it, they would wipe those calls out.
    bool open(const std::string& path, std::string* error) {
        path_ = path;
        resetFakeHost(fileStem(path).c_str());
        resetLibraryCalls();
        resetSoundTerminateCalls();
        return openModule(path, &driver_, error);
    }

    // The first clear keeps earlier calls out of this step's events, and the second leaves an
    // empty log for what follows; stepOf has to sit between them.
    report::Step service(uint32_t code, const std::string& label) {
        fakeHost().calls.clear();
        CallResult r = runService(driver_, code);
        report::Step step = stepOf(name(), label);
        if (!r.ok()) step.faults.push_back(faultText(r.fault));
        fakeHost().calls.clear();
        return step;
    }

    report::Step frame(const HostValues& values, const std::string& label) {
        Frame f = runFrame(driver_, values);
        report::Step step = stepOf(name(), label);
        for (const ElementFrame& e : f.elements) {
            step.elements.push_back({elementName(driver_, e.element), e.results, e.text, e.hidden});
        }
        for (const auto* faults : {&f.serviceFaults, &f.callbackFaults}) {
            for (const ModuleFault& fault : *faults) step.faults.push_back(faultText(fault));
        }
        // stepOf filled the events from the call log; the frame's own record of them replaces that
        // list.
        step.events = eventCodes(f);
        return step;
    }

    // A click lands in the middle of its box, halves rounded down: x 10 and width 25 give 10 + 12
    // = 22. The index counts areas of other kinds too, so it stays the area's place in the full
    // list.
    std::vector<report::ClickTarget> clickTargets() {
        std::vector<report::ClickTarget> targets;
        std::string fault;
        guarded([&] {
            std::vector<MouseArea*> areas = mouseAreas(driver_.module.gauge);
            for (size_t i = 0; i < areas.size(); ++i) {
                const Box& b = areas[i]->box;
                if (areas[i]->kind == kMouseChild) targets.push_back({i, b.x + b.width / 2, b.y + b.height / 2});
            }
        }, &fault);
        return targets;
    }

    report::Step click(const report::ClickTarget& target, const std::string& label) {
        fakeHost().calls.clear();
        CallResult r = runClick(driver_, target.area, POINT{target.x, target.y});
        report::Step step = stepOf(name(), label);
        if (!r.ok()) step.faults.push_back(faultText(r.fault));
        // A call that did not return left no eax to report, so its result is recorded as 0.
        step.counts.push_back({"result", r.returned ? static_cast<int32_t>(r.outcome.eax) : 0});
        fakeHost().calls.clear();
        return step;
    }

    // The library counts are copied before closeModule, so they leave out what closing does.
    // Leftover sound references are released and counted after it, once the module has had its
    // chance to give them back.
    report::Step close(const std::string& label) {
        report::Step step = stepOf(name(), label);
        const LibraryCallCounts& c = libraryCalls();
        step.counts = {{"LoadLibraryA", c.loadLibrary}, {"loaded", c.loadedSound}, {"GetModuleHandleA", c.getModuleHandle},
                       {"GetProcAddress", c.getProcAddress}, {"FreeLibrary", c.freeLibrary},
                       {"TerminateSounds", soundTerminateCalls()}};
        closeModule(&driver_);
        step.counts.push_back({"sound references left", releaseLeftoverSound()});
        return step;
    }

private:
    std::string path_;
    DrivenGauge driver_;
};

int usage() {
    std::fprintf(stderr, "usage: wine_framedump [--sound full|noterminate|absent] SOUND_DIR STATES MODULE.gau ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SoundOffer offer = SoundOffer::Full;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--sound") == 0) {
        std::string value = argv[i + 1];
        if (value == "full") offer = SoundOffer::Full;
        else if (value == "noterminate") offer = SoundOffer::WithoutTerminate;
        else if (value == "absent") offer = SoundOffer::Absent;
        else return usage();
        i += 2;
    }
    if (argc - i < 3) return usage();
    std::string error;
    if (!useSoundDir(argv[i], &error)) {
        std::fprintf(stderr, "wine_framedump: %s\n", error.c_str());
        return 1;
    }
    offerSound(offer);
    std::ifstream in(toWindowsPath(argv[i + 1]), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<report::State> states;
    // Reading through buffer iterators leaves the stream's state alone, so good() still tells
    // whether the file opened. An empty file that did open goes on to the parser.
    if (!in.good() && text.empty()) error = std::string(argv[i + 1]) + " cannot be read";
    if (!error.empty() || !report::parseStates(text, &states, &error)) {
        std::fprintf(stderr, "wine_framedump: %s\n", error.c_str());
        return 1;
    }
    // i stands at SOUND_DIR, so two further on is the first module.
    for (i += 2; i < argc; ++i) {
        WineHost host;
        report::driveModule(host, argv[i], states, stdout);
    }
    std::fflush(stdout);
    return 0;
}
