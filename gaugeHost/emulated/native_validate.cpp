// native_validate MODULE.gau ... [--seed N] [--rounds N] [--cycles N]
//
// The interface rules (gaugeHost/rules) over modules on the emulated host,
// through the same driver interface (driver.h) the Windows bench uses, and
// printed as `gaugebench validate` prints them: each module alone in a
// process of its own, then all that load together in one more. For the
// agreement of the two hosts' verdicts until the native bench runs them.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakehost.h"
#include "rules.h"
#include "soundstandin.h"

namespace {

constexpr size_t kFaultsShown = 6;

struct Verdicts {
    int passed = 0;
    int failed = 0;
};

void printVerdict(Verdicts& verdicts, const RuleResult& r) {
    if (r.rule == nullptr) {
        std::printf("  note  %s\n", r.title.c_str());
    } else if (r.passed()) {
        ++verdicts.passed;
        std::printf("  pass  %s\n", r.title.c_str());
    } else {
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
    }
    std::fflush(stdout);
}

// Runs `part` in a child process, as the bench isolates each part; its
// verdict count comes back as its exit status (failed ones, up to 255).
template <class Part>
bool inChild(Part part, int* failed) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        resetFakeHost("validate");
        offerSound(SoundOffer::Absent);
        Verdicts v;
        part(v);
        std::fflush(stdout);
        _exit(v.failed > 255 ? 255 : v.failed);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    if (!WIFEXITED(status)) {
        std::printf("  FAIL  the part ended without its report (status %d) [module.runs-to-the-end]\n", status);
        *failed += 1;
        return false;
    }
    *failed += WEXITSTATUS(status);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    RuleOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--seed" || a == "--rounds" || a == "--cycles") && i + 1 < argc) {
            uint64_t n = std::strtoull(argv[++i], nullptr, 10);
            if (a == "--seed") options.seed = n;
            if (a == "--rounds") options.rounds = static_cast<uint32_t>(n);
            if (a == "--cycles") options.cycles = static_cast<uint32_t>(n);
        } else {
            paths.push_back(a);
        }
    }
    std::vector<ModuleUnderTest> modules;
    for (const std::string& path : paths) {
        GaugeManifest beside;
        std::string error;
        bool found = manifestBeside(path, &beside, &error);
        if (!error.empty()) return std::fprintf(stderr, "native_validate: %s\n", error.c_str()), 2;
        modules.push_back(moduleUnderTest(path, found ? &beside : nullptr));
    }
    int failed = 0;
    std::vector<ModuleUnderTest> survivors;
    for (ModuleUnderTest& m : modules) {
        std::printf("%s\n", m.name.c_str());
        ModuleUnderTest copy = m;
        if (inChild([&](Verdicts& v) { checkModule(copy, options, [&](const RuleResult& r) { printVerdict(v, r); }); }, &failed)) {
            survivors.push_back(m);
        }
    }
    if (distinctModules(survivors).size() > 1) {
        inChild([&](Verdicts& v) {
            std::vector<ModuleUnderTest> loadable;
            for (ModuleUnderTest& m : survivors) checkStatic(m, [](const RuleResult&) {});
            for (const ModuleUnderTest& m : distinctModules(survivors)) {
                if (m.loads) loadable.push_back(m);
            }
            if (loadable.size() < 2) return;
            std::printf("all %zu modules in one process\n", loadable.size());
            checkTogether(loadable, options, [&](const RuleResult& r) { printVerdict(v, r); });
        }, &failed);
    }
    std::printf("%d failed\n", failed);
    return failed == 0 ? 0 : 1;
}
