// The one sequence both hosts drive each module through for comparison:
// load, start (code 4), one frame per host-value state, a click at the
// centre of every click area, one more frame, stop (code 12), and what the
// module did with the library-loading functions. `Host` is the native or
// the emulated driver behind the same few calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace steps {

struct State {
    std::string label;
    std::map<uint32_t, double> values;
};

// A value as a C number, or as its 64 bits after '#' ("#7ff4000000000001"):
// NaN payloads and signalling NaNs written exactly.
inline double valueOf(const char* text, char** end) {
    if (*text != '#') return std::strtod(text, end);
    uint64_t bits = std::strtoull(text + 1, end, 16);
    if (*end == text + 1) *end = const_cast<char*>(text);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The module a state is for: "navdisc/round 3" only navdisc's; a label
// without '/' every module's.
inline bool stateFor(const State& state, const std::string& module) {
    size_t slash = state.label.find('/');
    return slash == std::string::npos || (slash == module.size() && state.label.compare(0, slash, module) == 0);
}

// One state a line: "LABEL TOKEN=VALUE ...", '#' starts a comment line.
inline bool parseStates(const std::string& text, std::vector<State>* states, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        State state;
        if (!(words >> state.label) || state.label[0] == '#') continue;
        for (std::string word; words >> word;) {
            size_t equals = word.find('=');
            char* tokenEnd = nullptr;
            char* valueEnd = nullptr;
            unsigned long token = equals == std::string::npos ? 0 : std::strtoul(word.c_str(), &tokenEnd, 0);
            double value = equals == std::string::npos ? 0 : valueOf(word.c_str() + equals + 1, &valueEnd);
            if (equals == std::string::npos || tokenEnd != word.c_str() + equals || valueEnd == word.c_str() + equals + 1 ||
                *valueEnd != '\0' || token > 0xFFFFFFFFul) {
                *error = "line " + std::to_string(number) + ": " + word + " is not TOKEN=VALUE";
                return false;
            }
            state.values[static_cast<uint32_t>(token)] = value;
        }
        states->push_back(state);
    }
    return true;
}

struct ClickTarget {
    size_t area;
    int32_t x, y;
};

template <class Host>
void driveModule(Host& host, const std::string& path, const std::vector<State>& states, FILE* out) {
    auto emit = [out](const Step& step) { std::fprintf(out, "%s\n", line(step).c_str()); };
    std::string error;
    if (!host.open(path, &error)) {
        emit({.module = host.name(), .step = "load", .elements = {}, .faults = {error}, .events = {}, .refreshed = {}, .counts = {}});
        return;
    }
    emit(host.service(4, "start"));
    const State* last = nullptr;
    for (const State& state : states) {
        if (!stateFor(state, host.name())) continue;
        emit(host.frame(state.values, "frame " + state.label));
        last = &state;
    }
    for (const ClickTarget& target : host.clickTargets()) {
        emit(host.click(target, "click " + std::to_string(target.area)));
    }
    if (last != nullptr) emit(host.frame(last->values, "frame after the clicks"));
    emit(host.service(12, "stop"));
    emit(host.close("unload"));
}

}  // namespace steps
