// A module's whole life, with the sound library present, absent, appearing
// later, lacking an entry point, or held by another module; loaded and
// unloaded many times; and all modules together in one process. The
// module's own library calls are counted through its import slots, so each
// reference it takes or drops is seen.
#include <cstring>
#include <set>

#include "fakehost.h"
#include "libcalls.h"
#include "peformat.h"
#include "checks.h"
#include "soundstandin.h"

namespace {

// Enough frames to show a fault that builds up: a module taking one reference at initialisation
// and another in each frame would hold 4 here instead of 1.
constexpr int kScenarioFrames = 3;

// Subtracts two readings of the running counts, giving the calls made between them. The braces
// fill the result by position, so their order must follow that of the fields in LibraryCallCounts.
LibraryCallCounts minus(const LibraryCallCounts& after, const LibraryCallCounts& before) {
    return {after.loadLibrary - before.loadLibrary, after.loadedSound - before.loadedSound,
            after.getModuleHandle - before.getModuleHandle, after.getProcAddress - before.getProcAddress,
            after.freeLibrary - before.freeLibrary};
}

void add(LibraryCallCounts& into, const LibraryCallCounts& more) {
    into.loadLibrary += more.loadLibrary;
    into.loadedSound += more.loadedSound;
    into.getModuleHandle += more.getModuleHandle;
    into.getProcAddress += more.getProcAddress;
    into.freeLibrary += more.freeLibrary;
}

// Uses the singular for exactly 1, so 0 and negative counts read as plurals; heldByAnother turns a
// negative balance positive before it calls this.
std::string referencesText(int n) { return std::to_string(n) + (n == 1 ? " reference" : " references"); }

// A fresh module for one scenario; the sound library must not be loaded yet.
bool startScenario(const ModuleUnderTest& m, DrivenGauge* d, SoundOffer offer, Faults& f) {
    // The call both tests and cleans: a copy left by earlier work is released here and noted as a
    // fault, and the scenario then goes on.
    if (releaseLeftoverSound() > 0) f.add("the sound library was still loaded before the scenario began");
    resetSoundTerminateCalls();
    // The offer is made before the module is opened, so the module meets the intended state of the
    // library from its first instruction on.
    offerSound(offer);
    if (!openForCheck(m, d, f)) return false;
    // Counting starts after the open, so the counts the scenarios test cover initialisation,
    // frames and shutdown, but not calls made during loading.
    resetLibraryCalls();
    fakeHost().calls.clear();
    return true;
}

// callService gives back an empty string on success. A fault is recorded and the scenario carries
// on, so the shutdown and the unloading after it still take place.
void service(DrivenGauge& d, uint32_t code, Faults& f) {
    if (std::string fault = callService(d, code); !fault.empty()) f.add(fault);
}

// The module and the seed a scenario runs with.
struct Subject {
    // A reference, not a copy: the module must outlive the Subject, as the one in checkSound does.
    const ModuleUnderTest& m;
    uint64_t seed;
};

// Frame numbers start at 0 in each call, so three calls with a count of 1 drive frame 0 three
// times with the same host values, while one call with a count of 3 drives frames 0, 1 and 2.
void frames(DrivenGauge& d, const Subject& s, int count, Faults& f) {
    std::vector<uint32_t> tokens = tokensOf(d);
    for (int i = 0; i < count; ++i) {
        FrameOutcome out = driveFrame(d, frameValues(tokens, s.seed, s.m.name, static_cast<uint32_t>(i)));
        for (const std::string& fault : out.faults) f.add(fault);
    }
}

// The match must be exact, as too few references are a fault just as too many are. With 2 held, 1
// expected and `when` being "after initialisation", the text is "after initialisation it holds 2
// references, not 1".
void expectReferences(int held, int expected, const std::string& when, Faults& f) {
    if (held != expected) f.add(when + " it holds " + referencesText(held) + ", not " + std::to_string(expected));
}

// Compares with the calls since the last resetSoundTerminateCalls(), which startScenario makes, so
// the expected number is for the whole scenario and not just for the last step.
void expectTerminates(int expected, const std::string& when, Faults& f) {
    if (soundTerminateCalls() != expected) {
        f.add(when + " TerminateSounds was called " + std::to_string(soundTerminateCalls()) + " times, not " +
              std::to_string(expected));
    }
}

// Code 12 of a module that held the library: one TerminateSounds, every
// reference given back, and the library unloaded.
void shutDownReleasing(DrivenGauge& d, Faults& f) {
    service(d, kServiceShutdown, f);
    expectTerminates(1, "at shutdown", f);
    // The balance is read before the module is unloaded, so it shows what the module gave back by
    // itself in its shutdown service.
    expectReferences(libraryCalls().referencesHeld(), 0, "after shutdown", f);
    // The count above covers the module's own calls; this asks whether the library has really gone
    // from the process.
    if (soundLoaded()) f.add("the sound library stays loaded after shutdown");
}

// The plain case. The reference taken at initialisation must still be the single one after the
// frames, which catches a module that loads the library again on each update.
void present(const Subject& s, Faults& f) {
    const ModuleUnderTest& m = s.m;
    DrivenGauge d;
    if (!startScenario(m, &d, SoundOffer::Full, f)) return;
    service(d, kServiceInit, f);
    expectReferences(libraryCalls().referencesHeld(), 1, "after initialisation", f);
    frames(d, s, kScenarioFrames, f);
    expectReferences(libraryCalls().referencesHeld(), 1, "after " + std::to_string(kScenarioFrames) + " frames", f);
    shutDownReleasing(d, f);
    closeAfterCheck(&d);
}

void absent(const Subject& s, Faults& f) {
    const ModuleUnderTest& m = s.m;
    DrivenGauge d;
    if (!startScenario(m, &d, SoundOffer::Absent, f)) return;
    service(d, kServiceInit, f);
    for (int i = 0; i < kScenarioFrames; ++i) {
        // Frames are driven one at a time so that the count can be read around each. With 1
        // attempt after initialisation, the count must be at least 2, 3 and 4 after the three
        // frames.
        int attempts = libraryCalls().loadLibrary;
        frames(d, s, 1, f);
        if (libraryCalls().loadLibrary == attempts) f.add("an update did not look for the library again");
    }
    service(d, kServiceShutdown, f);
    // No load could succeed in this scenario, so even one FreeLibrary call gives back something
    // the module never took.
    if (libraryCalls().freeLibrary != 0) f.add("released a library it never had");
    expectTerminates(0, "at shutdown", f);
    closeAfterCheck(&d);
}

void appearingLater(const Subject& s, Faults& f) {
    const ModuleUnderTest& m = s.m;
    DrivenGauge d;
    if (!startScenario(m, &d, SoundOffer::Absent, f)) return;
    service(d, kServiceInit, f);
    frames(d, s, 1, f);
    // The offer changes while the module runs, after an initialisation and a frame without the
    // library. Nothing but the module's own retry in a later frame can then bind it.
    offerSound(SoundOffer::Full);
    frames(d, s, kScenarioFrames, f);
    // It does not matter which of the frames found the library, as long as exactly one reference
    // is held after them.
    expectReferences(libraryCalls().referencesHeld(), 1, "once the library could be loaded", f);
    shutDownReleasing(d, f);
    closeAfterCheck(&d);
}

// Does not use shutDownReleasing, which expects one TerminateSounds call. The module must still
// get through its shutdown without a fault and give its reference back.
void withoutTerminate(const Subject& s, Faults& f) {
    const ModuleUnderTest& m = s.m;
    DrivenGauge d;
    if (!startScenario(m, &d, SoundOffer::WithoutTerminate, f)) return;
    service(d, kServiceInit, f);
    frames(d, s, kScenarioFrames, f);
    service(d, kServiceShutdown, f);
    expectReferences(libraryCalls().referencesHeld(), 0, "after shutdown", f);
    if (soundLoaded()) f.add("the sound library stays loaded after shutdown");
    closeAfterCheck(&d);
}

// The flag sets when the other holder appears. If true, the library is offered and already loaded
// when the module initialises; if false, the module initialises without it and finds it loaded
// during the frames.
void heldByAnother(const Subject& s, bool beforeInit, Faults& f) {
    const ModuleUnderTest& m = s.m;
    DrivenGauge d;
    if (!startScenario(m, &d, beforeInit ? SoundOffer::Full : SoundOffer::Absent, f)) return;
    ModuleImage other = beforeInit ? loadSoundAsAnotherModule() : nullptr;
    service(d, kServiceInit, f);
    if (!beforeInit) other = loadSoundAsAnotherModule();
    // Without the second holder the checks below would mean nothing, so the scenario ends here,
    // after unloading the module.
    if (other == nullptr) {
        f.add("the bench could not load the stand-in library itself");
        closeAfterCheck(&d);
        return;
    }
    frames(d, s, kScenarioFrames, f);
    // Tested just for the case after initialisation. A module that finds the library loaded at its
    // initialisation may take a reference of its own, provided the balance below comes to zero.
    if (!beforeInit && libraryCalls().loadedSound != 0) {
        f.add("took a reference of its own on a library it found loaded");
    }
    service(d, kServiceShutdown, f);
    expectTerminates(1, "at shutdown", f);
    // The balance is loads less frees, so it falls below zero when the module frees more than it
    // took: one free without a load gives -1 and "released 1 reference it did not take".
    int held = libraryCalls().referencesHeld();
    if (held < 0) f.add("released " + referencesText(-held) + " it did not take");
    if (held > 0) f.add("still holds " + referencesText(held) + " after shutdown");
    // Must come before releaseSoundModule: until then the other holder's reference should keep the
    // library loaded, whatever the module did at its shutdown.
    if (!soundLoaded()) f.add("the library was unloaded under the module that holds it");
    releaseSoundModule(other);
    closeAfterCheck(&d);
}

void noBinding(const Subject& s, Faults& f) {
    const ModuleUnderTest& m = s.m;
    // Both offers are tried, since a module could behave differently when the library is there to
    // be found. If the module cannot be opened, the second round is skipped.
    for (SoundOffer offer : {SoundOffer::Full, SoundOffer::Absent}) {
        DrivenGauge d;
        if (!startScenario(m, &d, offer, f)) return;
        service(d, kServiceInit, f);
        frames(d, s, kScenarioFrames, f);
        service(d, kServiceShutdown, f);
        // Tests the total and not the references held, because a load followed by a free would
        // leave a balance of zero and go unseen.
        if (libraryCalls().total() != 0) f.add("called a library function, though it has no sound binding");
        expectTerminates(0, "at shutdown", f);
        closeAfterCheck(&d);
    }
}

// Whether the module binds the library at all, seen from its initialisation.
bool bindsAtInit(const ModuleUnderTest& m) {
    // Faults are dropped here because this run merely answers a question; the scenarios that
    // follow open the module again and report their own.
    Faults ignored;
    DrivenGauge d;
    // A module that cannot be opened counts as not binding. When the binding was not known
    // beforehand, checkSound then runs noBinding, which tries the open again with a Faults that is
    // reported.
    if (!startScenario(m, &d, SoundOffer::Full, ignored)) return false;
    callService(d, kServiceInit);
    bool binds = libraryCalls().total() != 0;
    // The answer is already taken, so the calls made by this shutdown do not affect it. It lets
    // the module give the library back before it is unloaded.
    callService(d, kServiceShutdown);
    closeAfterCheck(&d);
    return binds;
}

// One life with the sound library present: load, initialise, one frame,
// shut down, unload.
FrameOutcome oneLife(const ModuleUnderTest& m, uint64_t seed, Faults& f, int* referencesLeft) {
    DrivenGauge d;
    FrameOutcome out;
    // Unlike startScenario, this does not look for a leftover library first; checkCycles does that
    // after each life.
    offerSound(SoundOffer::Full);
    if (!openForCheck(m, &d, f)) return out;
    resetLibraryCalls();
    service(d, kServiceInit, f);
    // Has to come before tokensOf, which reads d.levelRecords: the tokens of records not yet
    // learned would be missing from the frame's values.
    learnLevelRecords(d);
    out = driveFrame(d, frameValues(tokensOf(d), seed, m.name, 0));
    // The host's own threads come and go while a gauge is loaded.
    if (std::string fault = runThreadAttachAndDetach(d); !fault.empty()) f.add(fault);
    service(d, kServiceShutdown, f);
    *referencesLeft = libraryCalls().referencesHeld();
    // closeModule and not closeAfterCheck, since the latter also releases a sound library left
    // behind and would hide from checkCycles the leak it looks for. The references were read just
    // before, while the module was still loaded.
    if (std::string fault = closeModule(&d); !fault.empty()) f.add(fault);
    return out;
}

}  // namespace

// Finds by experiment whether the module binds the library, then either compares that with what is
// known about it or stores it in m.hasSoundBinding. That member decides which rules run below, and
// expectEachHolds and shutDownInTurn take their expected numbers from it.
void checkSound(ModuleUnderTest& m, const RuleOptions& o, const RuleSink& sink) {
    bool binds = bindsAtInit(m);
    if (m.bindingKnown) {
        Faults f;
        if (m.hasSoundBinding && !binds) f.add("makes no library call at initialisation: its sound binding is missing");
        if (!m.hasSoundBinding && binds) f.add("calls library functions at initialisation, though it has no sound binding");
        report(sink, m.hasSoundBinding ? "sound.binds-library" : "sound.no-binding", f);
    } else {
        // With nothing to compare against, the observation becomes the expectation, so a note is
        // sent and no verdict.
        m.hasSoundBinding = binds;
        note(sink, binds ? "binds the sound library" : "has no sound binding");
    }
    Subject subject = {m, o.seed};
    // The scenarios further down expect references and mostly a TerminateSounds call, so a module
    // without a binding gets this single rule and leaves.
    if (!m.hasSoundBinding) {
        Faults f;
        noBinding(subject, f);
        report(sink, "sound.no-binding-no-library-calls", f);
        return;
    }
    // `run` is a plain function pointer. The two lambdas in the table convert to it because they
    // capture nothing; one that captured would not compile.
    struct Scenario {
        const char* rule;
        void (*run)(const Subject&, Faults&);
    };
    const Scenario scenarios[] = {
        {"sound.present", present},
        {"sound.absent", absent},
        {"sound.appearing-later", appearingLater},
        {"sound.without-terminate", withoutTerminate},
        {"sound.held-by-another-after-init", [](const Subject& s, Faults& f) { heldByAnother(s, false, f); }},
        {"sound.held-by-another-before-init", [](const Subject& s, Faults& f) { heldByAnother(s, true, f); }},
    };
    for (const Scenario& s : scenarios) {
        // A new Faults for each scenario keeps the verdicts apart, so a fault in one does not fail
        // the next.
        Faults f;
        s.run(subject, f);
        report(sink, s.rule, f);
    }
}

void checkCycles(const ModuleUnderTest& m, const RuleOptions& o, const RuleSink& sink) {
    Faults f;
    FrameOutcome first;
    // Cuts the path down to the file name. Without a separator find_last_of gives npos, and npos +
    // 1 wraps to 0, so the whole path is kept.
    std::string file = m.path.substr(m.path.find_last_of("/\\") + 1);
    for (uint32_t cycle = 1; cycle <= o.cycles; ++cycle) {
        // Starts at 0 because oneLife leaves it unwritten when the module cannot be opened; that
        // failure is already recorded in f.
        int left = 0;
        FrameOutcome out = oneLife(m, o.seed, f, &left);
        std::string when = "first in cycle " + std::to_string(cycle);
        if (left != 0) f.add("a cycle ended holding " + referencesText(left), when);
        // Also cleans up: the leaked library is released here, so the next cycle starts without it
        // and is judged by itself.
        if (releaseLeftoverSound() > 0) f.add("a cycle left the sound library loaded", when);
        if (moduleLoaded(file)) f.add("the module stays loaded after it is freed", when);
        for (const std::string& fault : out.faults) f.add(fault, when);
        // The first cycle is the yardstick. Each life drives frame 0 with the same seed, so later
        // results must match it bit for bit. If the first could not be opened, its outcome is
        // empty and a later one with results counts as different.
        if (cycle == 1) {
            first = out;
        } else if (std::string diff = frameDifference(first, out); !diff.empty()) {
            f.add("stopped working alike: " + diff, when);
        }
        resetSoundTerminateCalls();
    }
    report(sink, "life.load-cycles", f, std::to_string(o.cycles));
}

namespace {

// All modules loaded in one process at once, each one's library calls
// counted apart.
struct Together {
    // Refers to the caller's list, which must outlive this object. The three vectors below have
    // one entry for each module at the same index, and `open` tells whether the entry in `driven`
    // can be used.
    const std::vector<ModuleUnderTest>& modules;
    std::vector<DrivenGauge> driven;
    std::vector<LibraryCallCounts> counts;
    std::vector<bool> open;
    // One collection for each of the four rules checkTogether reports at its end.
    Faults references, lifetime, alike, terminates;

    explicit Together(const std::vector<ModuleUnderTest>& m)
        : modules(m), driven(m.size()), counts(m.size()), open(m.size(), false) {}

    // The library counts are one running total for all modules, so whatever `body` adds is charged
    // to module i. If loadLibrary goes from 3 to 4, counts[i].loadLibrary rises by 1. The body
    // must not reset the counts, nor call this again, which would charge the same calls twice.
    template <class Body>
    void attributed(size_t i, Body&& body) {
        LibraryCallCounts before = libraryCalls();
        body();
        add(counts[i], minus(libraryCalls(), before));
    }
};

// Each module alone, for the results it gives.
std::vector<std::vector<FrameOutcome>> runAlone(const std::vector<ModuleUnderTest>& modules, const RuleOptions& o,
                                                Faults& alike) {
    // Stays aligned with `modules`: one that cannot be opened keeps an empty list, and
    // framesTogether then has nothing to compare it with.
    std::vector<std::vector<FrameOutcome>> alone(modules.size());
    for (size_t i = 0; i < modules.size(); ++i) {
        DrivenGauge d;
        offerSound(SoundOffer::Full);
        if (!openForCheck(modules[i], &d, alike)) continue;
        callService(d, kServiceInit);
        learnLevelRecords(d);
        std::vector<uint32_t> tokens = tokensOf(d);
        for (uint32_t frame = 0; frame < o.frames; ++frame) {
            alone[i].push_back(driveFrame(d, frameValues(tokens, o.seed, modules[i].name, frame)));
        }
        callService(d, kServiceShutdown);
        closeAfterCheck(&d);
    }
    return alone;
}

void initialiseAll(Together& t) {
    // A loop of its own, so that all images are in the process before the first one is
    // initialised.
    for (size_t i = 0; i < t.modules.size(); ++i) t.open[i] = openForCheck(t.modules[i], &t.driven[i], t.references);
    for (size_t i = 0; i < t.modules.size(); ++i) {
        if (!t.open[i]) continue;
        t.attributed(i, [&] {
            if (std::string f = callService(t.driven[i], kServiceInit); !f.empty()) {
                t.lifetime.add(t.modules[i].name + " " + f);
            }
            learnLevelRecords(t.driven[i]);
        });
    }
}

// Expects one reference from each binding module although the process has just one copy of the
// library, as the loader counts the loads. Three binding modules give three entries of 1, not a
// single shared one.
void expectEachHolds(Together& t, const std::string& when) {
    for (size_t i = 0; i < t.modules.size(); ++i) {
        if (!t.open[i]) continue;
        int expected = t.modules[i].hasSoundBinding ? 1 : 0;
        if (t.counts[i].referencesHeld() != expected) {
            t.references.add(t.modules[i].name + " holds " + referencesText(t.counts[i].referencesHeld()) + " " + when +
                             ", not " + std::to_string(expected));
        }
    }
}

void framesTogether(Together& t, const std::vector<std::vector<FrameOutcome>>& alone, const RuleOptions& o) {
    // Frames are the outer loop, so the modules take turns within each frame. State that one
    // module disturbs in another would then show as a difference from the run alone.
    for (uint32_t frame = 0; frame < o.frames; ++frame) {
        for (size_t i = 0; i < t.modules.size(); ++i) {
            if (!t.open[i]) continue;
            const std::string& name = t.modules[i].name;
            FrameOutcome out;
            // Uses the same seed, name and frame number as runAlone, so both runs get the same
            // host values and any difference comes from the company.
            t.attributed(i, [&] { out = driveFrame(t.driven[i], frameValues(tokensOf(t.driven[i]), o.seed, name, frame)); });
            for (const std::string& fault : out.faults) t.alike.add(name + " " + fault);
            if (frame >= alone[i].size()) continue;
            if (std::string diff = frameDifference(alone[i][frame], out); !diff.empty()) {
                t.alike.add(name + " differs from its run alone: " + diff, "first in frame " + std::to_string(frame));
            }
        }
    }
}

// Shuts the modules down one after the other: the library must stay while
// any binding module still runs.
void shutDownInTurn(Together& t) {
    int stillBound = 0;
    // Adds 1 for each module that is open and binds the library; modules that failed to open hold
    // nothing and must not be waited for.
    for (size_t i = 0; i < t.modules.size(); ++i) stillBound += t.open[i] && t.modules[i].hasSoundBinding;
    for (size_t i = 0; i < t.modules.size(); ++i) {
        if (!t.open[i]) continue;
        const ModuleUnderTest& m = t.modules[i];
        // The counter runs on through all shutdowns, so each module is judged by the rise during
        // its own.
        int terminatesBefore = soundTerminateCalls();
        t.attributed(i, [&] {
            if (std::string f = callService(t.driven[i], kServiceShutdown); !f.empty()) t.lifetime.add(m.name + " " + f);
        });
        int expected = m.hasSoundBinding ? 1 : 0;
        int called = soundTerminateCalls() - terminatesBefore;
        if (called != expected) {
            t.terminates.add(m.name + " called TerminateSounds " + std::to_string(called) +
                             " times at its shutdown, not " + std::to_string(expected));
        }
        // Lowered before the test, as this module has now let go. With three binding modules the
        // values are 2, 1 and 0: the library must be there after the first two, and after the
        // third it may go.
        stillBound -= m.hasSoundBinding;
        if (stillBound > 0 && !soundLoaded()) {
            t.lifetime.add("the library was unloaded at the shutdown of " + m.name + ", while " +
                           std::to_string(stillBound) + " modules still hold it");
        }
    }
    // A second pass once all are down, reading the counts that attributed() has gathered since
    // initialisation.
    for (size_t i = 0; i < t.modules.size(); ++i) {
        if (t.open[i] && t.counts[i].referencesHeld() != 0) {
            t.references.add(t.modules[i].name + " still holds " + referencesText(t.counts[i].referencesHeld()) +
                             " after shutdown");
        }
    }
    if (soundLoaded()) t.lifetime.add("the sound library stays loaded after every module has shut down");
}

}  // namespace

// Keeps the first of each path, in the given order, and compares without regard to case, as
// Windows does with file names.
std::vector<ModuleUnderTest> distinctModules(const std::vector<ModuleUnderTest>& modules) {
    std::vector<ModuleUnderTest> distinct;
    std::set<std::string> seen;
    for (const ModuleUnderTest& m : modules) {
        std::string key = m.path;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char gives for bytes above 127.
        for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (seen.insert(key).second) distinct.push_back(m);
    }
    return distinct;
}

void checkTogether(const std::vector<ModuleUnderTest>& given, const RuleOptions& o, const RuleSink& sink) {
    // The same file twice is one module in a process: the loader hands out the same image.
    std::vector<ModuleUnderTest> modules = distinctModules(given);
    releaseLeftoverSound();
    Together t(modules);
    // Must be finished before initialiseAll: while a module is loaded, opening it again would hand
    // out the same image, and the run would not be alone.
    std::vector<std::vector<FrameOutcome>> alone = runAlone(modules, o, t.alike);
    offerSound(SoundOffer::Full);
    resetSoundTerminateCalls();
    initialiseAll(t);
    expectEachHolds(t, "after initialisation");
    framesTogether(t, alone, o);
    expectEachHolds(t, "after " + std::to_string(o.frames) + " frames");
    shutDownInTurn(t);
    // Unloading waits until shutDownInTurn has finished, so no module's image disappears while
    // another is still being shut down.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (t.open[i]) closeModule(&t.driven[i]);
    }
    // Leaves the process without the library and with none on offer, so that what runs next does
    // not inherit this setting.
    releaseLeftoverSound();
    offerSound(SoundOffer::Absent);
    report(sink, "together.one-reference-each", t.references);
    report(sink, "together.library-lifetime", t.lifetime);
    report(sink, "together.terminate-each", t.terminates);
    report(sink, "together.same-results", t.alike, std::to_string(o.frames));
}

namespace {

// Follows e_lfanew from the start of the image to the PE headers. SizeOfImage is the whole extent
// in memory, not the size of the file. An unreadable header faults here, so the caller runs this
// guarded.
uint32_t imageSizeAt(const void* base) {
    auto b = static_cast<const uint8_t*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(b + reinterpret_cast<const IMAGE_DOS_HEADER*>(b)->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

// The extent the module was loaded at.
struct Placement {
    // Null and 0 mean the module was not loaded; checkRelocated relies on both.
    void* base = nullptr;
    uint32_t size = 0;
};

// Frames of one life, the sound library offered.
std::vector<FrameOutcome> framesOfOneLife(const ModuleUnderTest& m, const RuleOptions& o, Faults& f, Placement* at) {
    std::vector<FrameOutcome> frames;
    DrivenGauge d;
    offerSound(SoundOffer::Full);
    if (!openForCheck(m, &d, f)) return frames;
    // Noted straight after the open, before any module service runs, so the placement is known
    // even if initialisation faults.
    at->base = d.module.handle;
    runChecked(f, [&] { at->size = imageSizeAt(d.module.handle); });
    if (std::string fault = callService(d, kServiceInit); !fault.empty()) f.add(fault);
    learnLevelRecords(d);
    std::vector<uint32_t> tokens = tokensOf(d);
    for (uint32_t frame = 0; frame < o.frames; ++frame) {
        frames.push_back(driveFrame(d, frameValues(tokens, o.seed, m.name, frame)));
    }
    callService(d, kServiceShutdown);
    closeAfterCheck(&d);
    return frames;
}

}  // namespace

// A host process may already hold the address a module prefers: the module
// is loaded once where it lands, then again with that range taken, and must
// give the same frames there.
void checkRelocated(const ModuleUnderTest& m, const RuleOptions& o, const RuleSink& sink) {
    Faults f;
    Placement first, moved;
    std::vector<FrameOutcome> expected = framesOfOneLife(m, o, f, &first);
    // Works because the first life has ended and its image is unloaded, which leaves the range
    // free to take. With size 0 there is no range to take; the reason is already in f and the
    // second life is skipped.
    void* taken = first.size != 0 ? reserveAddressRange(first.base, first.size) : nullptr;
    if (first.size != 0 && taken == nullptr) f.add("the bench could not take the module's address range itself");
    if (taken != nullptr) {
        std::vector<FrameOutcome> there = framesOfOneLife(m, o, f, &moved);
        if (moved.base == nullptr) f.add("cannot be loaded at another address than " + hexText(word(first.base)));
        if (moved.base == first.base) f.add("was loaded at its preferred address although it was taken");
        // Stops at the shorter list, so a second load that failed, and gave no frames, adds no
        // differences to the fault above.
        for (size_t i = 0; i < there.size() && i < expected.size(); ++i) {
            if (std::string diff = frameDifference(expected[i], there[i]); !diff.empty()) {
                f.add("moved, " + diff, "first in frame " + std::to_string(i));
            }
            for (const std::string& fault : there[i].faults) f.add("moved, " + fault);
            for (const std::string& fault : there[i].callbackFaults) f.add("moved, " + fault);
        }
        // Held until the second life is over, then given back so that later loads can use the
        // preferred address again.
        releaseAddressRange(taken);
    }
    report(sink, "life.relocated", f);
}
