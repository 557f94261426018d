// validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR]
//
// Checks each module against what a host relies on and under stress, then
// all of them together in one process; ends with "N passed, M failed" and
// exits non-zero when any check failed.
#include <cstdio>

#include "commands/commands.h"
#include "core/output.h"
#include "fakehost.h"
#include "soundstandin.h"
#include "validate_checks.h"
#include "validate_drive.h"

int runValidate(const ValidateArguments& arguments) {
    ValidateOptions options;
    if (arguments.rounds) options.rounds = *arguments.rounds;
    if (arguments.seed) options.seed = *arguments.seed;
    if (arguments.cycles) options.cycles = *arguments.cycles;
    std::vector<ModuleUnderTest> modules;
    for (const std::string& path : arguments.modules) modules.push_back({absoluteModulePath(path), fileStem(path)});
    std::string error;
    if (!useSoundDir(arguments.soundDir.empty() ? defaultSoundDir() : arguments.soundDir, &error)) {
        return wrongArguments(Command::Validate, error);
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
