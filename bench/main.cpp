// The gauge bench: inspects, validates, measures and renders gauge modules,
// loading each one exactly as the simulator does.
#include "commands/commands.h"

int main(int argc, char** argv) {
    Runner run;
    if (std::optional<int> exitCode = parseCommandLine(argc, argv, benchCommands(), &run)) return *exitCode;
    return run();
}
