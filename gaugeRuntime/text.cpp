#include "text.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "text_digits.h"

namespace {

using textdigits::kMaxDigits;
using textdigits::largeDigits;
using textdigits::smallDigits;

constexpr uint32_t kPowersOfTen[kTextMaxPrecision + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Writes into a fixed buffer, keeping room for the terminator, counting
// what would have been written.
struct BoundedOut {
    char* buffer;
    uint32_t capacity;
    uint32_t length = 0;

    [[gnu::noinline]] void put(const char* text, uint32_t n) {
        uint32_t room = length + 1 < capacity ? capacity - 1 - length : 0;
        std::memcpy(buffer + length, text, n < room ? n : room);
        length += n;
    }
    [[gnu::noinline]] void fill(char c, uint32_t n) {
        uint32_t room = length + 1 < capacity ? capacity - 1 - length : 0;
        std::memset(buffer + length, c, n < room ? n : room);
        length += n;
    }
    void terminate() { buffer[length < capacity ? length : capacity - 1] = '\0'; }
};

// Digits of round(|value| * 10^precision), exact halves to even; at least
// precision + 1 of them, so that a whole part always shows.
uint32_t scaledDigits(float value, uint32_t precision, char* out) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t biased = (bits >> 23) & 0xFF;
    uint32_t mantissa = bits & 0x7FFFFF;
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    uint64_t scaled = uint64_t{mantissa} * kPowersOfTen[precision];  // below 2^54
    // Both ways to largeDigits give more than precision + 1 digits already:
    // a value of 2^23 or more has seven whole digits, a quotient beyond 2^32
    // has ten digits and precision is at most nine.
    if (exponent >= 0) return largeDigits(scaled, static_cast<uint32_t>(exponent), out);
    uint32_t shift = static_cast<uint32_t>(-exponent);
    uint64_t quotient = 0;
    if (shift < 64) {
        quotient = scaled >> shift;
        uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
        uint64_t half = uint64_t{1} << (shift - 1);
        if (remainder > half || (remainder == half && (quotient & 1))) ++quotient;
    }
    if (quotient <= UINT32_MAX) return smallDigits(static_cast<uint32_t>(quotient), precision + 1, out);
    return largeDigits(quotient, 0, out);
}

}  // namespace

uint32_t formatText(char* buffer, uint32_t capacity, const TextFormat& format, float value) {
    BoundedOut out = {buffer, capacity};
    out.put(format.prefix, format.prefixLength);

    char body[kMaxDigits + 1];
    uint32_t bodyLength = 3;
    bool finite = (std::bit_cast<uint32_t>(value) & 0x7F800000) != 0x7F800000;
    bool negative = std::signbit(value) && value == value;  // the sign of a NaN is not shown
    if (!finite) {
        std::memcpy(body, value != value ? "nan" : "inf", 3);
    } else {
        bodyLength = scaledDigits(value, format.precision, body);  // at least precision + 1 digits
        if (format.precision > 0) {
            char* point = body + bodyLength - format.precision;
            std::memmove(point + 1, point, format.precision);
            *point = '.';
            ++bodyLength;
        }
    }

    uint32_t fieldLength = bodyLength + (negative ? 1 : 0);
    uint32_t padding = format.width > fieldLength ? format.width - fieldLength : 0;
    bool zeroes = format.zeroPad && finite;
    if (!zeroes) out.fill(' ', padding);
    if (negative) out.put("-", 1);
    if (zeroes) out.fill('0', padding);
    out.put(body, bodyLength);
    out.terminate();
    return out.length;
}
