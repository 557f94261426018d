// gaugebench bench: each gauge's frame against a floor of empty calls, and the renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"

struct BenchOptions {
    std::vector<std::string> modules;
    std::string csv;
    uint32_t frames = 1000;           // hot loop frames; also the most frames of the flight
    std::string soundDir;
    std::string script;               // empty: the shipped flight
    double fps = 1.0;                 // frames per second of flight time
    uint32_t width = 0;               // 0: the panel sheet's own default
    bool noDraw = false;              // skip the renderer's figures
    std::string part;                 // in a child: "alone" (hot loops) or "together" (host frames, renderer)
};

extern const CommandOptions<BenchOptions> kBenchOptions;  // options.cpp
int runBench(const BenchOptions& options);                // bench.cpp
