#include "text.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t kPowersOfTen[kTextMaxPrecision + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr uint32_t kLimbBase = 1000000000;  // nine decimal digits per limb
constexpr uint32_t kMaxLimbs = 6;           // 2^128 * 10^9 has 48 digits
constexpr uint32_t kMaxDigits = kMaxLimbs * 9;

// Writes into a fixed buffer, keeping room for the terminator, counting
// what would have been written.
struct BoundedOut {
    char* buffer;
    uint32_t capacity;
    uint32_t length = 0;

    void put(const char* text, uint32_t n) {
        uint32_t room = length + 1 < capacity ? capacity - 1 - length : 0;
        std::memcpy(buffer + length, text, n < room ? n : room);
        length += n;
    }
    void fill(char c, uint32_t n) {
        uint32_t room = length + 1 < capacity ? capacity - 1 - length : 0;
        std::memset(buffer + length, c, n < room ? n : room);
        length += n;
    }
    void terminate() { buffer[length < capacity ? length : capacity - 1] = '\0'; }
};

// Decimal digits of a number below 2^32, without 64-bit division.
uint32_t smallDigits(uint32_t v, char* out) {
    char reversed[10];
    uint32_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Decimal digits of a big number in base 10^9 limbs, least significant first.
uint32_t limbDigits(const uint32_t* limbs, uint32_t count, char* out) {
    while (count > 1 && limbs[count - 1] == 0) --count;
    char top[10];
    uint32_t n = 0;
    for (uint32_t v = limbs[count - 1]; v != 0 || n == 0; v /= 10) top[n++] = static_cast<char>('0' + v % 10);
    uint32_t length = 0;
    while (n > 0) out[length++] = top[--n];
    for (uint32_t i = count - 1; i-- > 0;) {
        uint32_t v = limbs[i];
        for (int d = 8; d >= 0; --d) {
            out[length + static_cast<uint32_t>(d)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        length += 9;
    }
    return length;
}

// Digits of round(|value| * 10^precision), exact halves to even.
uint32_t scaledDigits(float value, uint32_t precision, char* out) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t biased = (bits >> 23) & 0xFF;
    uint64_t mantissa = bits & 0x7FFFFF;
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    uint64_t scaled = mantissa * kPowersOfTen[precision];  // below 2^54
    if (exponent < 0) {
        uint32_t shift = static_cast<uint32_t>(-exponent);
        uint64_t quotient = 0;
        if (shift < 64) {
            quotient = scaled >> shift;
            uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
            uint64_t half = uint64_t{1} << (shift - 1);
            if (remainder > half || (remainder == half && (quotient & 1))) ++quotient;
        }
        if (quotient <= UINT32_MAX) return smallDigits(static_cast<uint32_t>(quotient), out);
        uint32_t limbs[3] = {static_cast<uint32_t>(quotient % kLimbBase),
                             static_cast<uint32_t>(quotient / kLimbBase % kLimbBase),
                             static_cast<uint32_t>(quotient / kLimbBase / kLimbBase)};
        return limbDigits(limbs, 3, out);
    }
    uint32_t limbs[kMaxLimbs] = {static_cast<uint32_t>(scaled % kLimbBase),
                                 static_cast<uint32_t>(scaled / kLimbBase % kLimbBase),
                                 static_cast<uint32_t>(scaled / kLimbBase / kLimbBase)};
    for (int left = exponent; left > 0;) {
        int step = left < 29 ? left : 29;
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            uint64_t v = (static_cast<uint64_t>(limb) << step) + carry;
            limb = static_cast<uint32_t>(v % kLimbBase);
            carry = v / kLimbBase;
        }
        left -= step;
    }
    return limbDigits(limbs, kMaxLimbs, out);
}

}  // namespace

uint32_t formatText(char* buffer, uint32_t capacity, const TextFormat& format, float value) {
    BoundedOut out = {buffer, capacity};
    out.put(format.prefix, format.prefixLength);

    char body[kMaxDigits + 2];
    uint32_t bodyLength = 0;
    bool finite = (std::bit_cast<uint32_t>(value) & 0x7F800000) != 0x7F800000;
    bool negative = std::signbit(value) && value == value;  // the sign of a NaN is not shown
    if (!finite) {
        std::memcpy(body, value != value ? "nan" : "inf", 3);
        bodyLength = 3;
    } else {
        char digits[kMaxDigits];
        uint32_t count = scaledDigits(value, format.precision, digits);
        uint32_t integerDigits = count > format.precision ? count - format.precision : 0;
        if (integerDigits == 0) body[bodyLength++] = '0';
        std::memcpy(body + bodyLength, digits, integerDigits);
        bodyLength += integerDigits;
        if (format.precision > 0) {
            body[bodyLength++] = '.';
            uint32_t leadingZeros = format.precision - (count - integerDigits);
            std::memset(body + bodyLength, '0', leadingZeros);
            bodyLength += leadingZeros;
            std::memcpy(body + bodyLength, digits + integerDigits, count - integerDigits);
            bodyLength += count - integerDigits;
        }
    }

    char sign = negative ? '-' : format.plusSign ? '+' : format.spaceSign ? ' ' : '\0';
    uint32_t fieldLength = bodyLength + (sign ? 1 : 0);
    uint32_t padding = format.width > fieldLength ? format.width - fieldLength : 0;
    bool zeroes = format.zeroPad && !format.leftAlign && finite;
    if (!format.leftAlign && !zeroes) out.fill(' ', padding);
    if (sign) out.put(&sign, 1);
    if (zeroes) out.fill('0', padding);
    out.put(body, bodyLength);
    if (format.leftAlign) out.fill(' ', padding);
    out.terminate();
    return out.length;
}

void writeText(StringElement* element, const TextFormat& format, float value) {
    formatText(element->text_buffer, kHostTextBufferBytes, format, value);
}
