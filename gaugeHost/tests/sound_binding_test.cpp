// The sound-library binding of every module that has one, driven through its
// whole life with the stand-in library present, absent, appearing later,
// lacking an entry point, or already held by someone else. The module's own
// LoadLibraryA / GetModuleHandleA / GetProcAddress / FreeLibrary calls are
// counted through its import slots.
#include "testhost.h"

namespace {

// The gauges whose manifest entry declares a sound binding.
std::vector<std::string> gaugesWithSound() {
    // A gauge whose manifest entry has no binding is left out here, so it gets no SoundBinding
    // tests at all.
    std::vector<std::string> names;
    for (const std::string& name : shippedGauges(ALL_GAUGES)) {
        if (shippedEntry(name).soundBinding) names.push_back(name);
    }
    return names;
}

// WithParamInterface adds the gauge name to a fixture base that is already there, where
// TestWithParam would bring in a second one.
class SoundBinding : public GaugeTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        // The library is withdrawn before the module loads, so each test starts without it and
        // must offer it itself before the service call that should find it.
        offerSoundLibrary(SoundOffer::Absent);
        // A fatal failure in SetUp skips the test body. A library left over from an earlier test
        // would otherwise spoil the reference counts here.
        ASSERT_FALSE(soundLoaded()) << "a sound library was left loaded by an earlier test";
        load(GetParam());
    }
    const LibraryCallCounts& calls() const { return libraryCalls(); }
};

TEST_P(SoundBinding, PresentAtInitHoldsOneReferenceFromInitToShutdown) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceInit);
    EXPECT_EQ(calls().loadLibrary, 1) << module.name << " code 4";
    // Exactly three lookups: one for each entry point, made once at init.
    EXPECT_EQ(calls().getProcAddress, 3) << module.name << " code 4 looks up play, stop, terminate";
    for (int frame = 0; frame < 3; ++frame) {
        service(kServiceUpdate);
        service(kServiceDraw);
    }
    // The count covers attempts since loading, so 1 after three frames means no update or draw
    // even tried to load the library again.
    EXPECT_EQ(calls().loadLibrary, 1) << module.name << " updates took another reference";
    EXPECT_EQ(calls().getModuleHandle, 0) << module.name << " looked the library up though its own reference holds it";
    EXPECT_EQ(calls().getProcAddress, 3) << module.name << " looked the entry points up again";
    EXPECT_EQ(calls().referencesHeld(), 1) << module.name;
    EXPECT_EQ(soundTerminateCalls(), 0) << module.name;

    service(kServiceShutdown);
    // Terminate and release are both tied to shutdown; the check before it shows that no frame
    // called terminate early.
    EXPECT_EQ(soundTerminateCalls(), 1) << module.name << " TerminateSounds at code 12";
    EXPECT_EQ(calls().freeLibrary, 1) << module.name << " released once";
    EXPECT_EQ(calls().referencesHeld(), 0) << module.name;
    EXPECT_FALSE(soundLoaded()) << module.name << " left the library loaded";
}

TEST_P(SoundBinding, AbsentLibraryIsRetriedAtEveryUpdateAndNothingIsReleased) {
    service(kServiceInit);
    EXPECT_EQ(calls().loadLibrary, 1) << module.name;
    for (int frame = 1; frame <= 3; ++frame) {
        service(kServiceUpdate);
        service(kServiceDraw);
        // One attempt at init plus one per update gives 2, 3 and 4. The check follows the draw, so
        // a draw that tried to load would also break it.
        EXPECT_EQ(calls().loadLibrary, 1 + frame) << module.name << " one fresh attempt per update";
    }
    service(kServiceShutdown);
    // loadLibrary counts attempts and loadedSound the ones that succeeded: here 4 attempts and 0
    // successes, so there is nothing to free.
    EXPECT_EQ(calls().loadedSound, 0) << module.name;
    EXPECT_EQ(calls().freeLibrary, 0) << module.name;
    EXPECT_EQ(soundTerminateCalls(), 0) << module.name;
}

TEST_P(SoundBinding, LibraryAppearingLaterIsTakenOnceAndReleasedOnce) {
    service(kServiceInit);
    service(kServiceUpdate);
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceUpdate);
    service(kServiceUpdate);
    // Init and the first update fail, the second update succeeds and the third must not load
    // again. loadedSound is checked because loadLibrary also counts the two failures.
    EXPECT_EQ(calls().loadedSound, 1) << module.name << " the first update that can load it takes it";
    EXPECT_EQ(calls().referencesHeld(), 1) << module.name;
    service(kServiceShutdown);
    EXPECT_EQ(soundTerminateCalls(), 1) << module.name;
    EXPECT_EQ(calls().referencesHeld(), 0) << module.name;
    EXPECT_FALSE(soundLoaded()) << module.name;
}

TEST_P(SoundBinding, LibraryHeldBySomeoneElseIsNeverReleasedByTheModule) {
    service(kServiceInit);  // absent: the module takes no reference
    HMODULE other = loadSoundAsAnotherModule();
    ASSERT_NE(other, nullptr);
    service(kServiceUpdate);  // found through GetModuleHandleA
    service(kServiceUpdate);
    EXPECT_EQ(calls().loadedSound, 0) << module.name << " took a reference it does not need";
    // Two updates make two lookups, which leaves none for init.
    EXPECT_EQ(calls().getModuleHandle, 2) << module.name << " without a reference of its own, every update looks again";
    service(kServiceShutdown);
    // Terminate depends on the library being found, not on owning a reference to it, so it is
    // called once even though nothing is freed.
    EXPECT_EQ(soundTerminateCalls(), 1) << module.name;
    EXPECT_EQ(calls().freeLibrary, 0) << module.name << " released a reference it did not take";
    EXPECT_TRUE(soundLoaded()) << module.name << " unloaded the library under its owner";
    // Dropping the test's own reference must unload the library. If it stayed loaded, the module
    // would have kept a reference, and the next SetUp would stop at its assertion.
    FreeLibrary(other);
    EXPECT_FALSE(soundLoaded());
}

TEST_P(SoundBinding, AlreadyLoadedAtInitStillTakesAndDropsItsOwnReference) {
    offerSoundLibrary(SoundOffer::Full);
    // The other holder comes first, so init finds the library already in the process and must
    // still take its own reference. The count goes from 1 to 2, and shutdown brings it back to 1.
    HMODULE other = loadSoundAsAnotherModule();
    ASSERT_NE(other, nullptr);
    service(kServiceInit);
    service(kServiceUpdate);
    service(kServiceShutdown);
    EXPECT_EQ(calls().loadedSound, 1) << module.name;
    EXPECT_EQ(calls().freeLibrary, 1) << module.name;
    EXPECT_TRUE(soundLoaded()) << module.name << " dropped the other module's reference";
    FreeLibrary(other);
    EXPECT_FALSE(soundLoaded());
}

TEST_P(SoundBinding, MissingTerminateEntryPointIsNotCalled) {
    offerSoundLibrary(SoundOffer::WithoutTerminate);
    service(kServiceInit);
    service(kServiceUpdate);
    service(kServiceShutdown);
    EXPECT_EQ(soundTerminateCalls(), 0) << module.name;
    // The missing entry point must not make shutdown skip the release of the library.
    EXPECT_EQ(calls().referencesHeld(), 0) << module.name;
    EXPECT_FALSE(soundLoaded()) << module.name;
}

TEST_P(SoundBinding, ShutdownWithoutInitStillBindsTerminatesAndReleases) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceShutdown);
    // No earlier call has bound the library, so this one load happens inside shutdown itself,
    // before terminate and release.
    EXPECT_EQ(calls().loadedSound, 1) << module.name;
    EXPECT_EQ(soundTerminateCalls(), 1) << module.name;
    EXPECT_EQ(calls().freeLibrary, 1) << module.name;
    EXPECT_FALSE(soundLoaded()) << module.name;
}

TEST_P(SoundBinding, DrawAndUpdateCallNoHostOperationBeyondTheRefreshes) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceInit);
    EXPECT_TRUE(fakeHost().calls.empty()) << module.name << " code 4 called the host";
    service(kServiceDraw);
    service(kServiceDraw);
    // The call log is not cleared between the steps, so this check covers init and both draws.
    EXPECT_TRUE(fakeHost().calls.empty()) << module.name << " code 10 called the host";
    service(kServiceUpdate);
    // An empty log passes too: a gauge may refresh nothing, but whatever it calls must be a
    // refresh.
    for (const HostCall& call : fakeHost().calls) {
        EXPECT_EQ(call.slot, kHostSlotRefreshVar) << module.name << " code 6";
    }
    // Shutdown gives back the reference taken at init, which the next test's SetUp relies on.
    service(kServiceShutdown);
}

// The gauge list is built while the tests are registered, before any SetUp runs. Each gauge name
// becomes the test's suffix, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shipped, SoundBinding, ::testing::ValuesIn(gaugesWithSound()),
                         [](const auto& info) { return info.param; });

}  // namespace
