// emulated_framedump [--base ADDRESS] [--sound full|noterminate|absent] STATES MODULE.gau ...
//
// Drives each module on the emulated host through the comparison sequence
// (sequence.h) and prints one JSON line per step: the emulated side of the
// agreement test.
#include <cstring>
#include <fstream>
#include <iterator>

#include "emudriver.h"
#include "layout.h"
#include "sequence.h"

namespace {

steps::Step stepOf(const emu::Driver& d, const std::string& label) {
    return {.module = d.name, .step = label, .elements = {}, .faults = {}, .events = emu::eventsSent(d), .refreshed = {}, .counts = {}};
}

class EmulatedHost {
public:
    explicit EmulatedHost(emu::Options options) : options_(options) {}
    std::string name() const { return name_; }

    bool open(const std::string& path, std::string* error) {
        size_t slash = path.find_last_of('/');
        name_ = path.substr(slash == std::string::npos ? 0 : slash + 1);
        name_ = name_.substr(0, name_.rfind('.'));
        return emu::openModule(path, options_, &driver_, error);
    }

    steps::Step service(uint32_t code, const std::string& label) {
        driver_.calls.clear();
        emu::CallResult r = emu::runService(driver_, code);
        steps::Step step = stepOf(driver_, label);
        if (!r.ok()) step.faults.push_back(emu::faultText(r.fault));
        driver_.calls.clear();
        return step;
    }

    steps::Step frame(const emu::HostValues& values, const std::string& label) {
        emu::Frame f = emu::runFrame(driver_, values);
        steps::Step step = stepOf(driver_, label);
        for (const emu::ElementFrame& e : f.elements) step.elements.push_back(elementOf(e));
        for (const auto* faults : {&f.serviceFaults, &f.callbackFaults}) {
            for (const emu::ModuleFault& fault : *faults) step.faults.push_back(emu::faultText(fault));
        }
        step.events = f.events;
        step.refreshed = f.updateTokens;
        return step;
    }

    // What the frame left in the element's record.
    steps::Element elementOf(const emu::ElementFrame& e) {
        steps::Element out = {emu::elementName(driver_, e.element), e.results, e.text, e.hidden};
        const emu::Machine& m = *driver_.machine;
        uint32_t kind = 0;
        m.readWord(e.element + layout::kElementImageFlags, &out.flags);
        m.readWord(e.element + layout::kElementKind, &kind);
        std::vector<uint8_t> bytes(layout::kindOf(kind).recordBytes);
        if (m.read(e.element, bytes.data(), bytes.size())) out.record = steps::recordDigest(bytes.data(), bytes.size(), {driver_.image.base, driver_.image.size});
        return out;
    }

    std::vector<steps::ClickTarget> clickTargets() {
        std::vector<steps::ClickTarget> targets;
        const emu::Machine& m = *driver_.machine;
        uint32_t entry = 0;
        if (!m.readWord(driver_.gauge + layout::kGaugeMouseAreas, &entry)) return targets;
        for (size_t area = 0; entry != 0 && area < layout::kMouseAreaLimit; ++area, entry += layout::kMouseAreaBytes) {
            uint32_t kind = 0;
            int32_t box[4] = {};
            if (!m.readWord(entry + layout::kMouseKind, &kind) || !m.read(entry + layout::kMouseBox, box, sizeof box)) break;
            if (kind == layout::kMouseChildKind) targets.push_back({area, box[0] + box[2] / 2, box[1] + box[3] / 2});
            if (kind == layout::kMouseEndKind) break;
        }
        return targets;
    }

    steps::Step click(const steps::ClickTarget& target, const std::string& label) {
        driver_.calls.clear();
        emu::CallResult r = emu::runClick(driver_, target.area, target.x, target.y);
        steps::Step step = stepOf(driver_, label);
        if (!r.ok()) step.faults.push_back(emu::faultText(r.fault));
        step.counts.push_back({"result", r.returned ? static_cast<int32_t>(r.outcome.eax) : 0});
        driver_.calls.clear();
        return step;
    }

    steps::Step close(const std::string& label) {
        steps::Step step = stepOf(driver_, label);
        const emu::LibraryCallCounts& c = driver_.system->calls();
        step.counts = {{"LoadLibraryA", c.loadLibrary}, {"loaded", c.loadedSound}, {"GetModuleHandleA", c.getModuleHandle},
                       {"GetProcAddress", c.getProcAddress}, {"FreeLibrary", c.freeLibrary},
                       {"TerminateSounds", driver_.system->soundTerminateCalls()}};
        std::string fault;
        emu::closeModule(&driver_, &fault);
        if (!fault.empty()) step.faults.push_back(driver_.name + " entry point " + fault);
        step.counts.push_back({"sound references left", driver_.system->soundReferences()});
        return step;
    }

private:
    emu::Options options_;
    emu::Driver driver_;
    std::string name_;
};

int usage() {
    std::fprintf(stderr, "usage: emulated_framedump [--base ADDRESS] [--sound full|noterminate|absent] STATES MODULE.gau ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    emu::Options options;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--base") {
            char* end = nullptr;
            unsigned long base = std::strtoul(value.c_str(), &end, 0);
            if (*end != '\0' || base == 0 || base > 0xFFFF0000ul || base % 0x10000 != 0) return usage();
            options.base = static_cast<uint32_t>(base);
        } else if (option == "--sound") {
            if (value == "full") options.sound = emu::SoundOffer::Full;
            else if (value == "noterminate") options.sound = emu::SoundOffer::WithoutTerminate;
            else if (value == "absent") options.sound = emu::SoundOffer::Absent;
            else return usage();
        } else {
            return usage();
        }
    }
    if (argc - i < 2) return usage();
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<steps::State> states;
    std::string error;
    if (!in && text.empty()) error = std::string(argv[i]) + " cannot be read";
    if (!error.empty() || !steps::parseStates(text, &states, &error)) {
        std::fprintf(stderr, "emulated_framedump: %s\n", error.c_str());
        return 1;
    }
    for (++i; i < argc; ++i) {
        EmulatedHost host(options);
        steps::driveModule(host, argv[i], states, stdout);
    }
    return 0;
}
