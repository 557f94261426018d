// One line of JSON per step a module is driven through, written the same
// way by the emulated host and the native one so that the two can be
// compared line by line: every callback result (round-trip exact, a NaN by
// its bits), text, image_flags word, the bytes of every element record after
// the frame (as a digest), event, token the update refreshed and fault text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jsonstring.h"
#include "layout.h"

namespace steps {

struct Element {
    std::string name;             // "element 3 (needle)"
    std::vector<double> results;  // one per value callback
    std::string text;             // string elements
    bool hidden = false;
    uint32_t flags = 0;           // image_flags after the frame
    uint64_t record = 0;          // recordDigest of the record after the frame
};

// Where the module lies, to tell its own addresses in a record from data.
struct ImageRange {
    uint32_t base, size;
};

// FNV-1a over the record's bytes, each host's choices taken out: every
// aligned word that points into the module's image counts as its offset in
// the image (the hosts may load it at different bases), and a string's text
// buffer field, the host's own address, as zero.
inline uint64_t recordDigest(const uint8_t* bytes, size_t size, ImageRange image) {
    uint64_t h = 1469598103934665603ull;
    auto wordAt = [&](size_t at) {
        uint32_t w;
        std::memcpy(&w, bytes + at, sizeof w);
        return w;
    };
    uint32_t kind = size >= 4 ? wordAt(0) : 0;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        uint32_t w = wordAt(at);
        if (kind == layout::kStringKind && at == layout::kStringTextBuffer) w = 0;
        else if (w - image.base < image.size) w -= image.base;
        for (int i = 0; i < 4; ++i) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
    return h;
}

struct Step {
    std::string module;
    std::string step;             // "frame 3", "click 1", "start", "stop"
    std::vector<Element> elements;
    std::vector<std::string> faults;  // as the bench prints them
    std::vector<uint32_t> events;
    std::vector<uint32_t> refreshed;  // tokens of the update's refreshVar calls, in order
    std::vector<std::pair<std::string, long long>> counts;  // named figures, in order
};

inline std::string quoted(const std::string& text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

inline std::string number(double value) {
    if (value != value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        char text[40];
        std::snprintf(text, sizeof text, "\"nan 0x%016llx\"", static_cast<unsigned long long>(bits));
        return text;
    }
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
        char record[64];
        std::snprintf(record, sizeof record, ",\"flags\":%u,\"record\":\"%016llx\"}", e.flags,
                      static_cast<unsigned long long>(e.record));
        out += "],\"text\":" + quoted(e.text) + ",\"hidden\":" + (e.hidden ? "true" : "false") + record;
    }
    out += "],\"faults\":[";
    for (size_t i = 0; i < s.faults.size(); ++i) out += (i ? "," : "") + quoted(s.faults[i]);
    out += "],\"events\":[";
    for (size_t i = 0; i < s.events.size(); ++i) out += (i ? "," : "") + std::to_string(s.events[i]);
    out += "],\"refreshed\":[";
    for (size_t i = 0; i < s.refreshed.size(); ++i) out += (i ? "," : "") + std::to_string(s.refreshed[i]);
    out += "],\"counts\":{";
    for (size_t i = 0; i < s.counts.size(); ++i) {
        out += (i ? "," : "") + quoted(s.counts[i].first) + ":" + std::to_string(s.counts[i].second);
    }
    return out + "}}";
}

}  // namespace steps
