// Command-line options of the formatter's proof.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProofOptions {
    bool all = false;          // every one of the 2^32 patterns
    uint64_t stride = 0;       // every stride-th pattern (0: none)
    bool halves = false;       // every exact half in the gauges' ranges
    unsigned threads = 1;
    std::vector<std::string> formats;  // empty: every format the proof knows
};

// Parses the command line; on bad input prints why (or the help) and returns
// false with `exitCode` set.
bool parseProofOptions(int argc, char** argv, ProofOptions& options, int& exitCode);
