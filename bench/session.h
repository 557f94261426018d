// What the drawing code reads of a module: the driver that runs it
// (driver.h) and the element results of its last frame. The commands run the
// module through the driver themselves; openSession, runFrame and
// closeSession are the short form for a caller that only draws and needs no
// fault of its own (code 4 once, frames, code 12 before unloading).
#pragma once

#include <string>
#include <vector>

#include "driver.h"

struct Session : Driver {
    std::vector<ElementFrame> frame;  // the last frame's results
    std::vector<ModuleFault> faults;  // what went wrong in the last call into the module
};

bool openSession(const std::string& path, Session* session, std::string* error);
void runFrame(Session& session, const HostValues& values);
void closeSession(Session& session);
