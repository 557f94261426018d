// What the rule groups share: reporting a verdict, opening a module afresh
// for each rule so that one fault cannot hide another, and the seeded host
// values of a frame.
#pragma once

#include <string>
#include <vector>

#include "guard.h"
#include "probe.h"
#include "rules.h"

// Sends the verdict of rule `id`, its message filled with `figure`.
void report(const RuleSink& sink, const char* id, const Faults& faults, const std::string& figure = "");
void note(const RuleSink& sink, const std::string& text);

const CallbackException* exceptionFor(const ModuleUnderTest& m, const ElementHeader* element);

void checkStatic(ModuleUnderTest& m, const RuleSink& sink);
void checkCalls(const ModuleUnderTest& m, const RuleOptions& options, const RuleSink& sink);
void checkSound(ModuleUnderTest& m, const RuleOptions& options, const RuleSink& sink);
void checkCycles(const ModuleUnderTest& m, const RuleOptions& options, const RuleSink& sink);
void checkRelocated(const ModuleUnderTest& m, const RuleOptions& options, const RuleSink& sink);

// Runs a rule's body guarded; a crash or trap inside it becomes a fault.
template <class Body>
void runChecked(Faults& faults, Body&& body) {
    std::string fault;
    if (!guarded(body, &fault)) faults.add(fault);
}

// Opens a module for one rule; a failure to open becomes the rule's fault.
bool openForCheck(const ModuleUnderTest& m, DrivenGauge* driven, Faults& faults);
// Shuts nothing down: unloads, and releases a sound library left behind so
// the next rule starts clean.
void closeAfterCheck(DrivenGauge* driven);

// The host values of one frame, the same for the same seed, module and frame.
TokenValues frameValues(const std::vector<uint32_t>& tokens, uint64_t seed, const std::string& module,
                        uint32_t frame);
