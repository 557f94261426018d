// gaugebench serve-child: the workbench's own child, one module (or none,
// for flight scripts) served over standard input and output.
#pragma once

#include <string>

#include "core/options.h"

struct ServeChildOptions {
    std::string module;
    std::string board;  // the watch board its parent shares with it (guard.h)
};

extern const CommandOptions<ServeChildOptions> kServeChildOptions;  // options.cpp
int runServeChild(const ServeChildOptions& options);                // serve_child.cpp
