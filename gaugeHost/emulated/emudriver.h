// Drives a module in the emulated machine the way the native driver
// (gaugeHost/driver.h) drives it under Windows: the image mapped by the host
// and attached, the fake host's table stored into ImportTable (sendEvent and
// refreshVar log, every other slot a trap), service codes, frames (code 6,
// the element source records filled by token, every value callback with the
// host's text buffer for strings, code 10), clicks and unloading. Records
// are read through 32-bit offsets with bounds-checked reads, and every fault
// in module code comes back as a ModuleFault worded as the native host
// words it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "callrecords.h"
#include "image.h"
#include "machine.h"
#include "system.h"

namespace emu {

// Host variables and faults in module code are the native host's records.
using ::HostValues;
using ::ModuleFault;
using ::faultText;

struct HostCall {
    uint32_t slot;       // the host table slot called
    uint32_t event;      // sendEvent
    uint32_t parameter;  // sendEvent
    uint32_t record;     // refreshVar
    uint32_t token;      // refreshVar: the record's token at the time
};

struct Options {
    uint32_t base = 0;  // where the image goes; 0: its preferred base
    uint64_t budget = kCallBudget;
    SoundOffer sound = SoundOffer::Full;
};

struct Driver {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<System> system;
    Image image;
    std::string name;  // "navdisc"
    uint64_t budget = kCallBudget;
    uint32_t linkage = 0, importTable = 0, gauge = 0;
    std::vector<uint32_t> chain;  // element record addresses, root first
    uint32_t hostTable = 0, point = 0, textBuffer = 0;
    std::vector<HostCall> calls;  // since the last frame began
    HostValues values;            // what refreshVar stores, by token
};

// Maps and attaches the module, stores the host table and walks the element
// chain; `error` says what failed.
bool openModule(const std::string& path, const Options& options, Driver* driver, std::string* error);
// Detaches and unmaps; `fault` says what the entry point did wrong, if anything.
void closeModule(Driver* driver, std::string* fault);

struct CallResult {
    bool returned = false;
    CallOutcome outcome;
    ModuleFault fault;  // set when it did not return or broke the calling convention
    bool ok() const { return returned && outcome.balanced(); }
};
CallResult callModule(Driver& driver, const std::string& callee, uint32_t code, std::vector<uint32_t> args,
                      bool returnsDouble);
CallResult runService(Driver& driver, uint32_t code, uint32_t extra = 0);
// The click callback of mouse area `area` (an index in the mouse list), at (x, y).
CallResult runClick(Driver& driver, size_t area, int32_t x, int32_t y);

// "element 3 (needle)"
std::string elementName(const Driver& driver, uint32_t element);

struct ElementFrame {
    uint32_t element;
    std::vector<double> results;  // one per callback, in call order
    std::string text;             // string elements: what the callback wrote
    bool hidden;                  // bit 30 after the callbacks
};

struct Frame {
    std::vector<ElementFrame> elements;
    std::vector<ModuleFault> serviceFaults;   // of the update and the draw
    std::vector<ModuleFault> callbackFaults;  // of the value callbacks
    std::vector<uint32_t> events;             // sent during the frame
    std::vector<uint32_t> updateTokens;       // refreshed by the update, in call order
};
// One whole frame: update, sources filled, every value callback, draw.
Frame runFrame(Driver& driver, const HostValues& values);

std::vector<uint32_t> eventsSent(const Driver& driver);

}  // namespace emu
