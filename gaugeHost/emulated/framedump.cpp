// framedump [--sound full|noterminate|absent] [--moved] SOUND_DIR STATES MODULE.gau ...
// framedump --rounds N --seed S SOUND_DIR OUT MODULE.gau ...
//
// Drives each module through the driver (driver.h) along the comparison
// sequence (sequence.h) and prints one JSON line per step: one program
// built for both hosts, wine_framedump.exe under Wine and
// emulated_framedump on the emulated machine, whose outputs the agreement
// test compares. Each module starts from a clean process state: no
// stand-in left loaded, every count at zero. With --moved, the allocation
// step at the module's preferred base is taken first, so that the loader
// must place and relocate it elsewhere. The emulated System holds its
// stand-ins itself and ignores SOUND_DIR.
//
// With --rounds, writes to OUT instead the host values of the first N of
// validate's seeded frames for each module (its tokens, as validate learns
// them), one state a line, "MODULE/round I", each value by its bits: the
// states both hosts are then driven through.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "checks.h"
#include "driver.h"
#include "fakehost.h"
#include "libcalls.h"
#include "module.h"
#include "peformat.h"
#include "sequence.h"
#include "soundstandin.h"

namespace {

// The allocation step the loader places images by.
constexpr uint32_t kAllocationStep = 0x10000;

steps::Step stepOf(const std::string& name, const std::string& label) {
    return {.module = name, .step = label, .elements = {}, .faults = {}, .events = eventsSent(), .refreshed = {}, .counts = {}};
}

class DrivingHost {
public:
    explicit DrivingHost(bool moved) : moved_(moved) {}
    std::string name() const { return fileStem(path_); }

    bool open(const std::string& path, std::string* error) {
        path_ = path;
        resetFakeHost(fileStem(path).c_str());
        resetLibraryCalls();
        resetSoundTerminateCalls();
        uint32_t preferred = moved_ ? preferredImageBase(path) : 0;
        if (moved_ && preferred == 0) return *error = path + ": its image base cannot be read", false;
        if (moved_) taken_ = reserveAddressRange(reinterpret_cast<void*>(uintptr_t{preferred}), kAllocationStep);
        if (moved_ && taken_ == nullptr) return *error = "the address " + hexText(preferred) + " cannot be taken", false;
        if (!openModule(path, &driver_, error)) return false;
        if (moved_ && word(driver_.module.handle) == preferred) {
            closeModule(&driver_);
            return *error = path + " was loaded at " + hexText(preferred) + " although it was taken", false;
        }
        return true;
    }
    ~DrivingHost() {
        if (taken_ != nullptr) releaseAddressRange(taken_);
    }

    steps::Step service(uint32_t code, const std::string& label) {
        fakeHost().calls.clear();
        CallResult r = runService(driver_, code);
        steps::Step step = stepOf(name(), label);
        if (!r.ok()) step.faults.push_back(faultText(r.fault));
        fakeHost().calls.clear();
        return step;
    }

    steps::Step frame(const HostValues& values, const std::string& label) {
        Frame f = runFrame(driver_, values);
        steps::Step step = stepOf(name(), label);
        for (const ElementFrame& e : f.elements) step.elements.push_back(elementOf(e));
        for (const auto* faults : {&f.serviceFaults, &f.callbackFaults}) {
            for (const ModuleFault& fault : *faults) step.faults.push_back(faultText(fault));
        }
        step.events = eventCodes(f);
        step.refreshed = f.updateTokens;
        return step;
    }

    steps::ImageRange imageRange() const {
        auto* base = reinterpret_cast<const uint8_t*>(driver_.module.handle);
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
        return {word(base), nt->OptionalHeader.SizeOfImage};
    }

    // What the frame left in the element's record.
    steps::Element elementOf(const ElementFrame& e) {
        steps::Element out = {elementName(driver_, e.element), e.results, e.text, e.hidden};
        std::string fault;
        guarded([&] {
            out.flags = e.element->image_flags;
            out.record = steps::recordDigest(reinterpret_cast<const uint8_t*>(e.element),
                                              elementRecordBytes(e.element->kind), imageRange());
        }, &fault);
        return out;
    }

    std::vector<steps::ClickTarget> clickTargets() {
        std::vector<steps::ClickTarget> targets;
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

    steps::Step click(const steps::ClickTarget& target, const std::string& label) {
        fakeHost().calls.clear();
        CallResult r = runClick(driver_, target.area, Point{target.x, target.y});
        steps::Step step = stepOf(name(), label);
        if (!r.ok()) step.faults.push_back(faultText(r.fault));
        step.counts.push_back({"result", r.returned ? static_cast<int32_t>(r.outcome.eax) : 0});
        fakeHost().calls.clear();
        return step;
    }

    steps::Step close(const std::string& label) {
        steps::Step step = stepOf(name(), label);
        const LibraryCallCounts& c = libraryCalls();
        step.counts = {{"LoadLibraryA", c.loadLibrary}, {"loaded", c.loadedSound}, {"GetModuleHandleA", c.getModuleHandle},
                       {"GetProcAddress", c.getProcAddress}, {"FreeLibrary", c.freeLibrary},
                       {"TerminateSounds", soundTerminateCalls()}};
        if (std::string fault = closeModule(&driver_); !fault.empty()) step.faults.push_back(fault);
        step.counts.push_back({"sound references left", releaseLeftoverSound()});
        return step;
    }

private:
    bool moved_;
    void* taken_ = nullptr;  // the range at the preferred base, with --moved
    std::string path_;
    DrivenGauge driver_;
};

// validate's values of `rounds` frames of the module, as module-scoped states.
bool writeRounds(const std::string& path, uint32_t rounds, uint64_t seed, FILE* out, std::string* error) {
    DrivenGauge d;
    if (!openModule(path, &d, error)) return false;
    std::string name = fileStem(path);
    std::vector<uint32_t> tokens;
    if (runService(d, kServiceInit).ok() && learnLevelRecords(d).ok()) tokens = tokensOf(d);
    runService(d, kServiceShutdown);
    closeModule(&d);
    releaseLeftoverSound();
    for (uint32_t frame = 0; frame < rounds; ++frame) {
        std::fprintf(out, "%s/round-%u", name.c_str(), frame);
        for (const auto& [token, value] : frameValues(tokens, seed, name, frame)) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            std::fprintf(out, " %u=#%016llx", token, static_cast<unsigned long long>(bits));
        }
        std::fprintf(out, "\n");
    }
    return true;
}

int roundsMain(int argc, char** argv) {
    char* end = nullptr;
    unsigned long rounds = std::strtoul(argv[2], &end, 10);
    char* seedEnd = nullptr;
    unsigned long long seed = std::strtoull(argv[4], &seedEnd, 0);
    if (argc < 8 || *end != '\0' || rounds == 0 || rounds > 100000 || *seedEnd != '\0' || std::strcmp(argv[3], "--seed") != 0) {
        std::fprintf(stderr, "usage: framedump --rounds N --seed S SOUND_DIR OUT MODULE.gau ...\n");
        return 2;
    }
    std::string error;
    FILE* out = useSoundDir(argv[5], &error) ? std::fopen(toWindowsPath(argv[6]).c_str(), "w") : nullptr;
    if (out == nullptr && error.empty()) error = std::string(argv[6]) + " cannot be written";
    for (int i = 7; out != nullptr && i < argc && error.empty(); ++i) {
        offerSound(SoundOffer::Full);
        writeRounds(argv[i], static_cast<uint32_t>(rounds), seed, out, &error);
    }
    if (out != nullptr && std::fclose(out) != 0 && error.empty()) error = std::string(argv[6]) + " cannot be written";
    if (!error.empty()) {
        std::fprintf(stderr, "framedump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: framedump [--sound full|noterminate|absent] [--moved] SOUND_DIR STATES MODULE.gau ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) return roundsMain(argc, argv);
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
    bool moved = i < argc && std::strcmp(argv[i], "--moved") == 0;
    i += moved;
    if (argc - i < 3) return usage();
    std::string error;
    if (!useSoundDir(argv[i], &error)) {
        std::fprintf(stderr, "framedump: %s\n", error.c_str());
        return 1;
    }
    offerSound(offer);
    std::ifstream in(toWindowsPath(argv[i + 1]), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<steps::State> states;
    if (!in.good() && text.empty()) error = std::string(argv[i + 1]) + " cannot be read";
    if (!error.empty() || !steps::parseStates(text, &states, &error)) {
        std::fprintf(stderr, "framedump: %s\n", error.c_str());
        return 1;
    }
    for (i += 2; i < argc; ++i) {
        DrivingHost host(moved);
        steps::driveModule(host, argv[i], states, stdout);
    }
    std::fflush(stdout);
    return 0;
}
