// The gauge bench: inspects, validates, measures and renders gauge modules,
// loading each one exactly as the simulator does.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const Command kCommands[] = {
    {"render", runRender,
     "render MODULE.gau --out FILE.png [--set TOKEN=VALUE ...] [--zoom N] [--verbose]\n"
     "  gaugebench render --panel OUT.png [--set ...] [--zoom N] [--width PIXELS] MODULE.gau ...\n"
     "  gaugebench render --frames SCRIPT --out-dir DIR [--fps N] [--set ...] MODULE.gau ...\n"
     "  gaugebench render --fonts"},
    {"inspect", runInspect, "inspect MODULE.gau [--json]"},
    {"validate", runValidate,
     "validate MODULE.gau ... [--rounds N] [--seed N] [--cycles N] [--sound-dir DIR]"},
    {"bench", runBench, "bench MODULE.gau ... [--csv FILE] [--frames N] [--sound-dir DIR]"},
    {"serve-child", runServeChild, "serve-child [MODULE.gau]   (the workbench's own child; see workbench/)"},
};

int usage() {
    std::fprintf(stderr, "usage: gaugebench COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  gaugebench %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    return usage();
}
