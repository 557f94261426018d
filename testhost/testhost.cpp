/*
 * Loads one gauge module for a test, calls its callbacks through the module's own records and
 * turns breaches of the calling and flag conventions into test failures. load() brings the module
 * in, resets the logs and installs the fake host's table, so it must run before the methods that
 * read module.gauge. callValue, service and click take a function pointer from a record and run it
 * through callChecked; callValue hands back st0 and click hands back eax. levelRecord and
 * setHostValueAndUpdate run an update and rely on the fake host's shared call log and values.
 */
#include "testhost.h"

#include "conventions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Differs from both the 'X' fill and NUL, so a terminator written just past the buffer shows as
// well as stray text does.
constexpr unsigned char kGuardByte = 0xA5;
int terminateCalls = 0;

std::string soundDir(SoundLibrary which) {
    switch (which) {
    case SoundLibrary::Full:
        return toWindowsPath(GAUGE_SOUND_DIR "/full");
    case SoundLibrary::WithoutTerminate:
        return toWindowsPath(GAUGE_SOUND_DIR "/noterminate");
    case SoundLibrary::Absent:
        break;
    }
    // Absent breaks out of the switch to here, so the search moves to a directory of its own
    // instead of staying on the one offered before.
    return toWindowsPath(GAUGE_SOUND_DIR "/absent");
}

}  // namespace

// Called by the stand-in sound library's TerminateSounds.
extern "C" __declspec(dllexport) void soundStandInTerminated() { ++terminateCalls; }

std::string modulePath(const std::string& name) {
    return std::string(GAUGE_MODULE_DIR) + "/" + name + ".gau";
}

// SetDllDirectoryA replaces the directory of the previous call, so offers do not add up. A library
// that is already loaded stays loaded.
void offerSoundLibrary(SoundLibrary which) { SetDllDirectoryA(soundDir(which).c_str()); }

HMODULE loadSoundLibraryAsAnotherModule() {
    // The path is complete, so the result does not depend on what was offered. Each successful
    // load adds a reference, which the caller has to release.
    return LoadLibraryA((soundDir(SoundLibrary::Full) + "\\GaugeSound.dll").c_str());
}

bool soundLibraryLoaded() { return GetModuleHandleA("GaugeSound") != nullptr; }
int soundTerminateCalls() { return terminateCalls; }
void resetSoundCalls() { terminateCalls = 0; }

double quietNaN() { return std::numeric_limits<double>::quiet_NaN(); }
double infinity() { return std::numeric_limits<double>::infinity(); }

// ------------------------------------------------------------------ fixture

void GaugeTest::load(const std::string& name) {
    std::string error;
    ASSERT_TRUE(loadGaugeModule(modulePath(name), &module, &error)) << error;
    // The counters are cleared only once the module is in, so sound calls made while loading are
    // not held against the test.
    resetFakeHost(module.name.c_str());
    resetLibraryCalls();
    resetSoundCalls();
    countLibraryCallsOf(module.handle);
    installHostTable(module, &fakeHost().table);
}

void GaugeTest::TearDown() {
    unloadGaugeModule(&module);
    offerSoundLibrary(SoundLibrary::Absent);
}

std::string GaugeTest::where(const ElementHeader* element, const char* field) const {
    // Stays "?" when the element is not in this module's chain.
    std::string place = "?";
    auto all = elementChain(module.gauge);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == element) place = std::to_string(i);
    }
    std::string out = module.name + " element " + place + " (" + elementKindName(element->kind) + ")";
    if (*field) out += std::string(" ") + field;
    return out;
}

ElementHeader* GaugeTest::checkedElement(size_t place, uint32_t kind) {
    auto all = chain();
    if (place >= all.size()) {
        ADD_FAILURE() << module.name << " has no element " << place;
        return nullptr;
    }
    // A wrong kind is recorded as a failure, but the pointer is still returned; only a place past
    // the end gives null.
    EXPECT_EQ(all[place]->kind, kind) << module.name << " element " << place << " kind";
    return all[place];
}

double GaugeTest::callValue(ElementHeader* element, const char* field, bool marks) {
    ValueCallback callback = nullptr;
    for (const ElementCallback& c : valueCallbacksOf(element)) {
        if (std::strcmp(c.field, field) == 0) callback = c.callback;
    }
    if (callback == nullptr) {
        ADD_FAILURE() << where(element, field) << " has no such callback";
        return 0.0;
    }
    std::vector<uint32_t> flagsBefore;
    // Flags of the whole chain are saved before the call, because a callback that marks a
    // neighbour by mistake can only be seen by comparison.
    auto all = chain();
    for (ElementHeader* e : all) flagsBefore.push_back(e->image_flags);

    CallOutcome out = callChecked(codeAddress(callback), {word(element)}, true);
    EXPECT_TRUE(out.balanced()) << where(element, field) << " " << conventionFault(out);
    EXPECT_TRUE(out.leftOneFloat()) << where(element, field)
                                    << " did not return one 64-bit float on the x87 stack";
    for (size_t i = 0; i < all.size(); ++i) {
        if (const char* fault = imageFlagsFault(flagsBefore[i], all[i]->image_flags, all[i] == element, marks)) {
            ADD_FAILURE() << where(element, field) << " " << fault
                          << (all[i] == element ? "" : " (" + where(all[i]) + ")") << ": 0x" << std::hex
                          << flagsBefore[i] << " became 0x" << all[i]->image_flags;
        }
    }
    return out.st0;
}

double GaugeTest::callText(StringElement* element, bool marks) {
    // Refilled for each call, so text from an earlier call cannot pass for new output and a
    // missing NUL stays visible.
    std::memset(textArea_, 'X', kHostTextBufferBytes);
    std::memset(textArea_ + kHostTextBufferBytes, kGuardByte, kGuardBytes);
    element->text_buffer = textArea_;
    return callValue(&element->header, "value_callback", marks);
}

std::string GaugeTest::text() const {
    return std::string(textArea_, strnlen(textArea_, kHostTextBufferBytes));
}

bool GaugeTest::textTerminated() const {
    return std::memchr(textArea_, 0, kHostTextBufferBytes) != nullptr;
}

bool GaugeTest::guardIntact() const {
    for (size_t i = 0; i < kGuardBytes; ++i) {
        // The cast matters where char is signed: 0xA5 would read as -91 and never equal 165.
        if (static_cast<unsigned char>(textArea_[kHostTextBufferBytes + i]) != kGuardByte) return false;
    }
    return true;
}

void GaugeTest::service(uint32_t code, uint32_t extra) {
    CallOutcome out = callChecked(codeAddress(module.gauge->service_callback),
                                  {word(module.gauge), code, extra}, false);
    EXPECT_TRUE(out.balanced()) << module.name << " service callback, code " << code << ", "
                                << conventionFault(out);
}

int32_t GaugeTest::click(size_t areaIndex) {
    auto areas = mouseAreas(module.gauge);
    if (areaIndex >= areas.size() || areas[areaIndex]->kind != kMouseChild) {
        ADD_FAILURE() << module.name << " mouse area " << areaIndex << " is not a click area";
        return -1;
    }
    // One pixel inside the box's top left corner, in the gauge's coordinates.
    POINT point = {areas[areaIndex]->box.x + 1, areas[areaIndex]->box.y + 1};
    CallOutcome out = callChecked(codeAddress(areas[areaIndex]->callback.click),
                                  {word(&point), areas[areaIndex]->mouse_flags}, false);
    EXPECT_TRUE(out.balanced()) << module.name << " mouse area " << areaIndex << " callback "
                                << conventionFault(out);
    return static_cast<int32_t>(out.eax);
}

VarRecord* GaugeTest::levelRecord(uint32_t token) {
    size_t first = fakeHost().calls.size();
    service(kServiceUpdate);
    VarRecord* found = nullptr;
    for (size_t i = first; i < fakeHost().calls.size(); ++i) {
        const HostCall& call = fakeHost().calls[i];
        // No break, so the last refresh of the token wins if the update makes several.
        if (call.slot == kHostSlotRefreshVar && call.token == token) found = call.record;
    }
    // Drops the entries this update added, so the lookup leaves no trace in the log that a test
    // may go on to check.
    fakeHost().calls.resize(first);
    return found;
}

void GaugeTest::setHostValueAndUpdate(uint32_t token, double value) {
    fakeHost().values[token] = value;
    service(kServiceUpdate);
}

int brightestNear(const Bitmap8& bitmap, int x, int y, int radius) {
    int best = -1;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Keeps to a disc and to the bitmap: radius 1 reads the centre and its four
            // neighbours, not the corners (1 + 1 > 1). With no pixel inside, the result stays -1.
            if (dx * dx + dy * dy > radius * radius || !bitmap.contains(x + dx, y + dy)) continue;
            best = std::max(best, bitmap.colour(x + dx, y + dy).brightness());
        }
    }
    return best;
}
