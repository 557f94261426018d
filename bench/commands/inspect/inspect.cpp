// inspect MODULE.gau [--json] [--set TOKEN=VALUE ...]
//
// What the host will see of a module, printed from one model as text or JSON.
#include "commands/inspect/inspect.h"
#include "commands/inspect/model.h"
#include "core/isolation.h"
#include "core/output.h"
#include "module.h"

int runInspect(const InspectOptions& options) {
    if (!insideChild()) return runCommandInChild({options.module});
    InspectModel model;
    std::string error;
    if (!buildInspectModel(options.module, options.values, &model, &error)) return cannotUse(error);
    if (options.json) {
        printInspectJson(model);
    } else {
        printInspectText(model);
    }
    // What the module showed stays printed; a crash as it unloaded still fails the command.
    if (!model.unloadFault.empty()) return cannotUse(model.unloadFault);
    return kExitDone;
}
