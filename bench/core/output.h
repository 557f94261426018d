// How the bench ends and reports: every command exits with one of three
// codes, and a module or file it cannot use is reported one way.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotUse = 1;       // a module or file the bench cannot use
inline constexpr int kExitWrongArguments = 2;  // with a usage message

// Prints "gaugebench: cannot use this module or file: WHY" on standard
// error and returns kExitCannotUse.
int cannotUse(const std::string& why);

// printf's %.*g, the way the bench has always written its numbers.
std::string formatNumber(double value, int significantDigits);

// The file's size in bytes, 0 when it cannot be read.
uint64_t fileSize(const std::string& path);

// The most a flight script, a bench script or a batch list may hold: far
// above any real one, and small enough to read whole.
inline constexpr size_t kLargestScriptBytes = 4u << 20;

// The whole file (a Linux path is mapped as for modules), at most `limit`
// bytes; false with the reason when it cannot be opened, is a folder or a
// device, or holds more (read no further than that, so an endless stream
// ends too).
bool readWholeFile(const std::string& path, size_t limit, std::string* text, std::string* error);

