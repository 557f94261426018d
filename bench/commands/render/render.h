// gaugebench render: draws gauges the way the host draws them after a frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/options.h"

struct RenderOptions {
    std::vector<std::string> modules;
    std::string out;                  // one gauge
    std::string panel;                // a panel sheet of all the modules
    std::string places;               // with panel: where each picture lies on it, as JSON
    std::string frames;               // a flight script, drawn frame by frame into outDir
    std::string outDir;
    std::map<uint32_t, double> values;  // --set, by token; a later one wins
    uint32_t zoom = 1;
    double fps = 1.0;
    uint32_t width = 0;               // 0: the panel sheet's own default
    bool fonts = false;
    bool verbose = false;
    bool reference = false;           // the plain renderer instead of the fast one
    uint32_t jobs = 0;                // threads writing PNG files; 0: one per processor
    std::string batch;                // a list of pictures to draw (core/batchfile.h)
};

extern const CommandOptions<RenderOptions> kRenderOptions;  // options.cpp
int runRender(const RenderOptions& options);                // render.cpp
