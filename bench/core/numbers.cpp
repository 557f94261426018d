/*
 * Reads numbers strictly, so that text which is only partly a number is refused. Counts and tokens
 * share one whole-number reader and then apply their own range; values go through strtod with
 * checks around it. A setting is split at '=' and its halves are handed to the token and value
 * readers, whose message is passed on unchanged.
 */
#include "core/numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// Gives -1 for a character that is no digit in this base, such as 'a' in decimal.
int digitValue(char c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

// Digits only, no sign or space; nothing on overflow of 64 bits.
std::optional<uint64_t> parseWhole(std::string_view text) {
    unsigned base = 10;
    // A bare "0x" does not count as hex; it is read as decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = digitValue(c, base);
        // Tests for overflow before multiplying, since afterwards the value would already have
        // wrapped. With 1844674407370955161 read so far, a next digit of 5 gives exactly
        // UINT64_MAX and passes, while 6 is refused.
        if (digit < 0 || value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::optional<uint64_t> parseCount(std::string_view text, uint64_t min, uint64_t max, std::string* error) {
    std::optional<uint64_t> value = parseWhole(text);
    if (value && *value >= min && *value <= max) return value;
    *error = "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got " +
             quoted(text);
    return std::nullopt;
}

std::optional<uint32_t> parseToken(std::string_view text, std::string* error) {
    std::optional<uint64_t> value = parseWhole(text);
    if (value && *value <= UINT32_MAX) return static_cast<uint32_t>(*value);
    *error = "expected a token (decimal or 0x hex, at most 32 bits), got " + quoted(text);
    return std::nullopt;
}

std::optional<double> parseValue(std::string_view text, bool allowNonFinite, std::string* error) {
    // strtod would skip leading space and stop early; both must fail here.
    std::string copy(text);
    char* end = nullptr;
    // For empty text or a leading space strtod is not called; the end pointer stays null and the
    // text is refused below.
    double value = copy.empty() || std::isspace(static_cast<unsigned char>(copy[0])) ? 0.0
                                                                                      : std::strtod(copy.c_str(), &end);
    // All of it: a NUL inside the text would end strtod's reading early.
    bool whole = end != nullptr && end != copy.c_str() && end == copy.c_str() + copy.size();
    // Text too large for a double, such as "1e999", becomes infinite in strtod, so it is refused
    // here unless non-finite values are allowed.
    if (whole && (allowNonFinite || std::isfinite(value))) return value;
    *error = std::string(allowNonFinite ? "expected a number" : "expected a finite number") + ", got " + quoted(text);
    return std::nullopt;
}

std::optional<Setting> parseSetting(std::string_view text, std::string* error) {
    // Splits at the first '=': "0x10=2.5" gives token 16 and value 2.5, while "5=1=2" fails
    // because "1=2" is not a number.
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        *error = "expected TOKEN=VALUE, got " + quoted(text);
        return std::nullopt;
    }
    std::optional<uint32_t> token = parseToken(text.substr(0, eq), error);
    if (!token) return std::nullopt;
    std::optional<double> value = parseValue(text.substr(eq + 1), true, error);
    if (!value) return std::nullopt;
    return Setting{*token, *value};
}
