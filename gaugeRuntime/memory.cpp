// The few memory functions the compiler may call on its own. Modules link no
// C runtime: their only start-up work is the entry point in linkage.cpp, and
// every record is constant-initialised, so nothing needs constructing.
#include <cstddef>

extern "C" {

// String moves are fast for the long padding fields of the readouts but slow
// to start, so short runs go byte by byte.
constexpr size_t kStringMoveFrom = 32;

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    if (count < kStringMoveFrom) {
        auto* to = static_cast<unsigned char*>(destination);
        auto* from = static_cast<const unsigned char*>(source);
        while (count--) *to++ = *from++;
        return destination;
    }
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count--) d[count] = s[count];
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    if (count < kStringMoveFrom) {
        auto* to = static_cast<unsigned char*>(destination);
        while (count--) *to++ = static_cast<unsigned char>(value);
        return destination;
    }
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (; count--; ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}
}
