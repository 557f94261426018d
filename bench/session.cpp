/*
 * Carries a module through its life: openSession loads it, checks its records and sends init,
 * runFrame replaces the session's elements and faults, and closeSession sends shutdown before
 * unloading.
 */
#include "session.h"

#include <cstdlib>

bool openSession(const std::string& path, Session* session, std::string* error) {
    session->frame.clear();
    session->faults.clear();
    if (!openModule(path, session, error)) return false;
    if (std::string problem = drawnRecordsProblem(*session); !problem.empty()) {
        *error = session->module.name + " " + problem;  // named before unloading
        closeModule(session);
        return false;
    }
    CallResult init = runService(*session, kServiceInit);
    if (!init.ok()) {
        *error = faultText(init.fault);
        closeModule(session);
        return false;
    }
    return true;
}

void runFrame(Session& s, const HostValues& values) {
    // The cast selects the overload for Driver; passing s itself would call this function again.
    Frame frame = runFrame(static_cast<Driver&>(s), values);
    s.frame = std::move(frame.elements);
    s.faults = std::move(frame.serviceFaults);
    s.faults.insert(s.faults.end(), frame.callbackFaults.begin(), frame.callbackFaults.end());
}

void closeSession(Session& s) {
    // Without a loaded module there is nothing to shut down.
    if (s.module.handle == nullptr) return;
    runService(s, kServiceShutdown);
    closeModule(&s);
}
