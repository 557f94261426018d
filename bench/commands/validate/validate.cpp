// validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR] [--manifest FILE]
//
// Applies the interface rules (gaugeHost/rules) to each module, then to all
// of them together in one process; ends with "N passed, M failed" and exits
// non-zero when any rule failed. What the project declares of a gauge comes
// from the manifest beside the module (gauges.json) or the one given.
#include <cstdio>

#include "commands/validate/validate.h"
#include "core/output.h"

#include "fakehost.h"
#include "rules.h"
#include "soundstandin.h"

namespace {

constexpr size_t kFaultsShown = 6;

struct Verdicts {
    int passed = 0;
    int failed = 0;
};

// Prints one rule's line, and its faults when it failed, and counts it.
void printVerdict(Verdicts& verdicts, const RuleResult& r) {
    if (r.rule == nullptr) {
        std::printf("  note  %s\n", r.title.c_str());
        return;
    }
    if (r.passed()) {
        ++verdicts.passed;
        std::printf("  pass  %s\n", r.title.c_str());
        return;
    }
    ++verdicts.failed;
    std::printf("  FAIL  %s [%s]\n", r.title.c_str(), r.rule->id);
    const auto& entries = r.faults.entries;
    for (size_t i = 0; i < entries.size() && i < kFaultsShown; ++i) {
        if (entries[i].count > 1) {
            std::printf("          %s [%zu times]\n", entries[i].text.c_str(), entries[i].count);
        } else {
            std::printf("          %s\n", entries[i].text.c_str());
        }
    }
    if (entries.size() > kFaultsShown) std::printf("          ... and %zu more\n", entries.size() - kFaultsShown);
    std::fflush(stdout);
}

// What the manifest declares of each module: the one given, else the one beside it.
bool declareModules(const std::vector<std::string>& paths, const std::string& manifestPath,
                    std::vector<ModuleUnderTest>* modules, std::string* error) {
    GaugeManifest given;
    if (!manifestPath.empty() && !readManifest(manifestPath, &given, error)) return false;
    for (const std::string& path : paths) {
        GaugeManifest beside;
        const GaugeManifest* manifest = &given;
        if (manifestPath.empty()) {
            bool found = manifestBeside(path, &beside, error);
            if (!error->empty()) return false;
            manifest = found ? &beside : nullptr;
        }
        modules->push_back(moduleUnderTest(path, manifest));
    }
    return true;
}

}  // namespace

int runValidate(const ValidateOptions& arguments) {
    RuleOptions options;
    if (arguments.rounds) options.rounds = *arguments.rounds;
    if (arguments.seed) options.seed = *arguments.seed;
    if (arguments.cycles) options.cycles = *arguments.cycles;
    const std::vector<std::string>& paths = arguments.modules;
    const std::string& manifestPath = arguments.manifest;
    std::string dir = arguments.soundDir.empty() ? defaultSoundDir() : arguments.soundDir;
    std::vector<ModuleUnderTest> modules;
    std::string error;
    if (!declareModules(paths, manifestPath, &modules, &error)) return cannotUse(error);
    if (!useSoundDir(dir, &error)) return wrongArguments(error);
    resetFakeHost("validate");
    offerSound(SoundOffer::Absent);
    std::printf("validate: %zu module(s), %u rounds, seed %llu, %u load cycles; sound stand-ins in %s\n",
                modules.size(), options.rounds, static_cast<unsigned long long>(options.seed),
                options.cycles, soundDir().c_str());

    Verdicts verdicts;
    RuleSink print = [&](const RuleResult& r) { printVerdict(verdicts, r); };
    for (ModuleUnderTest& m : modules) {
        std::printf("%s\n", m.name.c_str());
        checkModule(m, options, print);
    }
    std::vector<ModuleUnderTest> loadable;
    for (const ModuleUnderTest& m : distinctModules(modules)) {
        if (m.loads) loadable.push_back(m);
    }
    if (loadable.size() > 1) {
        std::printf("all %zu modules in one process\n", loadable.size());
        checkTogether(loadable, options, print);
    }
    std::printf("%d passed, %d failed\n", verdicts.passed, verdicts.failed);
    return verdicts.failed == 0 ? 0 : 1;
}
