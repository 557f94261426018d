// What the checks of `validate` share: fault lists, verdicts, the known
// exceptions to the callback rules, opening a module for a check and the
// seeded values of a frame.
#include <cstdio>

#include "fakehost.h"
#include "validate_checks.h"
#include "soundstandin.h"

namespace {

// Gives the checks their common frame: a check opens its module, collects what goes wrong in a
// Faults list and hands that list to verdict, which prints it and counts a pass or a failure. This
// limit applies to the printout alone; the list keeps every distinct fault.
constexpr size_t kFaultsShown = 6;

const std::vector<CallbackException> kExceptions = {
    {.module = "landcue", .kind = kString, .marksFlags = false, .sendsEvents = true, .writesLevelToken = 115},
};

}  // namespace

// Faults are told apart by key alone, so a repeat raises the count and its own detail is dropped.
void Faults::add(const std::string& key, const std::string& detail) {
    auto found = byKey.find(key);
    if (found != byKey.end()) {
        ++entries[found->second].count;
        return;
    }
    // The index is taken before the push, when the size equals the new entry's position.
    byKey[key] = entries.size();
    entries.push_back({detail.empty() ? key : key + " (" + detail + ")", 1});
}

void verdict(Verdicts& verdicts, const std::string& check, const Faults& faults) {
    if (faults.empty()) {
        ++verdicts.passed;
        std::printf("  pass  %s\n", check.c_str());
        return;
    }
    ++verdicts.failed;
    std::printf("  FAIL  %s\n", check.c_str());
    // Nine distinct faults print six lines and "... and 3 more"; repeats of one fault take a
    // single line.
    for (size_t i = 0; i < faults.entries.size() && i < kFaultsShown; ++i) {
        const Faults::Entry& e = faults.entries[i];
        if (e.count > 1) {
            std::printf("          %s [%zu times]\n", e.text.c_str(), e.count);
        } else {
            std::printf("          %s\n", e.text.c_str());
        }
    }
    if (faults.entries.size() > kFaultsShown) {
        std::printf("          ... and %zu more\n", faults.entries.size() - kFaultsShown);
    }
    // Flushed so that the lines already printed survive if a later check brings the process down.
    std::fflush(stdout);
}

const CallbackException* exceptionFor(const std::string& module, const ElementHeader* element) {
    for (const CallbackException& e : kExceptions) {
        // Matches by module and element kind, so an exception covers all elements of that kind in
        // the module.
        if (module == e.module && element->kind == e.kind) return &e;
    }
    return nullptr;
}

const std::vector<CallbackException>& callbackExceptions() { return kExceptions; }

bool openForCheck(const ModuleUnderTest& m, Driven* driven, Faults& faults) {
    std::string error;
    if (openDriven(m.path, driven, &error)) return true;
    faults.add(error);
    return false;
}

void closeAfterCheck(Driven* driven) {
    // Unloading comes first, so that the module's own shutdown code has run before leftovers are
    // released.
    closeDriven(driven);
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
    resetSoundTerminateCalls();
}

TokenValues frameValues(const std::vector<uint32_t>& tokens, uint64_t seed, const std::string& module,
                        uint32_t frame) {
    // The frame number is part of the seed text, as in "landcue#3", so one frame can be reproduced
    // without running those before it.
    Rng rng = seededRng(seed, module + "#" + std::to_string(frame));
    TokenValues values;
    for (uint32_t token : tokens) {
        // Token 0 and repeats draw nothing from the generator: {39, 0, 39, 12} takes two values.
        // The order of the tokens therefore decides which value each one gets.
        if (token != 0 && !values.count(token)) values[token] = awkwardValue(rng);
    }
    return values;
}
