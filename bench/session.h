// A module driven frame by frame for the drawing commands: opened through
// the driver (driver.h), code 4 once, then frames, code 12 before unloading.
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
