// Decimal digits for the text formatter, shared by its usual way and its
// out-of-line way for values beyond 32 bits.
#pragma once

#include <cstdint>

namespace textdigits {

// Room for the digits of any float times 10^9: below 2^128 * 10^9 < 10^48.
inline constexpr uint32_t kMaxDigits = 48;

// Writes the last `count` decimal digits of v, leading zeros included.
inline void fixedDigits(uint32_t v, uint32_t count, char* out) {
    for (uint32_t i = count; i-- > 0; v /= 10) out[i] = static_cast<char>('0' + v % 10);
}

// Decimal digits of a number below 2^32, at least `minimum` of them.
inline uint32_t smallDigits(uint32_t v, uint32_t minimum, char* out) {
    uint32_t n = 1;
    for (uint32_t rest = v / 10; rest != 0; rest /= 10) ++n;
    if (n < minimum) n = minimum;
    fixedDigits(v, n, out);
    return n;
}

// Decimal digits of scaled * 2^exponent (scaled below 2^64, the product
// below 10^48), without 64-bit division.
uint32_t largeDigits(uint64_t scaled, uint32_t exponent, char* out);

}  // namespace textdigits
