// The bitmap header rules on headers built field by field: where palette and
// pixels start, and which headers do not fit their resource, with sizes at
// the edges of 32-bit arithmetic.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filecheck.h"

namespace {

// The defaults make an uncompressed 8-bit picture of 4 x 2 pixels that fits its resource; a case
// overrides just the fields it is about.
struct Header {
    uint32_t size = 40;
    int32_t width = 4, height = 2;
    uint16_t planes = 1, bitCount = 8;
    uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
};

// Lays the fields out at their BITMAPINFOHEADER offsets and leaves the rest zero. The buffer
// starts with at least 40 bytes so that the writes fit, and is cut to `bytes` last, which is how
// the 39-byte case gets a truncated header.
std::vector<uint8_t> resource(const Header& h, size_t bytes) {
    std::vector<uint8_t> r(bytes < 40 ? 40 : bytes, 0);
    auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(&r[at], v, n); };
    put(0, &h.size, 4), put(4, &h.width, 4), put(8, &h.height, 4), put(12, &h.planes, 2);
    put(14, &h.bitCount, 2), put(16, &h.compression, 4), put(20, &h.sizeImage, 4), put(32, &h.clrUsed, 4);
    r.resize(bytes);
    return r;
}

// pixelOffset and stride count only when `problem` is null.
struct Case {
    const char* what;
    Header header;
    size_t bytes;
    const char* problem;  // part of the refusal, or null when it fits
    uint32_t pixelOffset = 0, stride = 0;
};

// In the first case the palette takes 256 * 4 = 1024 bytes, so pixels start at 40 + 1024 = 1064,
// and two rows of 4 bytes need 8 more. A 4-bit row of 9 pixels is 36 bits, 5 bytes, padded to 8. A
// palette count of 0x40000000 times 4 is 2^32, which is 0 in 32 bits, and 0x10028 cut to 16 bits
// would read as a valid 40.
const Case kCases[] = {
    {"8-bit, exact size", {}, 40 + 1024 + 8, nullptr, 1064, 4},
    {"8-bit, one byte short", {}, 40 + 1024 + 7, "need more than the 7 bytes"},
    {"8-bit, rows padded to 4 bytes", {.width = 5}, 40 + 1024 + 16, nullptr, 1064, 8},
    {"top-down", {.height = -2}, 40 + 1024 + 8, nullptr, 1064, 4},
    {"height that wraps 32-bit pixel counts", {.width = 70, .height = 0x20000083}, 2000, "need more than"},
    {"largest sizes at 32 bits", {.width = INT32_MAX, .height = INT32_MAX, .bitCount = 32}, 4096, "need more than"},
    {"height of -2^31", {.height = INT32_MIN}, 4096, "is not a picture's"},
    {"zero width", {.width = 0}, 4096, "is not a picture's"},
    {"palette count that wraps when multiplied by 4", {.clrUsed = 0x40000000}, 4096, "palette of 1073741824"},
    {"fewer palette entries", {.clrUsed = 16}, 40 + 64 + 8, nullptr, 104, 4},
    {"header larger than the resource", {.size = 0x10028}, 4096, "header size 65576"},
    {"header smaller than the info header", {.size = 12}, 4096, "header size 12"},
    {"4-bit", {.width = 9, .bitCount = 4}, 40 + 64 + 16, nullptr, 104, 8},
    {"24-bit has no palette", {.width = 3, .bitCount = 24}, 40 + 24, nullptr, 40, 12},
    {"bit fields add three masks", {.bitCount = 32, .compression = 3}, 40 + 12 + 32, nullptr, 52, 16},
    {"bit fields on 8 bits", {.compression = 3}, 4096, "compression 3 does not fit 8 bits"},
    {"run-length pixels within the resource", {.compression = 1, .sizeImage = 10}, 40 + 1024 + 10, nullptr, 1064, 0},
    {"run-length pixels past the resource", {.compression = 1, .sizeImage = 0xffffffff}, 2000, "need more than"},
    {"bit count of 7", {.bitCount = 7}, 4096, "bit count 7"},
    {"resource shorter than a header", {}, 39, "smaller than a bitmap header"},
};

}  // namespace

int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        BitmapLayout b = bitmapLayout(resource(c.header, c.bytes));
        // A refusal must contain the expected words; an accepted header must have no problem and
        // the exact offset and stride.
        bool ok = c.problem ? b.problem.find(c.problem) != std::string::npos
                            : b.problem.empty() && b.pixelOffset == c.pixelOffset && b.stride == c.stride;
        if (!ok) {
            std::printf("FAIL %s: problem \"%s\", pixels at %u, stride %u\n", c.what, b.problem.c_str(),
                        b.pixelOffset, b.stride);
            ++failures;
        }
    }
    std::printf("%zu cases, %d failed\n", sizeof kCases / sizeof kCases[0], failures);
    // The status is 1 however many cases fail, so a large count cannot wrap to 0.
    return failures ? 1 : 0;
}
