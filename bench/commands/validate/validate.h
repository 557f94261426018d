// gaugebench validate: checks modules against what a host relies on, under stress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"

// Unset counts keep the validator's defaults.
struct ValidateOptions {
    std::vector<std::string> modules;
    std::optional<uint32_t> rounds;
    std::optional<uint64_t> seed;
    std::optional<uint32_t> cycles;
    std::string soundDir;             // empty: the default stand-in folder
    std::string manifest;             // empty: the gauges.json beside each module, if any
    std::string part;                 // in a child: "alone" (its one module) or "together"
};

extern const CommandOptions<ValidateOptions> kValidateOptions;  // options.cpp
int runValidate(const ValidateOptions& options);                // validate.cpp
