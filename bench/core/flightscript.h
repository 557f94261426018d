// Timed changes of host variables for `render --frames`.
//
// One change per line or several on a line, all at the line's time:
//   t=SECONDS set TOKEN=VALUE ...          the variable jumps to VALUE
//   t=SECONDS ramp TOKEN=VALUE over SECS   it moves linearly from whatever it
//                                          holds at SECONDS to VALUE in SECS
//   t=SECONDS end                          the flight ends here
// Tokens are decimal or 0x hex. `#` starts a comment; blank lines are
// ignored. Lines may come in any order; changes at the same time apply in
// the order written. A later change of a variable takes over from where an
// earlier ramp has brought it. Without `end` the flight ends when the last
// change is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"

struct VariableChange {
    double at;          // seconds
    uint32_t token;
    double target;
    double duration;    // 0 for a jump
    int line;           // in the script, for messages
};

struct FlightScript {
    std::vector<VariableChange> changes;  // by time, then by order written
    double end = 0;
};

// False with `error` naming the line when the text is malformed.
bool parseFlightScript(const std::string& text, FlightScript* script, std::string* error);
bool readFlightScript(const std::string& path, FlightScript* script, std::string* error);

// The host variables at `seconds`: `start` with the script's changes applied.
HostValues valuesAt(const FlightScript& script, const HostValues& start, double seconds);
