// A string as JSON text, for every JSON writer of the host and the bench:
// quotes and backslashes escaped, bytes outside printable ASCII as \u00XX,
// so any bytes a module holds give valid JSON whatever their encoding.
#pragma once

#include <cstdio>
#include <string>

inline void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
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
    out += '"';
}
