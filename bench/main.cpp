// The gauge bench: inspects, validates, measures and renders gauge modules,
// loading each one exactly as the simulator does, in a child process of its
// own (core/isolation.h).
#include <cstdio>

#include "commands/commands.h"
#include "core/isolation.h"
#include "core/output.h"

namespace {

// Output that did not reach its file (a full disk, a closed pipe) is a
// failure, whatever the command made of its work.
int withOutputWritten(int exitCode) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitCode;
    return cannotUse("cannot write the standard output");
}

}  // namespace

int main(int argc, char** argv) {
    rememberArguments(argc, argv);
    Runner run;
    if (std::optional<int> exitCode = parseCommandLine(argc, argv, benchCommands(), &run)) {
        return withOutputWritten(*exitCode);
    }
    return withOutputWritten(run());
}
