/*
 * Declares the inspect command's options: declare binds the module path, the JSON switch and the
 * repeatable host values to InspectOptions fields, and kInspectOptions offers it with the name,
 * summary and usage.
 */
#include "commands/inspect/inspect.h"

namespace {

void declare(OptionSet& set, InspectOptions& o) {
    set.module(&o.module, "The gauge module", true);
    set.flag("--json", &o.json, "Print the model as JSON instead of text");
    set.settings(&o.values, "Host variable TOKEN holds VALUE in the one frame observed (its events are reported); repeatable");
}

}  // namespace

const CommandOptions<InspectOptions> kInspectOptions = {
    .name = "inspect",
    .summary = "Prints what the host will see of a module.",
    .usage = "inspect MODULE.gau [--json] [--set TOKEN=VALUE ...]",
    .declare = declare,
};
