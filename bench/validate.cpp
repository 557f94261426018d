// validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR] [--manifest FILE]
//
// Applies the interface rules (gaugeHost/rules) to each module, then to all
// of them together in one process; ends with "N passed, M failed" and exits
// non-zero when any rule failed. What the project declares of a gauge comes
// from the manifest beside the module (gauges.json) or the one given.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "fakehost.h"
#include "rules.h"
#include "soundstandin.h"

namespace {

constexpr size_t kFaultsShown = 6;

bool parseNumber(const char* text, uint64_t* value) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0') return false;
    *value = n;
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: gaugebench validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] "
                 "[--sound-dir DIR] [--manifest FILE]\n");
    return 2;
}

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
                    std::vector<ModuleUnderTest>* modules) {
    GaugeManifest given;
    std::string error;
    if (!manifestPath.empty() && !readManifest(manifestPath, &given, &error)) {
        std::fprintf(stderr, "validate: %s\n", error.c_str());
        return false;
    }
    for (const std::string& path : paths) {
        GaugeManifest beside;
        const GaugeManifest* manifest = &given;
        if (manifestPath.empty()) {
            bool found = manifestBeside(path, &beside, &error);
            if (!error.empty()) {
                std::fprintf(stderr, "validate: %s\n", error.c_str());
                return false;
            }
            manifest = found ? &beside : nullptr;
        }
        modules->push_back(moduleUnderTest(path, manifest));
    }
    return true;
}

}  // namespace

int runValidate(int argc, char** argv) {
    RuleOptions options;
    std::vector<std::string> paths;
    std::string dir = defaultSoundDir();
    std::string manifestPath;
    for (int i = 0; i < argc; ++i) {
        uint64_t n = 0;
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--rounds") == 0 && hasValue && parseNumber(argv[i + 1], &n)) {
            options.rounds = static_cast<uint32_t>(n);
            ++i;
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue && parseNumber(argv[i + 1], &n)) {
            options.seed = n;
            ++i;
        } else if (std::strcmp(argv[i], "--cycles") == 0 && hasValue && parseNumber(argv[i + 1], &n)) {
            options.cycles = static_cast<uint32_t>(n);
            ++i;
        } else if (std::strcmp(argv[i], "--sound-dir") == 0 && hasValue) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--manifest") == 0 && hasValue) {
            manifestPath = argv[++i];
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return usage();
    std::vector<ModuleUnderTest> modules;
    if (!declareModules(paths, manifestPath, &modules)) return 1;
    std::string error;
    if (!useSoundDir(dir, &error)) {
        std::fprintf(stderr, "validate: %s\n", error.c_str());
        return 2;
    }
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
