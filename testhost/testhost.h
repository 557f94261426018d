// Test host: drives a shipped .gau module under Wine the way the simulator
// does, through the fake host table, and checks every call it makes into
// the module against the calling and flag conventions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "call.h"
#include "fakehost.h"
#include "libcalls.h"
#include "module.h"
#include "pe.h"
#include "records.h"
#include "text.h"

// Where the build put a module.
std::string modulePath(const std::string& name);

// ------------------------------------------------------------ sound library

enum class SoundLibrary { Absent, Full, WithoutTerminate };

// Decides which stand-in (if any) LoadLibraryA("GaugeSound") finds from now on.
void offerSoundLibrary(SoundLibrary which);
// Loads the full stand-in by path, as another module of the process would.
HMODULE loadSoundLibraryAsAnotherModule();
bool soundLibraryLoaded();
int soundTerminateCalls();
void resetSoundCalls();

// --------------------------------------------------------------- the fixture

// A module loaded fresh for every test, with the fake host installed and the
// module's library calls counted. Derived fixtures call load() in SetUp.
class GaugeTest : public ::testing::Test {
protected:
    GaugeModule module;

    void load(const std::string& name);
    void TearDown() override;

    // Element at `place` in the chain (root is 0), checked to be of `kind`.
    template <class Element>
    Element* element(size_t place, uint32_t kind) {
        return reinterpret_cast<Element*>(checkedElement(place, kind));
    }
    ElementHeader* checkedElement(size_t place, uint32_t kind);
    std::vector<ElementHeader*> chain() const { return elementChain(module.gauge); }

    // Calls one value callback of `element` through its record field, the
    // way the host does, and checks the conventions: stack balanced, one
    // double returned, bit 2 set (unless `marks` is false), host bits kept,
    // no other element's flags touched.
    double callValue(ElementHeader* element, const char* field = "value_callback",
                     bool marks = true);
    template <class Element>
    double callValue(Element* element, const char* field = "value_callback", bool marks = true) {
        return callValue(&element->header, field, marks);
    }

    // A string callback with the host's text buffer (guard bytes after it).
    double callText(StringElement* element, bool marks = true);
    std::string text() const;         // what the last callText left, up to the NUL
    bool textTerminated() const;      // a NUL inside the buffer
    bool guardIntact() const;         // nothing written past the buffer

    void service(uint32_t code, uint32_t extra = 0);
    int32_t click(size_t areaIndex);  // index in the mouse-area list

    // The gauge-level record of `token`, learned from the refreshVar calls
    // of one update; null if the gauge has none with that token.
    VarRecord* levelRecord(uint32_t token);
    // Sets a host variable and runs one update so the gauge-level records hold it.
    void setHostValueAndUpdate(uint32_t token, double value);
    std::string where(const ElementHeader* element, const char* field = "") const;

private:
    static constexpr size_t kGuardBytes = 64;
    char textArea_[kHostTextBufferBytes + kGuardBytes];
};

// Brightest pixel (mean of r, g, b) within `radius` of (x, y): a face has a
// mark where a scale point lies when this is high.
int brightestNear(const Bitmap8& bitmap, int x, int y, int radius);

// The value-table helpers tests use for NaN and infinities.
double quietNaN();
double infinity();
