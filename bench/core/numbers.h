// Checked reading of every number the bench takes from the command line,
// `--set` and flight scripts: the whole text must be the number, counts are
// whole numbers in a stated range, and values are finite unless told
// otherwise. Each function says what it expected in `error` and returns
// nothing when the text is not such a number, so no input wraps, truncates
// or is read as something else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A whole number in decimal or 0x hex, from `min` to `max` inclusive.
std::optional<uint64_t> parseCount(std::string_view text, uint64_t min, uint64_t max, std::string* error);

// A host variable token: decimal or 0x hex, fitting 32 bits.
std::optional<uint32_t> parseToken(std::string_view text, std::string* error);

// A number as C writes it; `nan` and `inf` only when `allowNonFinite`.
std::optional<double> parseValue(std::string_view text, bool allowNonFinite, std::string* error);

// "TOKEN=VALUE": a token and any value, `nan` and `inf` included.
struct Setting {
    uint32_t token;
    double value;
};
std::optional<Setting> parseSetting(std::string_view text, std::string* error);
