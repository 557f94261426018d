// One line of JSON per step a module is driven through, written the same
// way by the emulated host and the native one so that the two can be
// compared line by line: every callback result (round-trip exact), text,
// hidden bit, event and fault text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace report {

struct Element {
    std::string name;             // "element 3 (needle)"
    std::vector<double> results;  // one per value callback
    std::string text;             // string elements
    bool hidden = false;
};

struct Step {
    std::string module;
    std::string step;             // "frame 3", "click 1", "start", "stop"
    std::vector<Element> elements;
    std::vector<std::string> faults;  // as the bench prints them
    std::vector<uint32_t> events;
    std::vector<std::pair<std::string, long long>> counts;  // named figures, in order
};

inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string number(double value) {
    if (value != value) return "\"nan\"";
    if (value > 1.7976931348623157e308) return "\"inf\"";
    if (value < -1.7976931348623157e308) return "\"-inf\"";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::string line(const Step& s) {
    std::string out = "{\"module\":" + quoted(s.module) + ",\"step\":" + quoted(s.step) + ",\"elements\":[";
    for (size_t i = 0; i < s.elements.size(); ++i) {
        const Element& e = s.elements[i];
        out += (i ? ",{" : "{") + std::string("\"name\":") + quoted(e.name) + ",\"results\":[";
        for (size_t r = 0; r < e.results.size(); ++r) out += (r ? "," : "") + number(e.results[r]);
        out += "],\"text\":" + quoted(e.text) + ",\"hidden\":" + (e.hidden ? "true" : "false") + "}";
    }
    out += "],\"faults\":[";
    for (size_t i = 0; i < s.faults.size(); ++i) out += (i ? "," : "") + quoted(s.faults[i]);
    out += "],\"events\":[";
    for (size_t i = 0; i < s.events.size(); ++i) out += (i ? "," : "") + std::to_string(s.events[i]);
    out += "],\"counts\":{";
    for (size_t i = 0; i < s.counts.size(); ++i) {
        out += (i ? "," : "") + quoted(s.counts[i].first) + ":" + std::to_string(s.counts[i].second);
    }
    return out + "}}";
}

}  // namespace report
