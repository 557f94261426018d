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

// An inclusive limit. The message in OptionSet::fps spells the 60 out, so the two change together.
constexpr double kMaxFps = 60.0;

// The host that runs the modules is the build's: the Windows program runs
// them through the system loader (under Wine on Linux), the native one in
// the emulated machine. `--host` names it, and the other one is elsewhere.
#ifdef _WIN32
constexpr const char* kThisHost = "wine";
constexpr const char* kOtherHostIs = "the emulated host is the native build: run it through tools/gaugebench --host emulated";
#else
constexpr const char* kThisHost = "emulated";
constexpr const char* kOtherHostIs = "the Wine host is the Windows build: run it through tools/gaugebench --host wine";
#endif

// The command being parsed or run, for wrongArguments.
const Command* running = nullptr;

// With a command, prints only its usage line; with null, lists the whole table. It goes to
// standard error, so standard output stays free for results.
void printUsage(const std::vector<Command>& commands, const Command* only) {
    if (only != nullptr) {
        std::fprintf(stderr, "usage: gaugebench %s\n  gaugebench %s --help\n", only->usage, only->name);
        return;
    }
    std::fprintf(stderr, "usage: gaugebench COMMAND ...\n");
    for (const Command& c : commands) std::fprintf(stderr, "  gaugebench %s\n", c.usage);
    std::fprintf(stderr, "  gaugebench [COMMAND] --help\n  gaugebench --version\n");
}

// The library would only say that a command is required.
bool namesUnknownCommand(int argc, char** argv, const std::vector<Command>& commands) {
    // A line without words, or one that starts with an option such as --host, is left to the
    // parser.
    if (argc < 2 || argv[1][0] == '-') return false;
    for (const Command& c : commands) {
        if (std::string(argv[1]) == c.name) return false;
    }
    return true;
}

// The command named on the line, if the parser got as far as one.
const Command* chosen(const CLI::App& app, const std::vector<Command>& commands) {
    // Without a filter, get_subcommands() gives the commands met on the line, not all the declared
    // ones. The result points into `commands`, which parseCommandLine relies on to compute an
    // index.
    for (const CLI::App* sub : app.get_subcommands()) {
        for (const Command& c : commands) {
            if (sub->get_name() == c.name) return &c;
        }
    }
    return nullptr;
}

int reportWrong(const std::vector<Command>& commands, const Command* command, const std::string& message) {
    std::fprintf(stderr, "gaugebench%s%s: %s\n", command ? " " : "", command ? command->name : "", message.c_str());
    printUsage(commands, command);
    return kExitWrongArguments;
}

}  // namespace

// An Option only wraps a pointer, so the copy passed in still names the same declared option. The
// need runs one way: `other` may be given alone.
Option& Option::needs(Option other) {
    option_->needs(other.option_);
    return *this;
}

Option& Option::excludes(Option other) {
    option_->excludes(other.option_);
    return *this;
}

Option OptionSet::modules(std::vector<std::string>* into, const std::string& help, bool required) {
    // The list is still empty here. Its address is kept so that parseCommandLine can expand it in
    // place once the parser has filled it.
    moduleLists_.push_back(into);
    return Option(app_->add_option("MODULE", *into, help)->type_name("MODULE.gau")->required(required));
}

// Not entered in moduleLists_, so the word is kept as typed: no "@FILE" or folder is expanded.
Option OptionSet::module(std::string* into, const std::string& help, bool required) {
    return Option(app_->add_option("MODULE", *into, help)->type_name("MODULE.gau")->required(required));
}

Option OptionSet::text(const std::string& name, std::string* into, const std::string& help,
                       const std::string& typeName) {
    return Option(app_->add_option(name, *into, help)->type_name(typeName));
}

Option OptionSet::internal(const std::string& name, std::string* into) {
    return Option(app_->add_option(name, *into)->group(""));
}

Option OptionSet::flag(const std::string& name, bool* into, const std::string& help) {
    return Option(app_->add_flag(name, *into, help));
}

Option OptionSet::count(const std::string& name, uint64_t min, uint64_t max, std::function<void(uint64_t)> store,
                        const std::string& help, const std::string& typeName) {
    // Runs during parsing, after count has returned, so it holds copies of its arguments. With a
    // max of 256, the word 300 yields no value, and the exception ends as a wrong-arguments
    // report.
    auto read = [=](const std::string& text) {
        std::string error;
        std::optional<uint64_t> value = parseCount(text, min, max, &error);
        if (!value) throw CLI::ValidationError(name, error);
        store(*value);
    };
    return Option(app_->add_option_function<std::string>(name, read, help)->type_name(typeName));
}

Option OptionSet::settings(std::map<uint32_t, double>* values, const std::string& help) {
    auto read = [=](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            std::string error;
            std::optional<Setting> s = parseSetting(text, &error);
            if (!s) throw CLI::ValidationError("--set", error);
            (*values)[s->token] = s->value;
        }
    };
    // An option that fills a vector would otherwise go on taking words and swallow a MODULE that
    // follows it.
    return Option(app_->add_option_function<std::vector<std::string>>("--set", read, help)
                      ->type_name("TOKEN=VALUE")
                      ->allow_extra_args(false));
}

Option OptionSet::fps(double* fps, const std::string& help) {
    auto read = [fps](const std::string& text) {
        std::string error;
        std::optional<double> v = parseValue(text, false, &error);
        // Written as !(v > 0) so that NaN, for which every comparison is false, is refused as
        // well. 60 passes, 60.5 does not.
        if (!v || !(*v > 0.0) || *v > kMaxFps) {
            throw CLI::ValidationError("--fps", "expected a number above 0, at most 60, got '" + text + "'");
        }
        *fps = *v;
    };
    return Option(app_->add_option_function<std::string>("--fps", read, help)->type_name("N"));
}

void OptionSet::check(std::function<std::string()> afterParsing) { checks_.push_back(std::move(afterParsing)); }

// Declares every command, parses, checks the host, expands module lists, runs the command's checks
// and only then hands over its runner. Each step relies on the ones before it.
std::optional<int> parseCommandLine(int argc, char** argv, const std::vector<Command>& commands, Runner* run) {
    CLI::App app("The gauge bench: renders, inspects, validates and measures gauge modules.", "gaugebench");
    app.set_version_flag("--version", std::string("gaugebench ") + kBenchVersion, "Print the version and exit");
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/work/x.gau" is a path, not an option
    // Starts as this build's own host, so a line without --host passes the comparison below.
    std::string host = kThisHost;
    app.add_option("--host", host, std::string("Which host runs the modules (this build: ") + kThisHost + ")")
        ->check(CLI::IsMember({"wine", "emulated"}));
    // Both vectors grow in step with `commands`, so one index fits all three. A declaration must
    // not keep its OptionSet reference: the next emplace_back may move the sets.
    std::vector<OptionSet> sets;
    std::vector<Runner> runners;
    for (const Command& c : commands) {
        sets.emplace_back(app.add_subcommand(c.name, c.summary));
        runners.push_back(c.declare(sets.back()));
    }
    // Comes before parsing, so an unknown first word followed by --help is still reported as
    // unknown.
    if (namesUnknownCommand(argc, argv, commands)) {
        return reportWrong(commands, nullptr, std::string("unknown command '") + argv[1] + "'");
    }
    try {
        app.parse(argc, argv);
        // Not null after a successful parse, because exactly one command is required. If parsing
        // throws, it stays unset and the handlers below call chosen themselves.
        running = chosen(app, commands);
        if (host != kThisHost) return reportWrong(commands, running, kOtherHostIs);
        // The distance from the table's start: the third command gives 2.
        size_t index = static_cast<size_t>(running - commands.data());
        for (std::vector<std::string>* modules : sets[index].moduleLists()) {
            // A list that cannot be expanded ends with exit code 1, as an unusable file, not as
            // wrong arguments.
            if (std::string error; !expandModuleArguments(modules, &error)) return cannotUse(error);
        }
        for (const auto& check : sets[index].checks()) {
            // Thrown inside the try block, so the CLI::Error handler below prints it with the
            // command's usage. The first complaint ends the checks.
            if (std::string wrong = check(); !wrong.empty()) throw CLI::ValidationError(wrong);
        }
        *run = runners[index];
    } catch (const CLI::CallForHelp&) {
        // Help and version requests derive from CLI::Error, so their handlers must stand before
        // that one. Once a command was named, help() gives that command's text.
        std::fputs(app.help().c_str(), stdout);
        return kExitDone;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return kExitDone;
    } catch (const CLI::Error& e) {
        return reportWrong(commands, chosen(app, commands), e.what());
    } catch (const std::exception& e) {  // from the standard library inside the parser
        return reportWrong(commands, chosen(app, commands), e.what());
    }
    return std::nullopt;
}

int wrongArguments(const std::string& message) {
    // The table can be empty because reportWrong prints only the running command's usage once
    // `running` is set.
    static const std::vector<Command> none;
    return reportWrong(none, running, message);
}
