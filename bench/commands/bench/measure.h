// Cost per frame of a gauge module: its update, every value callback and its
// draw, each timed in batches of calls with the module's own inputs changing
// from frame to frame, against a floor of the same number of calls into
// empty functions of the same conventions; beside it, the module's file size
// against the bytes of its bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kCallsPerBatch = 32;  // calls timed together, to dwarf the timer's own cost

struct Item {
    std::string name;     // "update", "draw", "3 string value_callback"
    bool service;         // a service call (floor: emptyService) or a value callback
    std::vector<double> perCall;  // ns per call, one figure per frame
    double ns = 0.0;
};

struct ModuleFigures {
    std::string name;
    bool loaded = false;
    bool measured = false;
    std::string fault;
    std::vector<Item> items;  // update, the value callbacks in chain order, draw
    double floorServiceNs = 0.0;
    double floorValueNs = 0.0;
    double unboundUpdateNs = 0.0;
    uint64_t fileBytes = 0;
    uint64_t bitmapBytes = 0;
    uint32_t bitmapCount = 0;

    double frameNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.ns;
        return total;
    }
    double floorNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.service ? floorServiceNs : floorValueNs;
        return total;
    }
    double valuesNs() const {
        double total = 0.0;
        for (const Item& i : items) total += i.service ? 0.0 : i.ns;
        return total;
    }
    size_t valueCalls() const {
        size_t n = 0;
        for (const Item& i : items) n += !i.service;
        return n;
    }
};

// Keeps this thread on one core at high priority, and returns the length of
// one tick of the time-stamp counter in ns.
double prepareTiming();

// Loads the module, times `frames` frames and unloads it; `measured` false
// with `fault` when it could not be loaded or crashed.
ModuleFigures measureModule(const std::string& path, uint32_t frames, double nsPerTick);
