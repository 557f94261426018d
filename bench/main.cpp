// The gauge bench: inspects, validates, measures and renders gauge modules,
// loading each one exactly as the simulator does.
#include "commands/commands.h"

int main(int argc, char** argv) {
    CommandLine line;
    if (std::optional<int> exitCode = parseCommandLine(argc, argv, &line)) return *exitCode;
    switch (line.command) {
    case Command::Render: return runRender(line.render);
    case Command::Inspect: return runInspect(line.inspect);
    case Command::Validate: return runValidate(line.validate);
    case Command::Bench: return runBench(line.bench);
    case Command::ServeChild: return runServeChild(line.serveChild);
    }
    return 0;
}
