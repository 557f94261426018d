// Formatting a string element's text into the host's buffer.
//
// String callbacks show single-precision values through one printf-style
// "%f" conversion, optionally after a literal prefix. The formatter here
// gives exactly the text the C99 printf gives (correctly rounded, exact
// halves to even, "nan"/"inf"), without printf's cost: it writes the digits
// of the float's exact value straight into the buffer, and a padding field
// hundreds of characters wide costs one memset.
#pragma once

#include <cstdint>

#include "records.h"

// The host owns the text buffer and its size; a module never writes more
// than this many bytes into it, terminator included.
inline constexpr uint32_t kHostTextBufferBytes = 256;

inline constexpr uint32_t kTextPrefixCapacity = 16;
inline constexpr uint32_t kTextMaxPrecision = 9;

struct TextFormat {
    char prefix[kTextPrefixCapacity];  // literal text before the conversion
    uint32_t prefixLength;
    uint32_t width;
    uint32_t precision;
    bool zeroPad;    // '0'
    bool leftAlign;  // '-'
    bool plusSign;   // '+'
    bool spaceSign;  // ' '
};

namespace textformat_detail {
// Never defined: reaching it while parsing at compile time stops the build
// with an unsupported format.
void unsupportedFormat();

consteval uint32_t number(const char* s, uint32_t& i) {
    uint32_t n = 0;
    while (s[i] >= '0' && s[i] <= '9') n = n * 10 + static_cast<uint32_t>(s[i++] - '0');
    return n;
}
}  // namespace textformat_detail

// Parses "prefix%[flags][width][.precision]f" at compile time.
consteval TextFormat textFormat(const char* s) {
    using namespace textformat_detail;
    TextFormat f = {};
    uint32_t i = 0;
    for (; s[i] != '%'; ++i) {
        if (s[i] == '\0' || i >= kTextPrefixCapacity) unsupportedFormat();
        f.prefix[i] = s[i];
    }
    f.prefixLength = i++;
    for (;; ++i) {
        if (s[i] == '0') f.zeroPad = true;
        else if (s[i] == '-') f.leftAlign = true;
        else if (s[i] == '+') f.plusSign = true;
        else if (s[i] == ' ') f.spaceSign = true;
        else break;
    }
    f.width = number(s, i);
    f.precision = 6;
    if (s[i] == '.') {
        ++i;
        f.precision = number(s, i);
    }
    if (s[i] != 'f' || s[i + 1] != '\0' || f.precision > kTextMaxPrecision) unsupportedFormat();
    return f;
}

// Formats `value` into the element's text buffer; output longer than the
// buffer is cut and always NUL-terminated.
void writeText(StringElement* element, const TextFormat& format, float value);

// The same into any buffer of `capacity` bytes (capacity >= 1); returns the
// length of the text before any cut.
uint32_t formatText(char* buffer, uint32_t capacity, const TextFormat& format, float value);
