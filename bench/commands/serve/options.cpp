#include "commands/serve/serve.h"

namespace {

void declare(OptionSet& set, ServeChildOptions& o) {
    set.module(&o.module, "The module to serve; none for a child that reads flight scripts", false);
}

}  // namespace

const CommandOptions<ServeChildOptions> kServeChildOptions = {
    .name = "serve-child",
    .summary = "The workbench's own child process (started by tools/gaugebench serve).",
    .usage = "serve-child [MODULE.gau]",
    .declare = declare,
};
