// The one command-line parser. The parsing library reports through C++
// exceptions, so this translation unit is built with them and catches every
// one here; nothing leaves it but plain records and exit codes.
#include "core/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>

#include "bench_version.h"
#include "core/modulelist.h"
#include "core/numbers.h"
#include "core/output.h"

namespace {

constexpr uint64_t kMaxZoom = 16;
constexpr uint64_t kMinSheetWidth = 64;
constexpr uint64_t kMaxSheetWidth = 100000;
constexpr double kMaxFps = 60.0;
constexpr uint64_t kMaxRounds = 10'000'000;  // a stress run of hours, not a wrapped count
constexpr uint64_t kMaxCycles = 1'000'000;
constexpr uint64_t kMaxBenchFrames = 100'000;  // every frame's figures are kept for the median
constexpr uint64_t kMaxJobs = 256;

struct CommandInfo {
    Command command;
    const char* name;
    const char* summary;
    const char* usage;
};

const CommandInfo kCommands[] = {
    {Command::Render, "render", "Draws gauges the way the host draws them after a frame.",
     "render MODULE.gau --out FILE.png [--set TOKEN=VALUE ...] [--zoom N] [--verbose]\n"
     "  gaugebench render --panel OUT.png [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...\n"
     "  gaugebench render --frames SCRIPT --out-dir DIR [--fps N] [--set ...] [--zoom N] [--width PIXELS] "
     "MODULE.gau ...\n"
     "  gaugebench render --batch FILE [--set ...] [--zoom N] [--width PIXELS] [--jobs N]\n"
     "  gaugebench render --fonts\n"
     "  (every drawing form takes --reference, the plain renderer, and --frames and --batch --jobs N)"},
    {Command::Inspect, "inspect", "Prints what the host will see of a module.", "inspect MODULE.gau [--json] [--set TOKEN=VALUE ...]"},
    {Command::Validate, "validate", "Checks modules against what a host relies on, under stress.",
     "validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR] [--manifest FILE]"},
    {Command::Bench, "bench",
     "Measures each gauge's frame against a floor of empty calls, and the renderer, reference and fast.",
     "bench MODULE.gau ... [--script FILE] [--fps N] [--frames N] [--no-draw] [--width PIXELS] [--csv FILE] "
     "[--sound-dir DIR]"},
    {Command::ServeChild, "serve-child", "The workbench's own child process (started by tools/gaugebench serve).",
     "serve-child [MODULE.gau]"},
};

const CommandInfo& infoOf(Command command) {
    for (const CommandInfo& c : kCommands) {
        if (c.command == command) return c;
    }
    return kCommands[0];
}

void printUsage(const CommandInfo* only) {
    if (only != nullptr) {
        std::fprintf(stderr, "usage: gaugebench %s\n  gaugebench %s --help\n", only->usage, only->name);
        return;
    }
    std::fprintf(stderr, "usage: gaugebench COMMAND ...\n");
    for (const CommandInfo& c : kCommands) std::fprintf(stderr, "  gaugebench %s\n", c.usage);
    std::fprintf(stderr, "  gaugebench [COMMAND] --help\n  gaugebench --version\n");
}

// The library would only say that a command is required.
bool namesUnknownCommand(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    for (const CommandInfo& c : kCommands) {
        if (std::string(argv[1]) == c.name) return false;
    }
    return true;
}

// Counts and values go through the bench's checked parsers, which reject
// what would wrap, truncate or stop early; the library only collects them.
CLI::Option* addCount(CLI::App* app, const std::string& name, uint64_t min, uint64_t max,
                      std::function<void(uint64_t)> store, const std::string& help) {
    auto read = [=](const std::string& text) {
        std::string error;
        std::optional<uint64_t> value = parseCount(text, min, max, &error);
        if (!value) throw CLI::ValidationError(name, error);
        store(*value);
    };
    return app->add_option_function<std::string>(name, read, help)->type_name("N");
}

CLI::Option* addSettings(CLI::App* app, std::map<uint32_t, double>* values) {
    auto read = [=](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            std::string error;
            std::optional<Setting> s = parseSetting(text, &error);
            if (!s) throw CLI::ValidationError("--set", error);
            (*values)[s->token] = s->value;
        }
    };
    return app
        ->add_option_function<std::vector<std::string>>(
            "--set", read, "Host variable TOKEN (decimal or 0x hex) holds VALUE (nan and inf allowed); repeatable")
        ->type_name("TOKEN=VALUE")
        ->allow_extra_args(false);
}

CLI::Option* addFps(CLI::App* app, double* fps, const std::string& help) {
    auto read = [fps](const std::string& text) {
        std::string error;
        std::optional<double> v = parseValue(text, false, &error);
        if (!v || !(*v > 0.0) || *v > kMaxFps) {
            throw CLI::ValidationError("--fps", "expected a number above 0, at most 60, got '" + text + "'");
        }
        *fps = *v;
    };
    return app->add_option_function<std::string>("--fps", read, help)->type_name("N");
}

CLI::App* addCommand(CLI::App& app, Command command) {
    const CommandInfo& info = infoOf(command);
    return app.add_subcommand(info.name, info.summary);
}

void addRender(CLI::App& app, RenderOptions* o) {
    CLI::App* sub = addCommand(app, Command::Render);
    sub->add_option("MODULE", o->modules, "Gauge modules to draw")->type_name("MODULE.gau");
    CLI::Option* out = sub->add_option("--out", o->out, "Draw one gauge into this PNG file")->type_name("FILE.png");
    CLI::Option* panel = sub->add_option("--panel", o->panel, "Draw all the modules side by side into this PNG file")
                             ->type_name("OUT.png");
    CLI::Option* frames =
        sub->add_option("--frames", o->frames, "Draw a flight script frame by frame")->type_name("SCRIPT");
    CLI::Option* outDir = sub->add_option("--out-dir", o->outDir, "Folder for the frames")->type_name("DIR");
    CLI::Option* fonts = sub->add_flag("--fonts", o->fonts, "List the font families and the faces used");
    frames->needs(outDir);
    outDir->needs(frames);
    out->excludes(panel)->excludes(frames)->excludes(fonts);
    panel->excludes(frames)->excludes(fonts);
    frames->excludes(fonts);
    addSettings(sub, &o->values);
    addCount(sub, "--zoom", 1, kMaxZoom, [o](uint64_t v) { o->zoom = static_cast<uint32_t>(v); },
             "Enlarge each pixel to N x N (1 to 16)");
    addCount(sub, "--width", kMinSheetWidth, kMaxSheetWidth, [o](uint64_t v) { o->width = static_cast<uint32_t>(v); },
             "Widest row of a panel sheet, in pixels (default 1300)")
        ->type_name("PIXELS");
    addFps(sub, &o->fps, "Frames per second of script time (default 1, at most 60)");
    sub->add_flag("--verbose", o->verbose, "Print every element's callback results");
    CLI::Option* batch =
        sub->add_option("--batch", o->batch, "Draw every picture a list names, in one process")->type_name("FILE");
    batch->excludes(out)->excludes(panel)->excludes(frames)->excludes(fonts);
    sub->add_flag("--reference", o->reference, "Draw with the plain renderer (the same pixels, slower)");
    addCount(sub, "--jobs", 1, kMaxJobs, [o](uint64_t v) { o->jobs = static_cast<uint32_t>(v); },
             "Threads writing PNG files for --frames and --batch (default: one per processor)");
}

// What the options allow together but a drawing does not.
void checkRender(const RenderOptions& o) {
    if (o.fonts) return;
    if (!o.batch.empty()) {
        if (!o.modules.empty()) throw CLI::ValidationError("--batch", "names its modules in the list, not here");
        return;
    }
    if (o.out.empty() && o.panel.empty() && o.frames.empty()) {
        throw CLI::ValidationError("one of --out, --panel, --frames, --batch or --fonts is needed");
    }
    if (o.modules.empty()) throw CLI::ValidationError("no module given");
    if (!o.out.empty() && o.modules.size() != 1) throw CLI::ValidationError("--out", "draws exactly one module");
}

void addInspect(CLI::App& app, InspectOptions* o) {
    CLI::App* sub = addCommand(app, Command::Inspect);
    sub->add_option("MODULE", o->module, "The gauge module")->type_name("MODULE.gau")->required();
    sub->add_flag("--json", o->json, "Print the model as JSON instead of text");
    addSettings(sub, &o->values)->description(
        "Host variable TOKEN holds VALUE in the one frame observed (its events are reported); repeatable");
}

void addValidate(CLI::App& app, ValidateArguments* o) {
    CLI::App* sub = addCommand(app, Command::Validate);
    sub->add_option("MODULE", o->modules, "Gauge modules to check")->type_name("MODULE.gau")->required();
    addCount(sub, "--rounds", 1, kMaxRounds, [o](uint64_t v) { o->rounds = static_cast<uint32_t>(v); },
             "Stress rounds per module (default 200)");
    addCount(sub, "--seed", 0, UINT64_MAX, [o](uint64_t v) { o->seed = v; },
             "Seed of every randomised check (default 1); the same seed gives the same run");
    addCount(sub, "--cycles", 1, kMaxCycles, [o](uint64_t v) { o->cycles = static_cast<uint32_t>(v); },
             "Load and unload cycles per module (default 100)");
    sub->add_option("--sound-dir", o->soundDir, "Folder for the stand-in sound libraries")->type_name("DIR");
    sub->add_option("--manifest", o->manifest,
                    "Gauge manifest declaring the modules' facts (default: gauges.json beside each module)")
        ->type_name("FILE");
}

void addBench(CLI::App& app, BenchOptions* o) {
    CLI::App* sub = addCommand(app, Command::Bench);
    sub->add_option("MODULE", o->modules, "Gauge modules to measure")->type_name("MODULE.gau")->required();
    sub->add_option("--csv", o->csv, "Also write the figures to this CSV file")->type_name("FILE");
    addCount(sub, "--frames", 1, kMaxBenchFrames, [o](uint64_t v) { o->frames = static_cast<uint32_t>(v); },
             "Hot loop frames per module, and the most frames of the flight (default 1000)");
    sub->add_option("--sound-dir", o->soundDir, "Folder for the stand-in sound libraries")->type_name("DIR");
    sub->add_option("--script", o->script, "The flight script the host's frames follow (default: the shipped flight)")
        ->type_name("FILE");
    addFps(sub, &o->fps, "Frames per second of flight time (default 1, at most 60)");
    sub->add_flag("--no-draw", o->noDraw, "Skip the renderer's figures");
    addCount(sub, "--width", kMinSheetWidth, kMaxSheetWidth, [o](uint64_t v) { o->width = static_cast<uint32_t>(v); },
             "Widest row of the panel sheet, in pixels (default 1300)")
        ->type_name("PIXELS");
}

void addServeChild(CLI::App& app, ServeChildOptions* o) {
    CLI::App* sub = addCommand(app, Command::ServeChild);
    sub->add_option("MODULE", o->module, "The module to serve; none for a child that reads flight scripts")
        ->type_name("MODULE.gau");
}

// The command named on the line, if the parser got as far as one.
const CommandInfo* chosen(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands()) {
        for (const CommandInfo& c : kCommands) {
            if (sub->get_name() == c.name) return &c;
        }
    }
    return nullptr;
}

// @FILE and folder arguments of the commands that take many modules.
std::optional<int> expandModules(CommandLine& line) {
    std::vector<std::string>* modules = line.command == Command::Render     ? &line.render.modules
                                        : line.command == Command::Validate ? &line.validate.modules
                                        : line.command == Command::Bench    ? &line.bench.modules
                                                                            : nullptr;
    std::string error;
    if (modules == nullptr || expandModuleArguments(modules, &error)) return std::nullopt;
    return cannotUse(error);
}

int reportWrong(const CommandInfo* command, const std::string& message) {
    std::fprintf(stderr, "gaugebench%s%s: %s\n", command ? " " : "", command ? command->name : "", message.c_str());
    printUsage(command);
    return kExitWrongArguments;
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, CommandLine* line) {
    CLI::App app("The gauge bench: renders, inspects, validates and measures gauge modules.", "gaugebench");
    app.set_version_flag("--version", std::string("gaugebench ") + kBenchVersion, "Print the version and exit");
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/work/x.gau" is a path, not an option
    addRender(app, &line->render);
    addInspect(app, &line->inspect);
    addValidate(app, &line->validate);
    addBench(app, &line->bench);
    addServeChild(app, &line->serveChild);
    if (namesUnknownCommand(argc, argv)) return reportWrong(nullptr, std::string("unknown command '") + argv[1] + "'");
    try {
        app.parse(argc, argv);
        const CommandInfo* command = chosen(app);
        line->command = command->command;
        if (std::optional<int> exitCode = expandModules(*line)) return exitCode;
        if (line->command == Command::Render) checkRender(line->render);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitDone;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return kExitDone;
    } catch (const CLI::Error& e) {
        return reportWrong(chosen(app), e.what());
    } catch (const std::exception& e) {  // from the standard library inside the parser
        return reportWrong(chosen(app), e.what());
    }
    return std::nullopt;
}

int wrongArguments(Command command, const std::string& message) { return reportWrong(&infoOf(command), message); }
