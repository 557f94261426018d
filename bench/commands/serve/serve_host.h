// What the workbench child needs of the bench: one module loaded and driven
// frame by frame through the driver's frame loop (driver.h), so that a
// crash, a trap slot or a hang is reported as its ModuleFault, and the frame
// drawn by the bench's fast renderer. The only file of the child that knows
// the driver and the drawing code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fastdraw.h"
#include "raster.h"

struct ServedElement {
    const char* kind;
    std::vector<double> results;
    bool isString;
    std::string text;
    bool hidden;
};

struct ServedFrame {
    std::vector<ServedElement> elements;
    std::vector<SentEvent> events;
};

// A token the gauge reads, with the range its own tables give (inspect's
// model, sourceRange; none when no table names it).
struct TokenUse {
    uint32_t token;
    bool hasRange;
    double low, high;
    std::string where;  // "gauge-level", "element 3 (needle) source"
};

struct AreaInfo {
    uint32_t index;  // in the module's mouse list
    int32_t x, y, width, height;
    int32_t cursor;
    uint32_t mouseFlags;
    std::string callbackAddress;
};

struct GaugeInfo {
    std::string name;
    int width = 0, height = 0;
    std::vector<TokenUse> tokens;
    std::vector<AreaInfo> areas;
    std::string tooltip;
    std::vector<std::string> problems;  // what the renderer could not draw
};

// The module the child serves: its driven gauge and what the child keeps.
struct Served;
struct ServedDeleter {
    void operator()(Served* served) const;
};
using ServedPtr = std::unique_ptr<Served, ServedDeleter>;

// Loads the module and runs code 4. Null with `error` (cannot load) or
// `fault` (its code faulted) filled.
ServedPtr openServed(const std::string& path, std::string* error, ModuleFault* fault);

// The first frame learns the gauge-level tokens; call it before describing.
GaugeInfo describeServed(Served& served);

// Code 6, the sources filled, every value callback, code 10. False on the
// first call that did not return; the frame stops there. A call that broke
// the calling convention returned and is not a fault here.
bool runServedFrame(Served& served, const HostValues& values, ServedFrame* outcome, ModuleFault* fault);

// The last frame, drawn as `render` draws it (by the fast renderer), with
// what could not be drawn added to `problems`.
const Canvas& drawServedFrame(Served& served, std::vector<std::string>* problems);

// The next frame is drawn in full even when it equals the last: for timing
// real frames.
void forgetServedFrame(Served& served);

// Calls a click area's callback at the centre of its box. False on a fault.
bool clickServedArea(Served& served, uint32_t area, std::vector<SentEvent>* events, int32_t* result,
                     ModuleFault* fault);

// The module's name, for a fault of the drawing of its records.
const std::string& servedName(const Served& served);

// True when `area` is a click area of the module's mouse list.
bool isClickArea(const Served& served, uint32_t area);
