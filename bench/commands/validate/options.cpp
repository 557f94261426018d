/*
 * Declares the command line of `validate`: each option is bound to a field of ValidateOptions,
 * with its range and help text, and a final check covers what a range cannot. Rounds, seed and
 * cycles left out stay unset, and the rules' own defaults then apply.
 */
#include "commands/validate/validate.h"

namespace {

constexpr uint64_t kMaxRounds = 10'000'000;  // a stress run of hours, not a wrapped count
constexpr uint64_t kMaxCycles = 1'000'000;

void declare(OptionSet& set, ValidateOptions& o) {
    set.modules(&o.modules, "Gauge modules to check", true);
    // The limit fits 32 bits, so the cast loses nothing.
    set.count("--rounds", 1, kMaxRounds, [&o](uint64_t v) { o.rounds = static_cast<uint32_t>(v); },
              "Stress rounds per module (default 200)");
    set.count("--seed", 0, UINT64_MAX, [&o](uint64_t v) { o.seed = v; },
              "Seed of every randomised check (default 1); the same seed gives the same run");
    set.count("--cycles", 1, kMaxCycles, [&o](uint64_t v) { o.cycles = static_cast<uint32_t>(v); },
              "Load and unload cycles per module (default 100)");
    set.text("--sound-dir", &o.soundDir, "Folder for the stand-in sound libraries", "DIR");
    set.text("--manifest", &o.manifest, "Gauge manifest declaring the modules' facts (default: gauges.json beside each module)",
             "FILE");
    // Passed by validate to its own child processes, hence missing from the usage line.
    set.internal("--part", &o.part);
    // An empty part is the ordinary run that starts the children; an empty message means accepted.
    set.check([&o] {
        bool known = o.part.empty() || o.part == "alone" || o.part == "together";
        return known ? "" : "--part: alone or together";
    });
}

}  // namespace

const CommandOptions<ValidateOptions> kValidateOptions = {
    .name = "validate",
    .summary = "Checks modules against what a host relies on, under stress.",
    .usage = "validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR] [--manifest FILE]",
    .declare = declare,
};
