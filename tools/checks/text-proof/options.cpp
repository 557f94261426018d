// The one translation unit built with exceptions: the option parser's
// library reports bad input by throwing.
#include "options.h"

#include <CLI/CLI.hpp>

#include <thread>

bool parseProofOptions(int argc, char** argv, ProofOptions& options, int& exitCode) {
    CLI::App app{"Compares the gauge text formatter with the C library's snprintf over float bit patterns"};
    app.add_flag("--all", options.all, "every one of the 2^32 float bit patterns");
    // The check runs only on a value given on the command line, so 0 can stay the default that
    // means no strided part.
    app.add_option("--stride", options.stride, "every N-th bit pattern, from 0")->check(CLI::PositiveNumber);
    app.add_flag("--halves", options.halves, "every exact halfway case in the gauges' ranges");
    // hardware_concurrency may return 0 when the count is unknown; with no workers the proof would
    // check nothing and still exit 0.
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--threads", options.threads, "worker threads (default: every core)")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--format", options.formats, "a format to check (default: every format the proof knows)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives here as an exception; exit prints the text and returns
        // the code for main.
        exitCode = app.exit(e);
        return false;
    }
    // With none of the three there would be no patterns, and so no mismatch to report.
    if (!options.all && options.stride == 0 && !options.halves) {
        std::fprintf(stderr, "error: name what to check: --all, --stride N and/or --halves\n");
        exitCode = 2;
        return false;
    }
    return true;
}
