// validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR]
//
// Checks each module against what a host relies on and under stress, then
// all of them together in one process; ends with "N passed, M failed" and
// exits non-zero when any check failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/commands.h"
#include "fakehost.h"
#include "validate_checks.h"
#include "soundstandin.h"

namespace {

constexpr size_t kFaultsShown = 6;

const std::vector<CallbackException> kExceptions = {
    {.module = "landcue", .kind = kString, .marksFlags = false, .sendsEvents = true, .writesLevelToken = 115},
};

std::string stemOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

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
                 "[--sound-dir DIR]\n");
    return 2;
}

}  // namespace

void Faults::add(const std::string& key, const std::string& detail) {
    auto found = byKey.find(key);
    if (found != byKey.end()) {
        ++entries[found->second].count;
        return;
    }
    byKey[key] = entries.size();
    entries.push_back({detail.empty() ? key : key + " (" + detail + ")", 1});
}

void verdict(Verdicts& verdicts, const std::string& check, const Faults& faults) {
    if (faults.empty()) {
        ++verdicts.passed;
        std::printf("  pass  %s\n", check.c_str());
        return;
    }
    ++verdicts.failed;
    std::printf("  FAIL  %s\n", check.c_str());
    for (size_t i = 0; i < faults.entries.size() && i < kFaultsShown; ++i) {
        const Faults::Entry& e = faults.entries[i];
        if (e.count > 1) {
            std::printf("          %s [%zu times]\n", e.text.c_str(), e.count);
        } else {
            std::printf("          %s\n", e.text.c_str());
        }
    }
    if (faults.entries.size() > kFaultsShown) {
        std::printf("          ... and %zu more\n", faults.entries.size() - kFaultsShown);
    }
    std::fflush(stdout);
}

const CallbackException* exceptionFor(const std::string& module, const ElementHeader* element) {
    for (const CallbackException& e : kExceptions) {
        if (module == e.module && element->kind == e.kind) return &e;
    }
    return nullptr;
}

const std::vector<CallbackException>& callbackExceptions() { return kExceptions; }

bool openForCheck(const ModuleUnderTest& m, Driven* driven, Faults& faults) {
    std::string error;
    if (openDriven(m.path, driven, &error)) return true;
    faults.add(error);
    return false;
}

void closeAfterCheck(Driven* driven) {
    closeDriven(driven);
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
    resetSoundTerminateCalls();
}

TokenValues frameValues(const std::vector<uint32_t>& tokens, uint64_t seed, const std::string& module,
                        uint32_t frame) {
    Rng rng = seededRng(seed, module + "#" + std::to_string(frame));
    TokenValues values;
    for (uint32_t token : tokens) {
        if (token != 0 && !values.count(token)) values[token] = awkwardValue(rng);
    }
    return values;
}

int runValidate(int argc, char** argv) {
    ValidateOptions options;
    std::vector<ModuleUnderTest> modules;
    std::string dir = defaultSoundDir();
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
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            modules.push_back({absoluteModulePath(argv[i]), stemOf(argv[i])});
        }
    }
    if (modules.empty()) return usage();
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
    for (ModuleUnderTest& m : modules) {
        std::printf("%s\n", m.name.c_str());
        checkStatic(m, verdicts);
        if (!m.loads) continue;
        checkCalls(m, options, verdicts);
        checkSound(m, verdicts);
        checkCycles(m, options, verdicts);
    }
    std::vector<ModuleUnderTest> loadable;
    for (const ModuleUnderTest& m : modules) {
        if (m.loads) loadable.push_back(m);
    }
    if (loadable.size() > 1) {
        std::printf("all %zu modules in one process\n", loadable.size());
        checkTogether(loadable, options, verdicts);
    }
    std::printf("%d passed, %d failed\n", verdicts.passed, verdicts.failed);
    return verdicts.failed == 0 ? 0 : 1;
}
