// The bench's commands; each takes its parsed options and returns the
// process exit code (core/output.h).
#pragma once

#include "core/options.h"

int runRender(const RenderOptions& options);
int runInspect(const InspectOptions& options);
int runValidate(const ValidateArguments& arguments);
int runBench(const BenchOptions& options);
int runServeChild(const ServeChildOptions& options);
