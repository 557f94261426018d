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

// The most a flight script, a bench script or a batch list may hold: far
// above any real one, and small enough to read whole (readWholeFile,
// core/platform.h).
inline constexpr size_t kLargestScriptBytes = 4u << 20;

