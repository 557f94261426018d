/*
 * Writes a JSON value as indented text by appending to one string. The value writer and the
 * container writer call each other, one level deeper for each nested object or array, so recursion
 * goes as deep as the document.
 */
#include "core/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jsonstring.h"

namespace {

void writeValue(std::string& out, const Json& value, size_t depth);

void writeNumber(std::string& out, const Json& value) {
    // Must come before the integer test, which is also true for unsigned values; reading one above
    // the signed range as int64_t would print a negative number.
    if (value.is_number_unsigned()) {
        out += std::to_string(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        out += std::to_string(value.get<int64_t>());
    } else if (double v = value.get<double>(); std::isfinite(v)) {
        char text[32];
        // The longest result, sign and exponent included, is 24 characters, so the buffer holds
        // it. A whole value such as 2.0 comes out as "2".
        std::snprintf(text, sizeof text, "%.17g", v);
        out += text;
    } else {
        out += "null";
    }
}

void newLine(std::string& out, size_t depth) { out += "\n" + std::string(depth * 2, ' '); }

void writeContainer(std::string& out, const Json& value, size_t depth) {
    bool object = value.is_object();
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    // Only arrays made up entirely of numbers qualify; one string or nested list puts each element
    // on its own line.
    bool oneLine = !object && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); });
    out += object ? '{' : '[';
    bool first = true;
    for (auto item = value.begin(); item != value.end(); ++item) {
        if (!first) out += oneLine ? ", " : ",";
        first = false;
        if (!oneLine) newLine(out, depth + 1);
        if (object) {
            appendJsonString(out, item.key());
            out += ": ";
        }
        writeValue(out, *item, depth + 1);
    }
    if (!oneLine) newLine(out, depth);
    out += object ? '}' : ']';
}

void writeValue(std::string& out, const Json& value, size_t depth) {
    if (value.is_object() || value.is_array()) {
        writeContainer(out, value, depth);
    } else if (value.is_string()) {
        appendJsonString(out, value.get_ref<const std::string&>());
    } else if (value.is_boolean()) {
        out += value.get<bool>() ? "true" : "false";
    } else if (value.is_number()) {
        writeNumber(out, value);
    } else {
        out += "null";
    }
}

}  // namespace

std::string jsonText(const Json& value) {
    std::string out;
    writeValue(out, value, 0);
    return out;
}
