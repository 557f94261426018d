// The bench's command line: one parser for every command, so that each
// option is read, range-checked and documented the same way. Only
// options.cpp sees the parsing library; a command declares its options
// through an OptionSet into a plain record of its own, and the command
// table (commands/commands.cpp) pairs those declarations with the function
// that runs the command.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

// Ranges shared by several commands.
inline constexpr uint64_t kMinSheetWidth = 64;
inline constexpr uint64_t kMaxSheetWidth = 100000;
inline constexpr uint64_t kMaxJobs = 256;

// One declared option, for saying which options go together.
class Option {
public:
    Option& needs(Option other);
    Option& excludes(Option other);

private:
    friend class OptionSet;
    explicit Option(CLI::Option* option) : option_(option) {}
    CLI::Option* option_;
};

// What a command declares its options through. Counts and values go
// through the bench's checked parsers (numbers.h), which reject what would
// wrap, truncate or stop early.
class OptionSet {
public:
    explicit OptionSet(CLI::App* app) : app_(app) {}

    // Module paths; "@FILE" and folder arguments among them are expanded
    // after parsing (core/modulelist.h), before the checks run.
    Option modules(std::vector<std::string>* into, const std::string& help, bool required);
    Option module(std::string* into, const std::string& help, bool required);
    Option text(const std::string& name, std::string* into, const std::string& help, const std::string& typeName);
    Option flag(const std::string& name, bool* into, const std::string& help);
    // Between the bench and its own children only: not in the help.
    Option internal(const std::string& name, std::string* into);
    // A whole number from `min` to `max`, decimal or 0x hex.
    Option count(const std::string& name, uint64_t min, uint64_t max, std::function<void(uint64_t)> store,
                 const std::string& help, const std::string& typeName = "N");
    // --set TOKEN=VALUE, one word each time; a later one for a token wins.
    Option settings(std::map<uint32_t, double>* values, const std::string& help);
    // --fps: a finite number above 0, at most 60.
    Option fps(double* fps, const std::string& help);
    // Runs after the line parsed; a non-empty message makes it wrong arguments.
    void check(std::function<std::string()> afterParsing);

    const std::vector<std::function<std::string()>>& checks() const { return checks_; }
    const std::vector<std::vector<std::string>*>& moduleLists() const { return moduleLists_; }

private:
    CLI::App* app_;
    std::vector<std::vector<std::string>*> moduleLists_;
    std::vector<std::function<std::string()>> checks_;
};

// Runs the command with the options parsed into its record; returns the
// process exit code (core/output.h).
using Runner = std::function<int()>;

// A command's name, help and options: what its folder declares.
template <class Options>
struct CommandOptions {
    const char* name;
    const char* summary;
    const char* usage;  // after "gaugebench "
    void (*declare)(OptionSet& set, Options& options);
};

// An entry of the command table: declaring its options gives the runner.
struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    std::function<Runner(OptionSet& set)> declare;
};

template <class Options>
Command command(const CommandOptions<Options>& c, int (*run)(const Options&)) {
    return {c.name, c.summary, c.usage, [&c, run](OptionSet& set) {
                auto options = std::make_shared<Options>();
                c.declare(set, *options);
                return Runner([options, run] { return run(*options); });
            }};
}

// Sets `run` and returns nothing when a command is to run; otherwise the
// exit code: 0 after --help or --version, 2 after wrong arguments (the
// message and the command's usage are printed on standard error).
std::optional<int> parseCommandLine(int argc, char** argv, const std::vector<Command>& commands, Runner* run);

// For arguments found wrong after parsing: prints the message and the
// running command's usage and returns 2.
int wrongArguments(const std::string& message);
