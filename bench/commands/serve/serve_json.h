// A small JSON writer for `inspect --json`: values are written in order,
// commas and nesting kept by the writer.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

struct JsonWriter {
    std::string out;
    std::vector<bool> first;   // per open container: nothing written in it yet
    std::vector<bool> inline_;  // per open container: written on one line
    bool afterKey = false;
};

inline void jsonSeparate(JsonWriter& w) {
    if (w.afterKey) {
        w.afterKey = false;
        return;
    }
    if (!w.first.empty()) {
        if (!w.first.back()) w.out += w.inline_.back() ? ", " : ",";
        if (!w.inline_.back()) w.out += "\n" + std::string(w.first.size() * 2, ' ');
        w.first.back() = false;
    }
}

// `oneLine` keeps a short list of numbers on one line.
inline void jsonOpen(JsonWriter& w, char bracket, bool oneLine = false) {
    jsonSeparate(w);
    w.out += bracket;
    w.first.push_back(true);
    w.inline_.push_back(oneLine);
}

inline void jsonClose(JsonWriter& w, char bracket) {
    bool empty = w.first.back();
    bool oneLine = w.inline_.back();
    w.first.pop_back();
    w.inline_.pop_back();
    if (!empty && !oneLine) w.out += "\n" + std::string(w.first.size() * 2, ' ');
    w.out += bracket;
}

inline void jsonString(JsonWriter& w, const std::string& s) {
    jsonSeparate(w);
    w.out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            w.out += '\\';
            w.out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            w.out += escaped;
        } else {
            w.out += static_cast<char>(c);
        }
    }
    w.out += '"';
}

inline void jsonKey(JsonWriter& w, const std::string& key) {
    jsonString(w, key);
    w.out += ": ";
    w.afterKey = true;
}

inline void jsonNumber(JsonWriter& w, double v) {
    jsonSeparate(w);
    if (!std::isfinite(v)) {
        w.out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    w.out += text;
}

inline void jsonInteger(JsonWriter& w, long long v) {
    jsonSeparate(w);
    w.out += std::to_string(v);
}

inline void jsonBool(JsonWriter& w, bool v) {
    jsonSeparate(w);
    w.out += v ? "true" : "false";
}

inline void jsonNull(JsonWriter& w) {
    jsonSeparate(w);
    w.out += "null";
}
