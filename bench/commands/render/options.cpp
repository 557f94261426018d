/*
 * Declares the command line of the render command and stores what it says in a RenderOptions.
 * declare ties each option to a field and states which options need or exclude one another;
 * checkRender covers what those pairwise rules cannot say, such as how many modules a form takes.
 * runRender later picks the form to run from the same fields.
 */
#include "commands/render/render.h"

namespace {

// The help text of --zoom spells out the same limit, so the two change together.
constexpr uint64_t kMaxZoom = 16;

// What the options allow together but a drawing does not.
std::string checkRender(const RenderOptions& o) {
    // Comes first because listFonts looks at no module: --fonts passes with or without any.
    if (o.fonts) return "";
    if (!o.batch.empty()) return o.modules.empty() ? "" : "--batch: names its modules in the list, not here";
    if (o.out.empty() && o.panel.empty() && o.frames.empty()) {
        return "one of --out, --panel, --frames, --batch or --fonts is needed";
    }
    if (o.modules.empty()) return "no module given";
    // renderOne draws only the first module, so a second one would be dropped without a word.
    if (!o.out.empty() && o.modules.size() != 1) return "--out: draws exactly one module";
    return "";
}

void declare(OptionSet& set, RenderOptions& o) {
    // Not required here, since --batch and --fonts run without modules; checkRender demands them
    // for the other forms.
    set.modules(&o.modules, "Gauge modules to draw", false);
    Option out = set.text("--out", &o.out, "Draw one gauge into this PNG file", "FILE.png");
    Option panel = set.text("--panel", &o.panel, "Draw all the modules side by side into this PNG file", "OUT.png");
    Option places = set.text("--places", &o.places, "With --panel: write where each gauge lies on the sheet (JSON)",
                             "FILE.json");
    places.needs(panel);
    Option frames = set.text("--frames", &o.frames, "Draw a flight script frame by frame", "SCRIPT");
    Option outDir = set.text("--out-dir", &o.outDir, "Folder for the frames", "DIR");
    Option fonts = set.flag("--fonts", &o.fonts, "List the font families and the faces used");
    // Each needs the other, so checkRender can look at --frames alone and still know there is a
    // folder.
    frames.needs(outDir);
    outDir.needs(frames);
    // Each pair of the five forms is named once, here and at --batch; --places and --out-dir are
    // covered through the option they need.
    out.excludes(panel).excludes(frames).excludes(fonts);
    panel.excludes(frames).excludes(fonts);
    frames.excludes(fonts);
    set.settings(&o.values, "Host variable TOKEN (decimal or 0x hex) holds VALUE (nan and inf allowed); repeatable");
    set.count("--zoom", 1, kMaxZoom, [&o](uint64_t v) { o.zoom = static_cast<uint32_t>(v); },
              "Enlarge each pixel to N x N (1 to 16)");
    set.count("--width", kMinSheetWidth, kMaxSheetWidth, [&o](uint64_t v) { o.width = static_cast<uint32_t>(v); },
              "Widest row of a panel sheet, in pixels (default 1300)", "PIXELS");
    set.fps(&o.fps, "Frames per second of script time (default 1, at most 60)");
    set.flag("--verbose", &o.verbose, "Print every element's callback results");
    Option batch = set.text("--batch", &o.batch, "Draw every picture a list names, each in a process of its own", "FILE");
    batch.excludes(out).excludes(panel).excludes(frames).excludes(fonts);
    set.flag("--reference", &o.reference, "Draw with the plain renderer (the same pixels, slower)");
    // Starting at 1 leaves 0 to mean that no count was given, which renderFrames turns into the
    // processor count.
    set.count("--jobs", 1, kMaxJobs, [&o](uint64_t v) { o.jobs = static_cast<uint32_t>(v); },
              "Threads writing PNG files for --frames, pictures drawn at once for --batch (default: one per processor)");
    set.check([&o] { return checkRender(o); });
}

}  // namespace

const CommandOptions<RenderOptions> kRenderOptions = {
    .name = "render",
    .summary = "Draws gauges the way the host draws them after a frame.",
    .usage = "render MODULE.gau --out FILE.png [--set TOKEN=VALUE ...] [--zoom N] [--verbose]\n"
             "  gaugebench render --panel OUT.png [--places FILE.json] [--set ...] [--zoom N] [--width PIXELS] "
             "MODULE.gau ...\n"
             "  gaugebench render --frames SCRIPT --out-dir DIR [--fps N] [--set ...] [--zoom N] [--width PIXELS] "
             "MODULE.gau ...\n"
             "  gaugebench render --batch FILE [--set ...] [--zoom N] [--width PIXELS] [--jobs N]\n"
             "  gaugebench render --fonts\n"
             "  (every drawing form takes --reference, the plain renderer, and --frames and --batch --jobs N)",
    .declare = declare,
};
