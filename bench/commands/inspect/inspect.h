// gaugebench inspect: what the host will see of a module.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/options.h"

struct InspectOptions {
    std::string module;
    bool json = false;
    std::map<uint32_t, double> values;  // --set: the host values of the one frame observed
};

extern const CommandOptions<InspectOptions> kInspectOptions;  // options.cpp
int runInspect(const InspectOptions& options);                // inspect.cpp
