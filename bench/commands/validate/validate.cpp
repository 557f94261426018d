// validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR] [--manifest FILE]
//
// Applies the interface rules (gaugeHost/rules) to each module, then to all
// of them together in one process; ends with "N passed, M failed" and exits
// non-zero when any rule failed. What the project declares of a gauge comes
// from the manifest beside the module (gauges.json) or the one given.
//
// Each module is checked in a child of its own (core/isolation.h), up to
// one child per processor at once, the reports in the order the modules
// were given; then those that ran to their end are checked together in one
// more. A child that does not run to its end fails its module's (or the
// together part's) rule module.runs-to-the-end, and the others go on.
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "commands/validate/validate.h"
#include "core/isolation.h"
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
        std::fflush(stdout);
        return;
    }
    if (r.passed()) {
        ++verdicts.passed;
        std::printf("  pass  %s\n", r.title.c_str());
        std::fflush(stdout);  // a child that dies later must not take its verdicts with it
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

RuleOptions ruleOptions(const ValidateOptions& o) {
    RuleOptions options;
    if (o.rounds) options.rounds = *o.rounds;
    if (o.seed) options.seed = *o.seed;
    if (o.cycles) options.cycles = *o.cycles;
    return options;
}

// The child's part: its one module alone, or every module together; its
// last line is the count of its verdicts.
int runPart(const ValidateOptions& o, std::vector<ModuleUnderTest>& modules) {
    RuleOptions options = ruleOptions(o);
    Verdicts verdicts;
    RuleSink print = [&](const RuleResult& r) { printVerdict(verdicts, r); };
    if (o.part == "alone") {
        for (ModuleUnderTest& m : modules) {
            std::printf("%s\n", m.name.c_str());
            std::fflush(stdout);
            checkModule(m, options, print);
        }
    } else {
        std::vector<ModuleUnderTest> loadable;
        for (ModuleUnderTest& m : modules) checkStatic(m, [](const RuleResult&) {});
        for (const ModuleUnderTest& m : distinctModules(modules)) {
            if (m.loads) loadable.push_back(m);
        }
        if (loadable.size() > 1) {
            std::printf("all %zu modules in one process\n", loadable.size());
            std::fflush(stdout);
            checkTogether(loadable, options, print);
        }
    }
    std::printf("%d passed, %d failed\n", verdicts.passed, verdicts.failed);
    return verdicts.failed == 0 ? 0 : 1;
}

std::vector<std::string> partArguments(const ValidateOptions& o, const std::vector<std::string>& modules,
                                       const char* part) {
    std::vector<std::string> a = {"validate", "--part", part};
    if (o.rounds) a.insert(a.end(), {"--rounds", std::to_string(*o.rounds)});
    if (o.seed) a.insert(a.end(), {"--seed", std::to_string(*o.seed)});
    if (o.cycles) a.insert(a.end(), {"--cycles", std::to_string(*o.cycles)});
    if (!o.soundDir.empty()) a.insert(a.end(), {"--sound-dir", o.soundDir});
    if (!o.manifest.empty()) a.insert(a.end(), {"--manifest", o.manifest});
    a.push_back("--");
    a.insert(a.end(), modules.begin(), modules.end());
    return a;
}

// A child's report as it printed it, less its count, which joins the others.
void printPart(const ChildOutcome& child, const std::string& heading, Verdicts& verdicts) {
    static const std::regex count("(^|\n)([0-9]+) passed, ([0-9]+) failed\n$");
    std::string out = child.out;
    std::smatch found;
    if (child.answered && std::regex_search(out, found, count)) {
        verdicts.passed += std::atoi(found[2].str().c_str());
        verdicts.failed += std::atoi(found[3].str().c_str());
        out.erase(static_cast<size_t>(found.position(0)) + found[1].length());
    }
    if (out.empty() && !heading.empty()) out = heading + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    Faults faults;
    if (!child.answered) faults.add(child.failure);
    const Rule* rule = ruleNamed("module.runs-to-the-end");
    if (!heading.empty()) printVerdict(verdicts, {rule, rule->message, faults});
    std::fflush(stdout);
    std::fwrite(child.err.data(), 1, child.err.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

int runValidate(const ValidateOptions& arguments) {
    RuleOptions options = ruleOptions(arguments);
    const std::vector<std::string>& paths = arguments.modules;
    std::string dir = arguments.soundDir.empty() ? defaultSoundDir() : arguments.soundDir;
    std::vector<ModuleUnderTest> modules;
    std::string error;
    if (!declareModules(paths, arguments.manifest, &modules, &error)) return cannotUse(error);
    if (!useSoundDir(dir, &error)) return wrongArguments(error);
    resetFakeHost("validate");
    offerSound(SoundOffer::Absent);
    if (insideChild()) return runPart(arguments, modules);
    std::printf("validate: %zu module(s), %u rounds, seed %llu, %u load cycles; sound stand-ins in %s\n",
                modules.size(), options.rounds, static_cast<unsigned long long>(options.seed),
                options.cycles, soundDir().c_str());
    std::fflush(stdout);

    std::vector<ChildJob> jobs;
    for (const ModuleUnderTest& m : modules) jobs.push_back({partArguments(arguments, {m.path}, "alone"), m.name});
    std::vector<ChildOutcome> alone = runInChildren(jobs, 0);
    Verdicts verdicts;
    std::vector<ModuleUnderTest> survivors;
    for (size_t i = 0; i < modules.size(); ++i) {
        printPart(alone[i], modules[i].name, verdicts);
        if (alone[i].answered) survivors.push_back(modules[i]);
    }
    // Together, the modules whose checks ran to their end alone; the child
    // keeps those that load. Its failure line names the module it was in.
    if (distinctModules(survivors).size() > 1) {
        std::vector<std::string> survivorPaths;
        for (const ModuleUnderTest& m : survivors) survivorPaths.push_back(m.path);
        ChildOutcome together = runInChildren({{partArguments(arguments, survivorPaths, "together"), ""}}, 1).front();
        printPart(together, together.answered ? "" : "all modules in one process", verdicts);
    }
    std::printf("%d passed, %d failed\n", verdicts.passed, verdicts.failed);
    return verdicts.failed == 0 ? 0 : 1;
}
