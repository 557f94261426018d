// A module driven frame by frame the way the simulator drives it: loaded by
// file name, its host table stored, code 4 once, then for every frame code 6,
// the element source records filled from the host variables, every value
// callback called, code 10; code 12 before unloading.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "module.h"
#include "text.h"

struct ElementFrame {
    ElementHeader* element;
    std::vector<double> results;  // one per callback, in valueCallbacksOf order
    std::string text;             // string elements: what the callback wrote
    bool hidden;                  // bit 30 after the callbacks
};

struct Session {
    GaugeModule module;
    std::vector<ElementHeader*> chain;
    std::vector<std::vector<char>> textBuffers;  // one host buffer per element
    std::vector<ElementFrame> frame;             // the last frame's results
};

// Host variables by token, as the host would supply them.
using HostValues = std::map<uint32_t, double>;

bool openSession(const std::string& path, Session* session, std::string* error);
void runFrame(Session& session, const HostValues& values);
void closeSession(Session& session);
