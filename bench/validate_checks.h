// The checks of `validate`, grouped by what they exercise. Each group loads
// the module afresh for each check so that one fault cannot hide another,
// and reports every check as passed or failed with what it found.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "validate_drive.h"
#include "guard.h"

struct ValidateOptions {
    uint32_t rounds = 200;  // stress rounds per module
    uint64_t seed = 1;
    uint32_t cycles = 100;  // load/unload cycles per module
    uint32_t frames = 5;    // frames per lifecycle run
};

// What a check found; the same fault found again is counted, not repeated.
struct Faults {
    struct Entry {
        std::string text;   // the first occurrence, with its detail
        size_t count = 0;
    };
    std::vector<Entry> entries;
    std::map<std::string, size_t> byKey;

    void add(const std::string& key, const std::string& detail = "");
    bool empty() const { return entries.empty(); }
};

struct Verdicts {
    int passed = 0;
    int failed = 0;
};

// Prints one check's line and counts it.
void verdict(Verdicts& verdicts, const std::string& check, const Faults& faults);

// A module named on the command line.
struct ModuleUnderTest {
    std::string path;
    std::string name;
    bool loads = false;            // the static checks could load it
    bool hasSoundBinding = false;  // learned from its calls, or known for the shipped ones
};

// The one documented departure from the value-callback conventions: the
// approach-logic string of landcue leaves its flags alone, sends events and
// clears the value of its gauge-level record of token 115.
struct CallbackException {
    const char* module;
    uint32_t kind;
    bool marksFlags;
    bool sendsEvents;
    uint32_t writesLevelToken;  // 0: writes none
};
const CallbackException* exceptionFor(const std::string& module, const ElementHeader* element);
const std::vector<CallbackException>& callbackExceptions();

void checkStatic(ModuleUnderTest& m, Verdicts& verdicts);
void checkCalls(const ModuleUnderTest& m, const ValidateOptions& options, Verdicts& verdicts);
void checkSound(ModuleUnderTest& m, Verdicts& verdicts);
void checkCycles(const ModuleUnderTest& m, const ValidateOptions& options, Verdicts& verdicts);
void checkTogether(const std::vector<ModuleUnderTest>& modules, const ValidateOptions& options,
                   Verdicts& verdicts);

// Runs a check's body guarded; a crash or trap inside it becomes a fault.
template <class Body>
void runChecked(Faults& faults, Body&& body) {
    std::string fault;
    if (!guarded(body, &fault)) faults.add(fault);
}

// Whether the module is one of ours, whose sound binding is known.
bool bindingKnown(const std::string& name);

// Opens a module for one check; a failure to open becomes the check's fault.
bool openForCheck(const ModuleUnderTest& m, Driven* driven, Faults& faults);
// Shuts nothing down: unloads, and releases a sound library left behind so
// the next check starts clean.
void closeAfterCheck(Driven* driven);

// The host values of one frame, the same for the same seed, module and frame.
TokenValues frameValues(const std::vector<uint32_t>& tokens, uint64_t seed, const std::string& module,
                        uint32_t frame);
