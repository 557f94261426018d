// The bench's command line: one parser for every command, so that each
// option is read, range-checked and documented the same way. Only
// options.cpp sees the parsing library; the commands get plain records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class Command { Render, Inspect, Validate, Bench, ServeChild };

struct RenderOptions {
    std::vector<std::string> modules;
    std::string out;                  // one gauge
    std::string panel;                // a panel sheet of all the modules
    std::string places;               // with panel: where each picture lies on it, as JSON
    std::string frames;               // a flight script, drawn frame by frame into outDir
    std::string outDir;
    std::map<uint32_t, double> values;  // --set, by token; a later one wins
    uint32_t zoom = 1;
    double fps = 1.0;
    uint32_t width = 0;               // 0: the panel sheet's own default
    bool fonts = false;
    bool verbose = false;
    bool reference = false;           // the plain renderer instead of the fast one
    uint32_t jobs = 0;                // threads writing PNG files; 0: one per processor
    std::string batch;                // a list of pictures to draw (batchfile.h)
};

struct InspectOptions {
    std::string module;
    bool json = false;
    std::map<uint32_t, double> values;  // --set: the host values of the one frame observed
};

// Unset counts keep the validator's defaults.
struct ValidateArguments {
    std::vector<std::string> modules;
    std::optional<uint32_t> rounds;
    std::optional<uint64_t> seed;
    std::optional<uint32_t> cycles;
    std::string soundDir;             // empty: the default stand-in folder
    std::string manifest;             // empty: the gauges.json beside each module, if any
};

struct BenchOptions {
    std::vector<std::string> modules;
    std::string csv;
    uint32_t frames = 1000;           // hot loop frames; also the most frames of the flight
    std::string soundDir;
    std::string script;               // empty: the shipped flight
    double fps = 1.0;                 // frames per second of flight time
    uint32_t width = 0;               // 0: the panel sheet's own default
    bool noDraw = false;              // skip the renderer's figures
};

// The workbench's own child: one module (or none, for flight scripts)
// served over standard input and output.
struct ServeChildOptions {
    std::string module;
};

struct CommandLine {
    Command command = Command::Render;
    RenderOptions render;
    InspectOptions inspect;
    ValidateArguments validate;
    BenchOptions bench;
    ServeChildOptions serveChild;
};

// Fills `line` and returns nothing when a command is to run; otherwise the
// exit code: 0 after --help or --version, 2 after wrong arguments (the
// message and the command's usage are printed on standard error).
std::optional<int> parseCommandLine(int argc, char** argv, CommandLine* line);

// For arguments found wrong after parsing: prints the message and the
// command's usage and returns 2.
int wrongArguments(Command command, const std::string& message);
