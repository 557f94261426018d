// The gauge bench: inspects, validates, measures and renders gauge modules,
// loading each one exactly as the simulator does.
#include <cstdio>

#include "commands/commands.h"
#include "core/output.h"

namespace {

int runCommand(const CommandLine& line) {
    switch (line.command) {
    case Command::Render: return runRender(line.render);
    case Command::Inspect: return runInspect(line.inspect);
    case Command::Validate: return runValidate(line.validate);
    case Command::Bench: return runBench(line.bench);
    case Command::ServeChild: return runServeChild(line.serveChild);
    }
    return 0;
}

// Output that did not reach its file (a full disk, a closed pipe) is a
// failure, whatever the command made of its work.
int withOutputWritten(int exitCode) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitCode;
    return cannotUse("cannot write the standard output");
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (std::optional<int> exitCode = parseCommandLine(argc, argv, &line)) return withOutputWritten(*exitCode);
    return withOutputWritten(runCommand(line));
}
