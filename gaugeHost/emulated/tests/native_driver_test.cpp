// The host layer's own driver (driver.h) built natively: every shipped
// module opened, driven and closed in the process's one emulated machine,
// its records read through host pointers at the same addresses, and the
// faults of host reads and trap slots worded as the Windows host words them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap.h"
#include "driver.h"
#include "module.h"
#include "fakehost.h"
#include "libcalls.h"
#include "pe.h"
#include "soundstandin.h"

namespace {

const char* const kShipped[] = {"beacondial", "climbdial", "heatdial1", "heatdial2", "horizonball",
                                "landcue",    "lubedial1", "lubedial2", "magcard",   "navdisc",
                                "speeddial",  "spooldial1", "spooldial2", "tankpair", "timepiece"};

std::string shipped(const std::string& gauge) {
    const char* dir = std::getenv("GAUGE_BUILD_DIR");
    return std::string(dir != nullptr ? dir : "build") + "/modules/" + gauge + ".gau";
}

class NativeDriver : public ::testing::Test {
protected:
    void SetUp() override {
        resetFakeHost("native");
        offerSound(SoundOffer::Full);
    }
};

TEST_F(NativeDriver, EveryShippedModuleRunsFramesThroughTheDriver) {
    for (const char* gauge : kShipped) {
        DrivenGauge d;
        std::string error;
        ASSERT_TRUE(openGauge(shipped(gauge), &d, &error)) << error;
        // The image lies where the module's own pointers say, in the host too.
        EXPECT_TRUE(imageContains(d.module.handle, d.module.gauge)) << gauge;
        EXPECT_EQ(d.module.importTable->host_table.get(), d.table.get()) << gauge;
        EXPECT_FALSE(d.chain.empty()) << gauge;
        for (int frame = 0; frame < 3; ++frame) {
            const Frame& f = runFrame(d, {});
            EXPECT_TRUE(f.serviceFaults.empty() && f.callbackFaults.empty() && !f.crashed) << gauge;
            EXPECT_EQ(f.elements.size(), d.chain.size()) << gauge;
        }
        closeGauge(d);
        EXPECT_EQ(d.module.handle, nullptr);
    }
}

TEST_F(NativeDriver, ModulesShareTheMachineEachAtItsOwnBase) {
    DrivenGauge first, second, moved;
    std::string error;
    ASSERT_TRUE(openGauge(shipped("speeddial"), &first, &error)) << error;
    ASSERT_TRUE(openGauge(shipped("navdisc"), &second, &error)) << error;
    EXPECT_NE(first.module.handle, second.module.handle);
    closeGauge(first);
    // Its preferred range taken, the module is moved and still works.
    void* taken = reserveAddressRange(second.module.handle, 0x1000);
    EXPECT_EQ(taken, nullptr) << "a range the module holds cannot be taken";
    closeGauge(second);
    ASSERT_TRUE(openGauge(shipped("speeddial"), &first, &error)) << error;
    void* preferred = first.module.handle;
    closeGauge(first);
    taken = reserveAddressRange(preferred, 0x1000);
    ASSERT_NE(taken, nullptr);
    ASSERT_TRUE(openGauge(shipped("speeddial"), &moved, &error)) << error;
    EXPECT_NE(moved.module.handle, preferred);
    const Frame& f = runFrame(moved, {});
    EXPECT_TRUE(f.callbackFaults.empty() && !f.crashed);
    closeGauge(moved);
    releaseAddressRange(taken);
}

// The shipped module with a high word set in the name of every numeric
// entry of its resource tree (types, ids and languages), written where the
// test may write. The system's lookup reads only the low word.
std::string withResourceHighWords(const std::string& gauge) {
    std::ifstream in(shipped(gauge), std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    uint32_t headers = word(0x3C), optional = headers + 24, root = word(optional + 96 + 2 * 8);
    uint32_t sections = word(headers + 4) >> 16, optionalBytes = word(headers + 20) & 0xFFFF, rootAt = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        uint32_t at = optional + optionalBytes + 40 * i;
        if (word(at + 12) == root) rootAt = word(at + 20);
    }
    std::function<void(uint32_t)> mark = [&](uint32_t dir) {
        uint32_t count = (word(rootAt + dir + 12) & 0xFFFF) + (word(rootAt + dir + 12) >> 16);
        for (uint32_t i = 0; i < count; ++i) {
            size_t entry = rootAt + dir + 16 + 8 * i;
            if (!(word(entry) & 0x80000000u)) file[entry + 3] = 0x20;
            if (word(entry + 4) & 0x80000000u) mark(word(entry + 4) & 0x7FFFFFFF);
        }
    };
    mark(0);
    std::string path = testing::TempDir() + "/highwords-" + gauge + ".gau";
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return path;
}

TEST_F(NativeDriver, ResourcesAreFoundByTheLowWordOfTheirIds) {
    DrivenGauge plain, marked;
    std::string error;
    ASSERT_TRUE(openGauge(shipped("speeddial"), &plain, &error)) << error;
    ASSERT_TRUE(openGauge(withResourceHighWords("speeddial"), &marked, &error)) << error;
    std::vector<uint32_t> ids = resourceIdsInImage(plain.module.handle, 2);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(resourceIdsInImage(marked.module.handle, 2), ids);
    for (uint32_t id : ids) {
        Bitmap8 a = readBitmap(plain.module.handle, id), b = readBitmap(marked.module.handle, id);
        EXPECT_TRUE(b.found && b.englishUs) << id;
        EXPECT_EQ(b.pixels, a.pixels) << id;
    }
    EXPECT_EQ(fileVersionOf(marked.module), fileVersionOf(plain.module));
    closeGauge(plain);
    closeGauge(marked);
}

TEST_F(NativeDriver, HostReadsAndTrapSlotsFailAsOnWindows) {
    std::string fault;
    volatile uintptr_t wild = 0x10;
    EXPECT_FALSE(guarded([&] { (void)*reinterpret_cast<volatile const uint32_t*>(wild); }, &fault));
    EXPECT_EQ(fault.rfind("crashed: access violation reading 0x00000010 at ", 0), 0u) << fault;

    DrivenGauge d;
    std::string error;
    ASSERT_TRUE(openModule(shipped("speeddial"), &d, &error)) << error;
    // A module that calls slot 5 of its table: the call fails with the trap's words.
    CallResult r = callModule(d, "slot 5", codeAddress(d.table->slots[5]), {}, false);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.fault.what, "called host table slot 5 (byte offset 20), which a module must never use");
    closeModule(&d);
}

TEST_F(NativeDriver, ALibraryTheHostLoadedIsFoundByNameWhenNoneIsOffered) {
    offerSound(SoundOffer::Absent);
    ModuleImage other = loadSoundAsAnotherModule();
    ASSERT_NE(other, nullptr);
    DrivenGauge d;
    std::string error;
    ASSERT_TRUE(openGauge(shipped("speeddial"), &d, &error)) << error;
    resetLibraryCalls();
    runFrame(d, {});
    runService(d, kServiceShutdown);
    EXPECT_EQ(libraryCalls().loadedSound, libraryCalls().loadLibrary);
    EXPECT_TRUE(soundLoaded()) << "the host's own reference keeps it";
    closeModule(&d);
    releaseSoundModule(other);
    EXPECT_FALSE(soundLoaded());
}

}  // namespace
