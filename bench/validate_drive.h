// Drives a module the way the host does, for the checks of `validate`: every
// call into the module is guarded and stack-checked, the module's own
// library calls are counted, and its writable data can be compared before
// and after a call, with each changed byte named by the record it lies in.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "conventions.h"
#include "module.h"
#include "text.h"

using TokenValues = std::map<uint32_t, double>;

struct Driven {
    GaugeModule module;
    HostTable table;  // the fake host with escaping traps
    std::vector<ElementHeader*> chain;
    std::vector<VarRecord*> levelRecords;  // learned from one update's refreshVar calls
};

// The full Windows form of a module path given on the command line. A
// relative path must not be left to the library search, which skips the
// current directory once a DLL directory is set.
std::string absoluteModulePath(const std::string& path);

// Loads the module, counts its library calls, stores the host table.
bool openDriven(const std::string& path, Driven* driven, std::string* error);
void closeDriven(Driven* driven);

// What a wrong stack change means: "left 4 bytes of its arguments on the stack".

// One service call, guarded; empty when it returned with the stack kept.
std::string callService(Driven& driven, uint32_t code, uint32_t extra = 0);
// Runs one update and keeps the records it refreshed, in call order.
std::string learnLevelRecords(Driven& driven);

// "navdisc element 3 (needle) value_callback"
std::string callbackName(const Driven& driven, const ElementHeader* element, const char* field);
std::string elementName(const Driven& driven, const ElementHeader* element);
size_t elementRecordBytes(uint32_t kind);

// The host's text buffer with guard bytes on both sides.
struct TextBuffer {
    static constexpr size_t kGuardBytes = 64;
    char bytes[kGuardBytes + kHostTextBufferBytes + kGuardBytes];
};
char* prepareTextBuffer(TextBuffer& buffer);  // fills it with a pattern, returns the text start
bool textTerminated(const TextBuffer& buffer);
bool textGuardsIntact(const TextBuffer& buffer);
std::string textOf(const TextBuffer& buffer);

// Host variables given to every source record by token; token 0 reads 0.0.
void fillSources(ElementHeader* element, const TokenValues& values);

// One whole frame: update, sources filled, every value callback, draw.
struct FrameOutcome {
    std::vector<uint64_t> results;  // bit patterns, in chain and callback order
    std::vector<std::string> texts;
    std::vector<uint32_t> events;
    std::vector<std::string> faults;          // of the service callback
    std::vector<std::string> callbackFaults;  // of the value callbacks
};
FrameOutcome driveFrame(Driven& driven, const TokenValues& values);
// Empty when both frames gave the same results, texts and events.
std::string frameDifference(const FrameOutcome& expected, const FrameOutcome& actual);

// Every token the module's source records name, and its gauge-level tokens.
std::vector<uint32_t> tokensOf(const Driven& driven);

// The module's writable data at one moment.
struct Snapshot {
    std::vector<DataSection> sections;
    std::vector<std::string> bytes;
};
Snapshot takeSnapshot(HMODULE module);
// Takes the current bytes of [address, address + size) into the snapshot.
void syncSnapshot(Snapshot& snapshot, const void* address, size_t size);
struct ChangedRange {
    BYTE* start;
    uint32_t size;
};
std::vector<ChangedRange> changesSince(const Snapshot& snapshot);
const BYTE* snapshotBytesAt(const Snapshot& snapshot, const void* address);

// What a byte of the module's data is: "element 2 (string) +184 text_buffer",
// "gauge-level record 4 (token 115) +12 value", ".bss+0x10"...
std::string describeAddress(const Driven& driven, const void* address);

// Seeded values of every awkward sort a host variable might hold.
struct Rng {
    uint64_t state;
    uint64_t next();
    uint32_t below(uint32_t n);
    double unit();  // [0, 1)
};
Rng seededRng(uint64_t seed, const std::string& salt);
double awkwardValue(Rng& rng);
std::string valueText(double value);
