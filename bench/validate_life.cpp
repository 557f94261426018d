// A module's whole life, with the sound library present, absent, appearing
// later, lacking an entry point, or held by another module; loaded and
// unloaded many times; and all modules together in one process. The
// module's own library calls are counted through its import slots, so each
// reference it takes or drops is seen.
#include <cstring>

#include "fakehost.h"
#include "libcalls.h"
#include "validate_checks.h"
#include "soundstandin.h"

namespace {

// More than one, so that a module taking a new reference at each update shows up with a count
// above 1.
constexpr int kScenarioFrames = 3;

// The counters are running totals, so the difference of two snapshots is what happened between
// them. The values fill the struct by position and must keep the order of its fields.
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

std::string referencesText(int n) { return std::to_string(n) + (n == 1 ? " reference" : " references"); }

// A fresh module for one scenario; the sound library must not be loaded yet.
bool startScenario(const ModuleUnderTest& m, Driven* d, SoundOffer offer, Faults& f) {
    // A leftover is reported against the scenario about to start, though an earlier one may have
    // caused it; the scenario still goes on.
    if (releaseLeftoverSound() > 0) f.add("the sound library was still loaded before the scenario began");
    resetSoundTerminateCalls();
    // Set before the module is opened, so the offer already holds while the module loads.
    offerSound(offer);
    if (!openForCheck(m, d, f)) return false;
    // Cleared only after opening, so the scenario counts just the calls made from its first
    // service on.
    resetLibraryCalls();
    fakeHost().calls.clear();
    return true;
}

// An empty string from callService() means no fault. A fault is recorded and the scenario carries
// on, so one run can report several.
void service(Driven& d, uint32_t code, Faults& f) {
    if (std::string fault = callService(d, code); !fault.empty()) f.add(fault);
}

// The frame index starts again at 0 on each call, so absent(), which asks for one frame at a time,
// drives frame 0 every time.
void frames(Driven& d, const ModuleUnderTest& m, int count, Faults& f) {
    std::vector<uint32_t> tokens = tokensOf(d);
    for (int i = 0; i < count; ++i) {
        FrameOutcome out = driveFrame(d, frameValues(tokens, 1, m.name, static_cast<uint32_t>(i)));
        for (const std::string& fault : out.faults) f.add(fault);
    }
}

// Compares exactly: a reference too few is as much a fault as one too many.
void expectReferences(int held, int expected, const std::string& when, Faults& f) {
    if (held != expected) f.add(when + " it holds " + referencesText(held) + ", not " + std::to_string(expected));
}

// Counts from the last resetSoundTerminateCalls(), which startScenario() makes for each scenario.
void expectTerminates(int expected, const std::string& when, Faults& f) {
    if (soundTerminateCalls() != expected) {
        f.add(when + " TerminateSounds was called " + std::to_string(soundTerminateCalls()) + " times, not " +
              std::to_string(expected));
    }
}

// The count is checked before and after the frames, so a reference taken or dropped by an update
// is told apart from one mishandled at initialisation.
void present(const ModuleUnderTest& m, Faults& f) {
    Driven d;
    if (!startScenario(m, &d, SoundOffer::Full, f)) return;
    service(d, kServiceInit, f);
    expectReferences(libraryCalls().referencesHeld(), 1, "after initialisation", f);
    frames(d, m, kScenarioFrames, f);
    expectReferences(libraryCalls().referencesHeld(), 1, "after " + std::to_string(kScenarioFrames) + " frames", f);
    service(d, kServiceShutdown, f);
    expectTerminates(1, "at shutdown", f);
    expectReferences(libraryCalls().referencesHeld(), 0, "after shutdown", f);
    // Asked while the module is still open: its shutdown service, not its unloading, has to let
    // the library go.
    if (soundLoaded()) f.add("the sound library stays loaded after shutdown");
    closeAfterCheck(&d);
}

void absent(const ModuleUnderTest& m, Faults& f) {
    Driven d;
    if (!startScenario(m, &d, SoundOffer::Absent, f)) return;
    service(d, kServiceInit, f);
    for (int i = 0; i < kScenarioFrames; ++i) {
        // Taken anew before each frame, so every single update must add at least one load attempt;
        // a burst of attempts in one frame cannot cover for the others.
        int attempts = libraryCalls().loadLibrary;
        frames(d, m, 1, f);
        if (libraryCalls().loadLibrary == attempts) f.add("an update did not look for the library again");
    }
    service(d, kServiceShutdown, f);
    if (libraryCalls().freeLibrary != 0) f.add("released a library it never had");
    expectTerminates(0, "at shutdown", f);
    closeAfterCheck(&d);
}

void appearingLater(const ModuleUnderTest& m, Faults& f) {
    Driven d;
    if (!startScenario(m, &d, SoundOffer::Absent, f)) return;
    service(d, kServiceInit, f);
    frames(d, m, 1, f);
    // The offer changes under a module that is already running. The three frames that follow must
    // leave one reference in all, where loading at each of them would leave three.
    offerSound(SoundOffer::Full);
    frames(d, m, kScenarioFrames, f);
    expectReferences(libraryCalls().referencesHeld(), 1, "once the library could be loaded", f);
    service(d, kServiceShutdown, f);
    expectTerminates(1, "at shutdown", f);
    expectReferences(libraryCalls().referencesHeld(), 0, "after shutdown", f);
    if (soundLoaded()) f.add("the sound library stays loaded after shutdown");
    closeAfterCheck(&d);
}

// Only the end state is checked. Whether the module keeps the library during the frames or drops
// it on finding the entry point absent is left open.
void withoutTerminate(const ModuleUnderTest& m, Faults& f) {
    Driven d;
    if (!startScenario(m, &d, SoundOffer::WithoutTerminate, f)) return;
    service(d, kServiceInit, f);
    frames(d, m, kScenarioFrames, f);
    service(d, kServiceShutdown, f);
    expectReferences(libraryCalls().referencesHeld(), 0, "after shutdown", f);
    if (soundLoaded()) f.add("the sound library stays loaded after shutdown");
    closeAfterCheck(&d);
}

void heldByAnother(const ModuleUnderTest& m, bool beforeInit, Faults& f) {
    Driven d;
    // In the late case the library is absent during initialisation, so the module cannot take a
    // reference before the bench loads the library as the other holder.
    if (!startScenario(m, &d, beforeInit ? SoundOffer::Full : SoundOffer::Absent, f)) return;
    HMODULE other = beforeInit ? loadSoundAsAnotherModule() : nullptr;
    service(d, kServiceInit, f);
    if (!beforeInit) other = loadSoundAsAnotherModule();
    // Without the other holder the scenario proves nothing about the module, so it stops here,
    // with the module closed but not shut down.
    if (other == nullptr) {
        f.add("the bench could not load the stand-in library itself");
        closeAfterCheck(&d);
        return;
    }
    frames(d, m, kScenarioFrames, f);
    // Applies to the late case only; when the library was there before initialisation, the module
    // may take a reference of its own.
    if (!beforeInit && libraryCalls().loadedSound != 0) {
        f.add("took a reference of its own on a library it found loaded");
    }
    service(d, kServiceShutdown, f);
    expectTerminates(1, "at shutdown", f);
    // The sign tells the two faults apart: -1 reads as "released 1 reference it did not take", 1
    // as "still holds 1 reference".
    int held = libraryCalls().referencesHeld();
    if (held < 0) f.add("released " + referencesText(-held) + " it did not take");
    if (held > 0) f.add("still holds " + referencesText(held) + " after shutdown");
    // The bench's own reference is still out, so the library can be gone only if it was released
    // once too often. This has to be asked before the FreeLibrary() below.
    if (!soundLoaded()) f.add("the library was unloaded under the module that holds it");
    FreeLibrary(other);
    closeAfterCheck(&d);
}

void noBinding(const ModuleUnderTest& m, Faults& f) {
    // Each offer gets a fresh module and cleared counters. If the module cannot be opened, the
    // remaining offer is not tried.
    for (SoundOffer offer : {SoundOffer::Full, SoundOffer::Absent}) {
        Driven d;
        if (!startScenario(m, &d, offer, f)) return;
        service(d, kServiceInit, f);
        frames(d, m, kScenarioFrames, f);
        service(d, kServiceShutdown, f);
        if (libraryCalls().total() != 0) f.add("called a library function, though it has no sound binding");
        expectTerminates(0, "at shutdown", f);
        closeAfterCheck(&d);
    }
}

// Whether the module binds the library at all, seen from its initialisation.
bool bindsAtInit(const ModuleUnderTest& m) {
    // Faults met in this probe are dropped; the checks that follow open the module again and
    // record their own.
    Faults ignored;
    Driven d;
    // A module that cannot be opened gives the same answer as one without a binding.
    if (!startScenario(m, &d, SoundOffer::Full, ignored)) return false;
    callService(d, kServiceInit);
    // Read before the shutdown service, whose own library calls must not count as binding.
    bool binds = libraryCalls().total() != 0;
    callService(d, kServiceShutdown);
    closeAfterCheck(&d);
    return binds;
}

// One life with the sound library present: load, initialise, one frame,
// shut down, unload.
FrameOutcome oneLife(const ModuleUnderTest& m, Faults& f, int* referencesLeft) {
    Driven d;
    FrameOutcome out;
    offerSound(SoundOffer::Full);
    // On failure the outcome is empty and *referencesLeft is not written, so the caller has to
    // preset it.
    if (!openForCheck(m, &d, f)) return out;
    resetLibraryCalls();
    service(d, kServiceInit, f);
    learnLevelRecords(d);
    // Seed and frame index are fixed, so each life is fed alike and checkCycles() can compare any
    // cycle with the first.
    out = driveFrame(d, frameValues(tokensOf(d), 1, m.name, 0));
    // The references are counted after this service and before the module is closed, so what
    // remains is what shutdown failed to drop.
    service(d, kServiceShutdown, f);
    *referencesLeft = libraryCalls().referencesHeld();
    closeDriven(&d);
    return out;
}

}  // namespace

// For a module whose binding is not known beforehand, this writes what it observed into
// hasSoundBinding. checkTogether() relies on that field, so this check has to come first.
void checkSound(ModuleUnderTest& m, Verdicts& verdicts) {
    bool binds = bindsAtInit(m);
    if (bindingKnown(m.name)) {
        Faults f;
        if (m.hasSoundBinding && !binds) f.add("makes no library call at initialisation: its sound binding is missing");
        if (!m.hasSoundBinding && binds) f.add("calls library functions at initialisation, though it has no sound binding");
        verdict(verdicts, m.hasSoundBinding ? "binds the sound library" : "has no sound binding", f);
    } else {
        m.hasSoundBinding = binds;
        std::printf("  note  %s\n", binds ? "binds the sound library" : "has no sound binding");
    }
    // The scenarios below expect references and a TerminateSounds call, which a module without a
    // binding never makes.
    if (!m.hasSoundBinding) {
        Faults f;
        noBinding(m, f);
        verdict(verdicts, "calls no library function whether or not a sound library is there", f);
        return;
    }
    // A plain function pointer is enough because the two lambdas capture nothing; they only fix
    // the beforeInit argument.
    struct Scenario {
        const char* name;
        void (*run)(const ModuleUnderTest&, Faults&);
    };
    const Scenario scenarios[] = {
        {"sound library present: one reference from initialisation to shutdown, TerminateSounds once", present},
        {"sound library absent: works, looks again at every update, releases nothing", absent},
        {"sound library appearing later: taken once, released once", appearingLater},
        {"sound library without TerminateSounds: works, nothing called, released", withoutTerminate},
        {"sound library loaded by another module after initialisation: not taken, not released",
         [](const ModuleUnderTest& mm, Faults& f) { heldByAnother(mm, false, f); }},
        {"sound library loaded by another module before initialisation: own reference taken and dropped",
         [](const ModuleUnderTest& mm, Faults& f) { heldByAnother(mm, true, f); }},
    };
    for (const Scenario& s : scenarios) {
        Faults f;
        s.run(m, f);
        verdict(verdicts, s.name, f);
    }
}

void checkCycles(const ModuleUnderTest& m, const ValidateOptions& o, Verdicts& verdicts) {
    Faults f;
    FrameOutcome first;
    // Without a separator find_last_of() returns npos, and npos + 1 wraps to 0, which keeps the
    // whole path. "out/navdisc.gau" has its separator at 3 and gives "navdisc.gau".
    std::string file = m.path.substr(m.path.find_last_of("/\\") + 1);
    for (uint32_t cycle = 1; cycle <= o.cycles; ++cycle) {
        // Stays 0 when oneLife() cannot open the module, so that failure is not also reported as a
        // lost reference.
        int left = 0;
        FrameOutcome out = oneLife(m, f, &left);
        std::string when = "cycle " + std::to_string(cycle);
        // The cycle number goes in the second argument, so the fault's own text is the same
        // whichever cycle it occurs in.
        if (left != 0) f.add("a cycle ended holding " + referencesText(left), "first in " + when);
        if (releaseLeftoverSound() > 0) f.add("a cycle left the sound library loaded", "first in " + when);
        // Looks the module up by file name without taking a reference; a handle here means that
        // something still holds it after oneLife() closed it.
        if (GetModuleHandleA(file.c_str()) != nullptr) f.add("the module stays loaded after it is freed", "first in " + when);
        for (const std::string& fault : out.faults) f.add(fault, "first in " + when);
        if (cycle == 1) {
            // The first cycle is the yardstick for all later ones, so a fault present from the
            // start shows up in its outcome, not as a difference.
            first = out;
        } else if (std::string diff = frameDifference(first, out); !diff.empty()) {
            f.add("stopped working alike: " + diff, "first in " + when);
        }
        resetSoundTerminateCalls();
    }
    verdict(verdicts, "loaded, driven and unloaded " + std::to_string(o.cycles) +
                          " times: no reference left behind, the same results every time", f);
}

void checkTogether(const std::vector<ModuleUnderTest>& modules, const ValidateOptions& o, Verdicts& verdicts) {
    // One collection for each of the four verdicts at the end. A module that cannot be opened is
    // recorded too: under alike when run alone, under references when run with the others.
    Faults references, lifetime, alike, terminates;
    const uint32_t frameCount = o.frames;
    releaseLeftoverSound();

    // Each module alone first, for the results it gives.
    std::vector<std::vector<FrameOutcome>> alone(modules.size());
    for (size_t i = 0; i < modules.size(); ++i) {
        Driven d;
        offerSound(SoundOffer::Full);
        // Leaves alone[i] empty, which later means that there is nothing to compare this module
        // with.
        if (!openForCheck(modules[i], &d, alike)) continue;
        callService(d, kServiceInit);
        learnLevelRecords(d);
        std::vector<uint32_t> tokens = tokensOf(d);
        for (uint32_t frame = 0; frame < frameCount; ++frame) {
            // Stored so that alone[i][frame] is the result for that frame. Seed, name and frame
            // number are the same as in the joint run, which makes the two comparable.
            alone[i].push_back(driveFrame(d, frameValues(tokens, o.seed, modules[i].name, frame)));
        }
        callService(d, kServiceShutdown);
        closeAfterCheck(&d);
    }

    offerSound(SoundOffer::Full);
    resetSoundTerminateCalls();
    std::vector<Driven> driven(modules.size());
    std::vector<LibraryCallCounts> counts(modules.size());
    std::vector<bool> open(modules.size(), false);
    auto attributed = [&](size_t i, auto&& body) {
        // The library counters are shared by all modules, so a module's part is what they gain
        // while its own code runs. Any service or frame called outside attributed() would be
        // missing from its count.
        LibraryCallCounts before = libraryCalls();
        body();
        add(counts[i], minus(libraryCalls(), before));
    };
    // All modules are opened before any is initialised, so each initialisation already runs with
    // the others loaded.
    for (size_t i = 0; i < modules.size(); ++i) open[i] = openForCheck(modules[i], &driven[i], references);
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!open[i]) continue;
        attributed(i, [&] {
            if (std::string f = callService(driven[i], kServiceInit); !f.empty()) lifetime.add(modules[i].name + " " + f);
            learnLevelRecords(driven[i]);
        });
    }
    // Checks every open module at the same moment, so a module whose count is off is named even
    // when another's error would even out the total.
    auto expectEach = [&](const std::string& when) {
        for (size_t i = 0; i < modules.size(); ++i) {
            if (!open[i]) continue;
            int expected = modules[i].hasSoundBinding ? 1 : 0;
            if (counts[i].referencesHeld() != expected) {
                references.add(modules[i].name + " holds " + referencesText(counts[i].referencesHeld()) + " " + when +
                               ", not " + std::to_string(expected));
            }
        }
    };
    expectEach("after initialisation");
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        // Modules take turns within a frame: each runs frame 0 before any runs frame 1, so state
        // that one disturbs in another shows up as a difference from its run alone.
        for (size_t i = 0; i < modules.size(); ++i) {
            if (!open[i]) continue;
            FrameOutcome out;
            attributed(i, [&] { out = driveFrame(driven[i], frameValues(tokensOf(driven[i]), o.seed, modules[i].name, frame)); });
            for (const std::string& fault : out.faults) alike.add(modules[i].name + " " + fault);
            if (frame < alone[i].size()) {
                if (std::string diff = frameDifference(alone[i][frame], out); !diff.empty()) {
                    alike.add(modules[i].name + " differs from its run alone: " + diff, "first in frame " + std::to_string(frame));
                }
            }
        }
    }
    expectEach("after " + std::to_string(frameCount) + " frames");

    int bindingModules = 0;
    // Adds 1 for a module that is both open and bound, otherwise 0; modules that failed to open
    // hold nothing and must not be waited for.
    for (size_t i = 0; i < modules.size(); ++i) bindingModules += open[i] && modules[i].hasSoundBinding;
    int stillBound = bindingModules;
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!open[i]) continue;
        // The terminate counter runs on across modules, so only its rise during this shutdown
        // belongs to this module.
        int terminatesBefore = soundTerminateCalls();
        attributed(i, [&] {
            if (std::string f = callService(driven[i], kServiceShutdown); !f.empty()) lifetime.add(modules[i].name + " " + f);
        });
        int expectedTerminates = modules[i].hasSoundBinding ? 1 : 0;
        if (soundTerminateCalls() - terminatesBefore != expectedTerminates) {
            terminates.add(modules[i].name + " called TerminateSounds " +
                           std::to_string(soundTerminateCalls() - terminatesBefore) + " times at its shutdown, not " +
                           std::to_string(expectedTerminates));
        }
        // Lowered before the test, so it counts the modules still to shut down. With three bound
        // modules it reads 2, 1, 0: the library must be there after the first two, and after the
        // last this test is skipped and the one below the loop takes over.
        stillBound -= modules[i].hasSoundBinding;
        if (stillBound > 0 && !soundLoaded()) {
            lifetime.add("the library was unloaded at the shutdown of " + modules[i].name + ", while " +
                         std::to_string(stillBound) + " modules still hold it");
        }
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        if (open[i] && counts[i].referencesHeld() != 0) {
            references.add(modules[i].name + " still holds " + referencesText(counts[i].referencesHeld()) + " after shutdown");
        }
    }
    if (soundLoaded()) lifetime.add("the sound library stays loaded after every module has shut down");
    for (size_t i = 0; i < modules.size(); ++i) {
        if (open[i]) closeDriven(&driven[i]);
    }
    // Leaves no library loaded and none on offer for whatever runs next.
    releaseLeftoverSound();
    offerSound(SoundOffer::Absent);

    verdict(verdicts, "each module holds exactly its one sound-library reference from initialisation to shutdown", references);
    verdict(verdicts, "the sound library stays loaded until the last module shuts down, and then goes", lifetime);
    verdict(verdicts, "each module calls TerminateSounds once at its own shutdown", terminates);
    verdict(verdicts, "every module gives the same results together as alone (" + std::to_string(frameCount) + " frames)", alike);
}
