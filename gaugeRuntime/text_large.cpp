// The formatter's way for numbers beyond 32 bits: values of 2^24 and more,
// or many digits after the point. No gauge shows such values in its range,
// so this is built for size, apart from the formatter's usual way.
#include "text_digits.h"

namespace textdigits {
namespace {

// Base 10^4 limbs, least significant first, so that every step is 32-bit
// arithmetic: a limb times 2^16 plus a carry stays below 2^32, and dividing
// by the constant 10^4 compiles to a multiplication. A 64-bit division would
// call the compiler's helper routines instead, which are slow on 32-bit x86
// and bring their own unwind tables into the module.
constexpr uint32_t kLimbBase = 10000;
constexpr uint32_t kLimbDigits = 4;
constexpr uint32_t kMaxLimbs = kMaxDigits / kLimbDigits;
constexpr uint32_t kShiftStep = 16;

struct BigDecimal {
    uint32_t limbs[kMaxLimbs] = {};
    uint32_t count = 1;

    // this = this * factor + addend, for factor and addend up to 2^16.
    void multiplyAdd(uint32_t factor, uint32_t addend) {
        uint32_t carry = addend;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = limbs[i] * factor + carry;
            limbs[i] = v % kLimbBase;
            carry = v / kLimbBase;
        }
        for (; carry != 0; carry /= kLimbBase) limbs[count++] = carry % kLimbBase;
    }

    void shiftLeft(uint32_t bits) {
        while (bits > 0) {
            uint32_t step = bits < kShiftStep ? bits : kShiftStep;
            multiplyAdd(uint32_t{1} << step, 0);
            bits -= step;
        }
    }

    uint32_t digits(char* out) const {
        uint32_t length = smallDigits(limbs[count - 1], 1, out);
        for (uint32_t i = count - 1; i-- > 0; length += kLimbDigits) {
            fixedDigits(limbs[i], kLimbDigits, out + length);
        }
        return length;
    }
};

}  // namespace

uint32_t largeDigits(uint64_t scaled, uint32_t exponent, char* out) {
    BigDecimal n;
    for (int shift = 48; shift >= 0; shift -= static_cast<int>(kShiftStep)) {
        n.multiplyAdd(uint32_t{1} << kShiftStep, static_cast<uint32_t>(scaled >> shift) & 0xFFFF);
    }
    n.shiftLeft(exponent);
    return n.digits(out);
}

}  // namespace textdigits
