/*
 * Pairs each command's options with the function that runs it, in one shared table.
 */
#include "commands/commands.h"

#include "commands/bench/bench.h"
#include "commands/inspect/inspect.h"
#include "commands/render/render.h"
#include "commands/serve/serve.h"
#include "commands/validate/validate.h"

const std::vector<Command>& benchCommands() {
    // Built once, at the first call, so start-up order between source files cannot matter unless a
    // static initialiser calls this.
    static const std::vector<Command> table = {
        command(kRenderOptions, runRender),
        command(kInspectOptions, runInspect),
        command(kValidateOptions, runValidate),
        command(kBenchOptions, runBench),
        command(kServeChildOptions, runServeChild),
    };
    return table;
}
