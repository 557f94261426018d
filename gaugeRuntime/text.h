// Formatting a string element's text into the host's buffer.
//
// String callbacks show single-precision values through one printf-style
// "%f" conversion, optionally after a literal prefix. The formatter here
// gives exactly the text the C99 printf gives (correctly rounded, exact
// halves to even, "nan"/"inf"), without printf's cost: it writes the digits
// of the float's exact value straight into the buffer, and a padding field
// hundreds of characters wide costs one memset. The one deliberate
// difference: the sign of a negative NaN is not shown ("nan", not "-nan").
//
// The older Windows C runtime gives other text in two places, so a module
// built on it would read differently there: it rounds exact halves away from
// zero (0.5 with "%0.0f" gives "1" there, "0" here; 0.125 with "%05.2f" gives
// "00.13" there, "00.12" here), and it spells NaN and infinity its own way
// ("1.#QNAN0", "1.#INF00") where C99, and this formatter, write "nan", "inf".
//
// Only what the gauges' formats use is accepted: a prefix, the '0' flag, a
// width and an explicit precision. Any other flag, a missing precision or
// another conversion stops the build, so that no branch ships that no
// gauge takes and the comparison with printf does not cover.
#pragma once

#include <cstdint>

// The formatter itself needs no host record, so that it also builds natively
// for its comparison with the C library.
struct StringElement;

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
    bool zeroPad;  // '0'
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

// Parses "prefix%[0][width].precision f" at compile time.
consteval TextFormat textFormat(const char* s) {
    using namespace textformat_detail;
    TextFormat f = {};
    uint32_t i = 0;
    for (; s[i] != '%'; ++i) {
        if (s[i] == '\0' || i >= kTextPrefixCapacity) unsupportedFormat();
        f.prefix[i] = s[i];
    }
    f.prefixLength = i++;
    f.zeroPad = s[i] == '0';
    f.width = number(s, i);  // a leading '0' reads as part of the width
    if (s[i++] != '.' || s[i] < '0' || s[i] > '9') unsupportedFormat();
    f.precision = number(s, i);
    if (s[i] != 'f' || s[i + 1] != '\0' || f.precision > kTextMaxPrecision) unsupportedFormat();
    return f;
}

// Formats `value` into the element's text buffer; output longer than the
// buffer is cut and always NUL-terminated.
void writeText(StringElement* element, const TextFormat& format, float value);

// The same into any buffer of `capacity` bytes (capacity >= 1); returns the
// length of the text before any cut.
uint32_t formatText(char* buffer, uint32_t capacity, const TextFormat& format, float value);
