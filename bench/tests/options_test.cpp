// The one command-line parser: what each command accepts, and that wrong
// arguments end with exit code 2 instead of a wrapped or misread value.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "commands/bench/bench.h"
#include "commands/inspect/inspect.h"
#include "commands/render/render.h"
#include "commands/serve/serve.h"
#include "commands/validate/validate.h"
#include "core/options.h"

namespace {

// What a line parsed into: the command that would run, with its options.
struct CommandLine {
    // Empty until a runner made from keep has stored its command's name.
    std::string command;
    RenderOptions render;
    InspectOptions inspect;
    ValidateOptions validate;
    BenchOptions bench;
};

// Runners receive their options and nothing else, so the place to store them goes through this
// pointer. parse sets it just before each run and does not clear it, so a runner must not be
// called outside parse.
CommandLine* parsedInto = nullptr;

// The bench's table with runners that keep the options instead of running.
template <class Options, Options CommandLine::*field, const CommandOptions<Options>* info>
int keep(const Options& options) {
    // info is a template argument, so each command gets a plain function of its own that knows its
    // name and the member its options belong in.
    parsedInto->command = info->name;
    parsedInto->*field = options;
    return 0;
}

// CommandLine has no field for these options, so a parsed serve line leaves it at its defaults.
int keepServe(const ServeChildOptions&) { return 0; }

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        command(kRenderOptions, keep<RenderOptions, &CommandLine::render, &kRenderOptions>),
        command(kInspectOptions, keep<InspectOptions, &CommandLine::inspect, &kInspectOptions>),
        command(kValidateOptions, keep<ValidateOptions, &CommandLine::validate, &kValidateOptions>),
        command(kBenchOptions, keep<BenchOptions, &CommandLine::bench, &kBenchOptions>),
        command(kServeChildOptions, keepServe),
    };
    return table;
}

// Splits the line at white space, so no word can hold a blank. Returns the exit code when parsing
// ends the program, leaving out untouched, or nullopt once a command has run. out is reset before
// that run, so nothing from an earlier line carries over.
std::optional<int> parse(const std::string& line, CommandLine* out) {
    std::vector<std::string> words = {"gaugebench"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    // Taken after words is complete: a push_back that reallocates moves the strings, and pointers
    // to short ones would dangle.
    for (std::string& w : words) argv.push_back(w.data());
    Runner run;
    std::optional<int> exitCode = parseCommandLine(static_cast<int>(argv.size()), argv.data(), commands(), &run);
    if (exitCode) return exitCode;
    *out = CommandLine{};
    // Must come before run(), whose runner writes through this pointer.
    parsedInto = out;
    run();
    return std::nullopt;
}

TEST(CommandLine, WrongArgumentsExitWithTwo) {
    // The rows go wrong in different ways: 4294967296 would wrap to 0 in 32 bits and the --seed
    // value to 0 in 64, while others lack a module or an output, or mix two kinds of output.
    const char* lines[] = {
        "",
        "frob",
        "inspect",
        "inspect a.gau b.gau",
        "inspect a.gau --frob",
        "validate --rounds -1 a.gau",
        "validate a.gau --rounds 4294967296",
        "validate a.gau --cycles -1",
        "validate a.gau --seed 18446744073709551616",
        "validate",
        "bench a.gau --frames -1",
        "bench a.gau --frames 1e3",
        "bench a.gau --frames 0",
        "bench a.gau --fps 0",
        "bench a.gau --width 10",
        "bench a.gau --no-draw=maybe",
        "render a.gau --out x.png --set 99999999999=1",
        "render a.gau --out x.png --set 61",
        "render a.gau --out x.png --zoom 17",
        "render a.gau b.gau --out x.png",
        "render a.gau",
        "render --frames s.txt a.gau",
        "render --frames s.txt --out-dir d a.gau --fps nan",
        "render --frames s.txt --out-dir d a.gau --fps 61",
        "render --panel p.png --out x.png a.gau",
    };
    for (const char* line : lines) {
        CommandLine parsed;
        // An accepted line gives nullopt, which differs from 2 as well and so fails here.
        EXPECT_EQ(parse(line, &parsed), std::optional<int>(2)) << line;
    }
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
    for (const char* line : {"--version", "--help", "render --help", "validate --help"}) {
        CommandLine parsed;
        // Zero is still an exit code, not nullopt: no runner was called and parsed keeps its
        // defaults.
        EXPECT_EQ(parse(line, &parsed), std::optional<int>(0)) << line;
    }
}

// This build is the Wine host: --host names it, or sends the user to the
// native build for the emulated one.
TEST(CommandLine, HostIsThisBuildsOrSaysWhereTheOtherIs) {
    CommandLine parsed;
    EXPECT_EQ(parse("--host wine inspect a.gau", &parsed), std::nullopt);
    EXPECT_EQ(parsed.inspect.module, "a.gau");
    // The capture has to begin before the call that prints. Fetching the text also ends it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse("--host emulated inspect a.gau", &parsed), std::optional<int>(2));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "the emulated host is the native build: run it through tools/gaugebench --host emulated"),
              std::string::npos);
    EXPECT_EQ(parse("--host native inspect a.gau", &parsed), std::optional<int>(2));
}

TEST(CommandLine, EachSetTakesOneWordAndModulesMayFollow) {
    CommandLine parsed;
    // --set takes just the word after it, so a.gau is a module and not a second setting, and more
    // options may follow the modules.
    ASSERT_EQ(parse("render --panel p.png --set 61=120 --set 0x22C=nan a.gau b.gau --set 61=5 --width 800", &parsed),
              std::nullopt);
    EXPECT_EQ(parsed.command, "render");
    EXPECT_EQ(parsed.render.modules, (std::vector<std::string>{"a.gau", "b.gau"}));
    // Three settings but two tokens: 61 is given twice and keeps one entry.
    ASSERT_EQ(parsed.render.values.size(), 2u);
    EXPECT_EQ(parsed.render.values.at(61), 5.0);  // the later one wins
    EXPECT_TRUE(std::isnan(parsed.render.values.at(0x22C)));
    EXPECT_EQ(parsed.render.width, 800u);
}

TEST(CommandLine, CountsAndDefaults) {
    CommandLine parsed;
    // Counts may be in hex: 0x10 is 16.
    ASSERT_EQ(parse("validate a.gau b.gau --rounds 100 --seed 0x10", &parsed), std::nullopt);
    EXPECT_EQ(parsed.command, "validate");
    EXPECT_EQ(parsed.validate.modules.size(), 2u);
    EXPECT_EQ(parsed.validate.rounds, std::optional<uint32_t>(100));
    EXPECT_EQ(parsed.validate.seed, std::optional<uint64_t>(16));
    EXPECT_EQ(parsed.validate.cycles, std::nullopt);  // the validator's default

    ASSERT_EQ(parse("bench a.gau --csv out.csv", &parsed), std::nullopt);
    EXPECT_EQ(parsed.bench.frames, 1000u);
    EXPECT_EQ(parsed.bench.csv, "out.csv");
    EXPECT_EQ(parsed.bench.fps, 1.0);
    EXPECT_TRUE(parsed.bench.script.empty());  // the shipped flight
    EXPECT_FALSE(parsed.bench.noDraw);

    ASSERT_EQ(parse("inspect /work/a.gau --json", &parsed), std::nullopt);
    EXPECT_EQ(parsed.command, "inspect");
    EXPECT_EQ(parsed.inspect.module, "/work/a.gau");  // a Unix path, not a Windows-style option
    EXPECT_TRUE(parsed.inspect.json);
}

}  // namespace
