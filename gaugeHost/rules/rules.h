// The interface rules every gauge module keeps, whatever its gauge: one
// library that `gaugebench validate` prints and the test suite runs over
// every shipped module. Each rule has a stable id and one message; each
// limit a rule applies is named once, below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "manifest.h"

// A needle's scale table holds this many points at least and at most.
inline constexpr uint32_t kFewestScalePoints = 2;
inline constexpr uint32_t kMostScalePoints = 15;
// How far the record walk follows a chain or a mouse list before it calls it endless.
inline constexpr size_t kLongestChain = 64;
inline constexpr size_t kLongestMouseList = 64;

struct Rule {
    const char* id;       // "exports.linkage-and-import-table"
    const char* message;  // what the rule demands; "{}" stands for a figure of the run
};
const Rule* ruleNamed(const std::string& id);

struct RuleOptions {
    uint32_t rounds = 200;  // stress rounds per module
    uint64_t seed = 1;      // every randomised rule draws from it
    uint32_t cycles = 100;  // load/unload cycles per module
    uint32_t frames = 5;    // frames per lifecycle run
};

// What a rule found; the same fault found again is counted, not repeated.
struct Faults {
    struct Entry {
        std::string text;  // the first occurrence, with its detail
        size_t count = 0;
    };
    std::vector<Entry> entries;
    std::map<std::string, size_t> byKey;

    void add(const std::string& key, const std::string& detail = "");
    bool empty() const { return entries.empty(); }
};

struct RuleResult {
    const Rule* rule;   // null for a note that is no verdict
    std::string title;  // the rule's message with its figure filled in
    Faults faults;
    bool passed() const { return faults.empty(); }
};
// Receives every verdict as soon as it is known.
using RuleSink = std::function<void(const RuleResult&)>;

// A deliberate departure from the value-callback conventions, as a gauge
// declares it: the callbacks of elements of `kind` leave their flags alone
// (unless marksFlags), may send events, and may write the value of the
// gauge-level record of token `writesLevelToken` (0: none).
struct CallbackException {
    uint32_t kind;
    bool marksFlags;
    bool sendsEvents;
    uint32_t writesLevelToken;
};

struct ModuleUnderTest {
    std::string path;
    std::string name;
    bool bindingKnown = false;     // the gauge declares whether it binds the sound library
    bool hasSoundBinding = false;  // declared, or learned from its calls
    std::vector<CallbackException> exceptions;
    bool loads = false;            // the record rules could walk it
};

// The module at `path` with what `manifest` declares of it (nothing when it
// is not listed there, or `manifest` is null).
ModuleUnderTest moduleUnderTest(const std::string& path, const GaugeManifest* manifest);
// The manifest beside a module file (gauges.json in its folder): false, with
// `error` empty, when there is none there; with `error` set when it is broken.
bool manifestBeside(const std::string& modulePath, GaugeManifest* manifest, std::string* error);

// Every rule of one module: records, calls, sound binding, load cycles and
// frames at another base address.
void checkModule(ModuleUnderTest& module, const RuleOptions& options, const RuleSink& sink);
// The record rules alone, which say whether the module loads (`loads`).
void checkStatic(ModuleUnderTest& module, const RuleSink& sink);
// The same files without repeats (paths compared without case).
std::vector<ModuleUnderTest> distinctModules(const std::vector<ModuleUnderTest>& modules);
// The rules of several modules in one process; a module given twice counts once.
void checkTogether(const std::vector<ModuleUnderTest>& modules, const RuleOptions& options, const RuleSink& sink);
