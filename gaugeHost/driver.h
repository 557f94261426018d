// Drives a module the way the host does, the one way the tests, the bench
// and the validator all use: loaded by its absolute file name with both
// exports found by name, the fake host's table stored, the service codes,
// frames (code 6, the element source records filled from the host values by
// token, every value callback with the host's text buffer for strings,
// code 10), clicks and unloading. Every call into module code goes through
// the guard (guard.h) and, on Windows, the checked-call thunk (call.h), on
// the emulated host the machine's call (emulated/machine.h); every fault
// in module code is reported one way, as a ModuleFault. Two builds carry
// it: the Windows one loads with the system loader and calls natively
// (driver_windows.cpp), the emulated one maps and calls modules in the
// process's emulated machine (driver_emulated.cpp).
#pragma once

#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "call.h"
#include "callrecords.h"
#include "fakehost.h"
#include "guard.h"
#include "module.h"
#include "moduleimage.h"
#include "text.h"

// Memory for what the host hands to a module by address (its function
// table, the text buffer, the click point), where the module's 32-bit
// pointers reach it: ordinary memory on Windows, the host region of the
// machine's memory on the emulated host. Never on the host's stack.
void* allocateModuleFacing(size_t bytes);
void releaseModuleFacing(void* block);

// One such record, owned like a unique_ptr and zero-initialised.
template <class T>
class ModuleFacing {
public:
    ModuleFacing() : object_(new (allocateModuleFacing(sizeof(T))) T{}) {}
    ~ModuleFacing() { reset(); }
    ModuleFacing(ModuleFacing&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ModuleFacing& operator=(ModuleFacing&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

private:
    void reset() {
        if (object_ == nullptr) return;
        object_->~T();
        releaseModuleFacing(object_);
        object_ = nullptr;
    }
    T* object_;
};

// Has `report` called with the fault when a call into module code hangs,
// on the watchdog's thread and just before the watchdog ends the process:
// for a program that must answer for the hang over a pipe first.
void onModuleHang(void (*report)(const ModuleFault& fault));

// One element after the value callbacks of a frame.
struct ElementFrame {
    ElementHeader* element;
    std::vector<double> results;  // one per callback, in valueCallbacksOf order
    std::string text;             // string elements: what the callback wrote
    bool hidden;                  // bit 30 after the callbacks
};

struct Frame {
    std::vector<ElementFrame> elements;
    std::vector<ModuleFault> serviceFaults;   // of the update and the draw
    std::vector<ModuleFault> callbackFaults;  // of the value callbacks
    std::vector<SentEvent> events;            // sent during the frame, in order
    std::vector<uint32_t> updateTokens;       // refreshed by the update, in call order
    bool crashed = false;                     // a call did not return, or a record could not be used
    ModuleFault crash;                        // the first such fault; with stopAtCrash the frame ended there
};
// The events' codes alone, in order.
std::vector<uint32_t> eventCodes(const Frame& frame);
// A module loaded by the driver and driven frame by frame: what the host
// keeps of it, and its last frame.
struct DrivenGauge {
    GaugeModule module;
    ModuleFacing<HostTable> table;         // the fake host, every unused slot a trap
    std::vector<ElementHeader*> chain;
    std::vector<VarRecord*> levelRecords;  // learned from one update's refreshVar calls
    Frame last;                            // what runFrame saw, as drawing reads it
};

// The full form of a module path given on a command line (on Windows its
// Windows form). A relative path must not be left to the library search,
// which skips the current directory once a DLL directory is set.
std::string absoluteModulePath(const std::string& path);
std::string hexText(uint32_t value);  // "0x1a2b"

// Loads the module, counts its library calls, stores the host table and walks
// the element chain (guarded); `error` says what failed.
bool openModule(const std::string& path, DrivenGauge* gauge, std::string* error);
// FreeLibrary only: a caller that initialised the module shuts it down
// first. The fault of the entry point at process detach, "" when none.
std::string closeModule(DrivenGauge* gauge);
// Starts and ends a thread, so that the module's entry point runs for
// thread attach and detach, timed by the watchdog; its crash, "" when none.
std::string runThreadAttachAndDetach(DrivenGauge& gauge);
// The short form for a caller that needs no fault of its own: openModule and
// code 4 (`error` says what failed); code 12, if it was opened, and unloading.
bool openGauge(const std::string& path, DrivenGauge* gauge, std::string* error);
void closeGauge(DrivenGauge& gauge);

// One call into module code and what came of it.
struct CallResult {
    bool returned = false;  // false: it crashed, called a trap slot, or the bench threw under it
    CallOutcome outcome = {};
    ModuleFault fault;      // set when it did not return or broke the calling convention
    bool ok() const { return returned && outcome.balanced(); }
};
CallResult callModule(const DrivenGauge& gauge, const std::string& callee, const void* code,
                      std::initializer_list<uint32_t> args, bool returnsDouble);

// The cheapest calls the host can make, for the frame-cost loops: no
// convention check and no watchdog name, made inside a guard (a fault fails
// the guarded call). On Windows a plain call through the pointer, on the
// emulated host one run of the machine.
#if defined(__i386__)
inline void callServiceBare(ServiceCallback service, GaugeHeader* gauge, uint32_t code) { service(gauge, code, 0); }
inline double callValueBare(ValueCallback callback, ElementHeader* element) { return callback(element); }
#else
void callServiceBare(ServiceCallback service, GaugeHeader* gauge, uint32_t code);
double callValueBare(ValueCallback callback, ElementHeader* element);
#endif
// Callbacks that do nothing, with the conventions of a service and of a
// value callback: what a bare call costs by itself.
ServiceCallback emptyServiceCallback();
ValueCallback emptyValueCallback();

CallResult runService(DrivenGauge& gauge, uint32_t code, uint32_t extra = 0);
CallResult runValueCallback(DrivenGauge& gauge, ElementHeader* element, const ElementCallback& callback);
// The click callback of mouse area `area` (an index in the mouse list), at `point`.
// The point is handed to the callback in the driver's memory.
CallResult runClick(DrivenGauge& gauge, size_t area, Point point);
// Runs one update and keeps the records it refreshed, in call order.
CallResult learnLevelRecords(DrivenGauge& gauge);

// A call as the watch board names it: "navdisc service_callback at +0x1008".
std::string watchedCallName(const DrivenGauge& gauge, const std::string& callee, const void* code);

// "element 3 (needle)", "element 3 (needle) value_callback"
std::string elementName(const DrivenGauge& gauge, const ElementHeader* element);
std::string callbackName(const DrivenGauge& gauge, const ElementHeader* element, const char* field);
size_t elementRecordBytes(uint32_t kind);

// What the drawing code would read outside the module of its records: an
// element record, or a needle's scale table, that does not lie inside the
// image ("element 3 (needle) scale table of 4294967295 points lies outside
// the module"); empty when all do. Counts are taken in 64 bits.
std::string drawnRecordsProblem(const DrivenGauge& gauge);

// Host variables given to every source record by token.
void fillSources(ElementHeader* element, const HostValues& values);

// The host's text buffer with guard bytes on both sides; a module is handed
// one only as a ModuleFacing<TextBuffer>.
struct TextBuffer {
    static constexpr size_t kGuardBytes = 64;
    char bytes[kGuardBytes + kHostTextBufferBytes + kGuardBytes];
};
char* prepareTextBuffer(TextBuffer& buffer);  // fills it with a pattern, returns the text start
bool textTerminated(const TextBuffer& buffer);
bool textGuardsIntact(const TextBuffer& buffer);
std::string textOf(const TextBuffer& buffer);

// One whole frame: update, sources filled, every value callback, draw; kept
// as the gauge's last frame. With `stopAtCrash` the frame ends at the first
// call that did not return, for a caller that gives up on the module there.
const Frame& runFrame(DrivenGauge& gauge, const HostValues& values, bool stopAtCrash = false);
