/*
 * Maps the child's command line, an optional module and a watch board's name, onto
 * ServeChildOptions.
 */
#include "commands/serve/serve.h"

namespace {

void declare(OptionSet& set, ServeChildOptions& o) {
    set.module(&o.module, "The module to serve; none for a child that reads flight scripts or runs commands", false);
    // A board given without a module is what makes runServeChild accept run requests.
    set.text("--board", &o.board, "The watch board shared with the bench that started this child", "NAME");
}

}  // namespace

const CommandOptions<ServeChildOptions> kServeChildOptions = {
    .name = "serve-child",
    .summary = "The bench's own child process, which runs module code (started by the bench and the workbench).",
    .usage = "serve-child [MODULE.gau] [--board NAME]",
    .declare = declare,
};
