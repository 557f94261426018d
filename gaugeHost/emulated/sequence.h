// The one sequence both hosts drive each module through for comparison:
// load, start (code 4), one frame per host-value state, a click at the
// centre of every click area, one more frame, stop (code 12), and what the
// module did with the library-loading functions. `Host` is the native or
// the emulated driver behind the same few calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace report {

struct State {
    std::string label;
    std::map<uint32_t, double> values;
};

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
            double value = equals == std::string::npos ? 0 : std::strtod(word.c_str() + equals + 1, &valueEnd);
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
        emit({.module = host.name(), .step = "load", .elements = {}, .faults = {error}, .events = {}, .counts = {}});
        return;
    }
    emit(host.service(4, "start"));
    for (const State& state : states) emit(host.frame(state.values, "frame " + state.label));
    for (const ClickTarget& target : host.clickTargets()) {
        emit(host.click(target, "click " + std::to_string(target.area)));
    }
    if (!states.empty()) emit(host.frame(states.back().values, "frame after the clicks"));
    emit(host.service(12, "stop"));
    emit(host.close("unload"));
}

}  // namespace report
