// Cost per frame of gauge modules, three ways:
//
// - the floor: the same number of calls into empty functions of the same
//   conventions;
// - the hot loop, the lower bound: each call of a frame (update, every value
//   callback, draw) timed over a batch of calls back to back with the same
//   inputs, the source records filled outside the timing, the module
//   holding its own reference on the sound library;
// - the host's frame: every module once per frame, one after another, with
//   the values of a flight script, each module's frame timed whole from its
//   update to its draw with the source records filled inside it: with the
//   module holding its own reference on the sound library (what the hot
//   loop sees), with the library held by another module, and with no
//   library to be found.
//
// Modules are opened and checked through the driver (driver.h); the timed
// calls run inside the driver's guard and watchdog, one guarded stretch per
// module and frame, so that neither the guard nor the bench's own frame
// bookkeeping lands inside a timed figure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/flightscript.h"
#include "driver.h"

inline constexpr uint32_t kCallsPerBatch = 32;  // calls timed together, to dwarf the timer's own cost

struct Item {
    std::string name;     // "update", "draw", "3 string value_callback"
    bool service;         // a service call (floor: emptyService) or a value callback
    std::vector<double> perCall;  // ns per call, one figure per frame
    double ns = 0.0;
};

// The host's frame under one sound library situation: ns per frame, one
// figure per flight frame, and their median.
struct HostFrames {
    std::vector<double> perFrame;
    double ns = 0.0;
};

struct ModuleFigures {
    std::string path;
    std::string name;
    bool loaded = false;
    bool measured = false;
    std::string fault;
    std::vector<Item> items;  // update, the value callbacks in chain order, draw
    double floorServiceNs = 0.0;
    double floorValueNs = 0.0;
    HostFrames own;           // the module holding its own reference on the library, as in the hot loop
    HostFrames shared;        // the sound library held by another module
    HostFrames absent;        // no sound library: each update searches for it
    uint64_t fileBytes = 0;
    uint64_t bitmapBytes = 0;
    uint32_t bitmapCount = 0;

    double hotNs() const;     // the hot loop's frame: the sum of its calls
    double floorNs() const;   // the floor of the same calls
    size_t valueCalls() const;
};

// Keeps this thread on one core at high priority, and returns the length of
// one tick of the time-stamp counter in ns.
double prepareTiming();

// The flight the host's frames follow: `count` frames, `fps` per second of
// flight time, at most as many as asked for.
struct FlightFrames {
    FlightScript script;
    double fps = 1.0;
    size_t count = 1;
    HostValues at(size_t frame) const { return valuesAt(script, {}, frame / fps); }
};
FlightFrames flightFrames(const FlightScript& script, double fps, uint32_t most);

// Opens every module and times its hot loop over `hotFrames` frames, one
// module after another. A module that does not load or faults is left
// `measured` false with `fault` saying why.
std::vector<ModuleFigures> measureHotLoops(const std::vector<std::string>& paths, uint32_t hotFrames,
                                           const FlightFrames& flight, double nsPerTick);
// Opens every module and times the host's frames of `flight` for all of them
// together (the `own`, `shared` and `absent` figures), with `measured` and
// `fault` as above.
std::vector<ModuleFigures> measureHostFrames(const std::vector<std::string>& paths, const FlightFrames& flight,
                                             double nsPerTick);
