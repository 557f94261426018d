/*
 * Ties each command-line option of bench to a field of one BenchOptions, by address or through a
 * lambda that narrows a number first. The constant at the end carries the declaring function along
 * with the help texts, so the caller chooses which object gets filled.
 */
#include "commands/bench/bench.h"

namespace {

constexpr uint64_t kMaxBenchFrames = 100'000;  // every frame's figures are kept for the median

// The set is handed pointers and references into `o`, so `o` must outlive its use.
void declare(OptionSet& set, BenchOptions& o) {
    set.modules(&o.modules, "Gauge modules to measure", true);
    set.text("--csv", &o.csv, "Also write the figures to this CSV file", "FILE");
    // The upper bound of 100,000 fits in 32 bits, so the cast loses nothing.
    set.count("--frames", 1, kMaxBenchFrames, [&o](uint64_t v) { o.frames = static_cast<uint32_t>(v); },
              "Hot loop frames per module, and the most frames of the flight (default 1000)");
    set.text("--sound-dir", &o.soundDir, "Folder for the stand-in sound libraries", "DIR");
    set.text("--script", &o.script, "The flight script the host's frames follow (default: the shipped flight)", "FILE");
    set.fps(&o.fps, "Frames per second of flight time (default 1, at most 60)");
    set.flag("--no-draw", &o.noDraw, "Skip the renderer's figures");
    set.count("--width", kMinSheetWidth, kMaxSheetWidth, [&o](uint64_t v) { o.width = static_cast<uint32_t>(v); },
              "Widest row of the panel sheet, in pixels (default 1300)", "PIXELS");
    set.internal("--part", &o.part);
    // Leaving out --part passes, as do "alone" and "together"; "both" would get the message.
    set.check([&o] { return o.part.empty() || o.part == "alone" || o.part == "together" ? "" : "--part: alone or together"; });
}

}  // namespace

const CommandOptions<BenchOptions> kBenchOptions = {
    .name = "bench",
    .summary = "Measures each gauge's frame against a floor of empty calls, and the renderer, reference and fast.",
    .usage = "bench MODULE.gau ... [--script FILE] [--fps N] [--frames N] [--no-draw] [--width PIXELS] [--csv FILE] "
             "[--sound-dir DIR]",
    .declare = declare,
};
