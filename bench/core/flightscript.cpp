/*
 * Parses timed variable changes and works out what each host variable holds at a given moment.
 * Parsing collects the changes in written order and then sorts them by time; the evaluation
 * replays that sorted list from the start values on each call and keeps nothing between calls, so
 * moments may be asked for in any order. A failed parse can leave the script partly filled.
 */
#include "core/flightscript.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "core/numbers.h"
#include "core/output.h"
#include "core/platform.h"

namespace {

// Times and durations: finite and not negative, or the frame count is
// meaningless.
bool parseSeconds(const std::string& text, double* value) {
    // The detailed reason is dropped because the callers word their own message.
    std::string ignored;
    std::optional<double> v = parseValue(text, false, &ignored);
    if (!v || *v < 0) return false;
    *value = *v;
    return true;
}

std::string lineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Reads "TOKEN=VALUE" words up to the next keyword.
bool readAssignments(const std::vector<std::string>& words, size_t* i, int line,
                     std::vector<std::pair<uint32_t, double>>* into, std::string* error) {
    // Stops at the first word without '=' and leaves the index on it, so the caller finds "over"
    // or the next keyword there.
    while (*i < words.size() && words[*i].find('=') != std::string::npos) {
        std::string why;
        std::optional<Setting> setting = parseSetting(words[*i], &why);
        if (!setting) {
            *error = lineError(line, "cannot read '" + words[*i] + "' as TOKEN=VALUE: " + why);
            return false;
        }
        into->push_back({setting->token, setting->value});
        ++*i;
    }
    if (into->empty()) {
        *error = lineError(line, "expected TOKEN=VALUE");
        return false;
    }
    return true;
}

bool parseLine(const std::string& raw, int line, FlightScript* script, bool* hasEnd, std::string* error) {
    std::string text = raw.substr(0, raw.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;

    double at = 0;
    if (words[0].rfind("t=", 0) != 0 || !parseSeconds(words[0].substr(2), &at)) {
        *error = lineError(line, "a line starts with t=SECONDS (finite, not negative)");
        return false;
    }
    if (words.size() == 1) {
        *error = lineError(line, "nothing happens at t=" + words[0].substr(2));
        return false;
    }
    size_t i = 1;
    // One line may hold several actions: "t=2 set 5=1 ramp 6=10 over 3 end" gives a jump and a
    // ramp that both start at 2, and an end at 2.
    while (i < words.size()) {
        const std::string keyword = words[i++];
        if (keyword == "end") {
            // With several ends the earliest counts. The flag is needed because an end of 0 is
            // also the default and could not be told from "t=0 end".
            script->end = *hasEnd ? std::min(script->end, at) : at;
            *hasEnd = true;
            continue;
        }
        if (keyword != "set" && keyword != "ramp") {
            *error = lineError(line, "expected set, ramp or end, found '" + keyword + "'");
            return false;
        }
        std::vector<std::pair<uint32_t, double>> assignments;
        if (!readAssignments(words, &i, line, &assignments, error)) return false;
        double duration = 0;
        if (keyword == "ramp") {
            // Both "over" and its number must be present before either is indexed.
            if (i + 1 >= words.size() || words[i] != "over" || !parseSeconds(words[i + 1], &duration)) {
                *error = lineError(line, "ramp needs 'over SECONDS' (finite, not negative)");
                return false;
            }
            i += 2;
        }
        for (auto [token, target] : assignments) {
            script->changes.push_back({at, token, target, duration, line});
        }
    }
    return true;
}

// One variable's latest change as a straight line in time; a jump has equal ends. From 2 to 6
// seconds and 10 to 30, the value at 3 is 10 + 20 * 1 / 4 = 15.
struct Segment {
    double from, to;          // seconds
    double startValue, endValue;
    double at(double t) const {
        // Holds the target once the change is complete, and keeps a zero-length change away from
        // the division.
        if (t >= to || to <= from) return endValue;
        return startValue + (endValue - startValue) * (t - from) / (to - from);
    }
};

}  // namespace

bool parseFlightScript(const std::string& text, FlightScript* script, std::string* error) {
    *script = FlightScript{};
    std::istringstream in(text);
    bool hasEnd = false;
    int line = 0;
    for (std::string raw; std::getline(in, raw);) {
        if (!parseLine(raw, ++line, script, &hasEnd, error)) return false;
    }
    // The sort must be stable: changes at the same time keep their written order, and the last one
    // written takes effect.
    std::stable_sort(script->changes.begin(), script->changes.end(),
                     [](const VariableChange& a, const VariableChange& b) { return a.at < b.at; });
    if (!hasEnd) {
        // The last change to start need not be the last to finish: a ramp at 1 over 10 beside a
        // jump at 5 ends the flight at 11.
        for (const VariableChange& c : script->changes) script->end = std::max(script->end, c.at + c.duration);
    }
    return true;
}

bool readFlightScript(const std::string& path, FlightScript* script, std::string* error) {
    std::string text;
    if (!readWholeFile(path, kLargestScriptBytes, &text, error)) return false;
    if (!parseFlightScript(text, script, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

HostValues valuesAt(const FlightScript& script, const HostValues& start, double seconds) {
    std::map<uint32_t, Segment> segments;
    // The value of a token at a time: from its latest change so far, else from the start values,
    // else 0.
    auto current = [&](uint32_t token, double t) {
        auto s = segments.find(token);
        if (s != segments.end()) return s->second.at(t);
        auto v = start.find(token);
        return v == start.end() ? 0.0 : v->second;
    };
    for (const VariableChange& c : script.changes) {
        // Relies on the changes being sorted by time; everything after this one is later still.
        if (c.at > seconds) break;
        // Read before the old segment is overwritten, so a new ramp starts where the old one had
        // got to. A ramp from 0 to 10 over 10 begun at 0 stands at 4 when a ramp to 0 over 2
        // begins at 4; at 5 the value is 2.
        double from = current(c.token, c.at);
        segments[c.token] = {c.at, c.at + c.duration, from, c.target};
    }
    HostValues values = start;
    for (const auto& [token, segment] : segments) values[token] = segment.at(seconds);
    return values;
}
