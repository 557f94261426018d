// What the rules observe of a module driven through the driver (driver.h):
// frames as comparable bit patterns, snapshots of its writable data with
// each changed byte named by the record it lies in, and seeded awkward
// values for its host variables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "conventions.h"
#include "moduleimage.h"
#include "driver.h"

using TokenValues = HostValues;

// One service call, guarded; empty when it returned with the stack kept,
// else what went wrong: "service code 6 crashed: ... at navdisc.gau+0x1a2b".
std::string callService(DrivenGauge& driven, uint32_t code, uint32_t extra = 0);

// One whole frame: update, sources filled, every value callback, draw.
struct FrameOutcome {
    std::vector<uint64_t> results;  // bit patterns, in chain and callback order
    std::vector<std::string> texts;
    std::vector<uint32_t> events;
    std::vector<std::string> faults;          // of the service callback
    std::vector<std::string> callbackFaults;  // of the value callbacks
};
FrameOutcome driveFrame(DrivenGauge& driven, const TokenValues& values);
// Empty when both frames gave the same results, texts and events.
std::string frameDifference(const FrameOutcome& expected, const FrameOutcome& actual);

// Every token the module's source records name, and its gauge-level tokens.
std::vector<uint32_t> tokensOf(const DrivenGauge& driven);

// The module's writable data at one moment.
struct Snapshot {
    std::vector<DataSection> sections;
    std::vector<std::string> bytes;
};
Snapshot takeSnapshot(ModuleImage module);
// Takes the current bytes of [address, address + size) into the snapshot.
void syncSnapshot(Snapshot& snapshot, const void* address, size_t size);
struct ChangedRange {
    uint8_t* start;
    uint32_t size;
};
std::vector<ChangedRange> changesSince(const Snapshot& snapshot);

// What a byte of the module's data is: "element 2 (string) +184 text_buffer",
// "gauge-level record 4 (token 115) +12 value", ".bss+0x10"...
std::string describeAddress(const DrivenGauge& driven, const void* address);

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
