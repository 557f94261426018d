/*
 * Turns a reason into the cannot-use message and exit code 1, and a number into text of at most 39
 * characters.
 */
#include "core/output.h"

#include <cstdio>

int cannotUse(const std::string& why) {
    std::fprintf(stderr, "gaugebench: cannot use this module or file: %s\n", why.c_str());
    return kExitCannotUse;
}

std::string formatNumber(double value, int significantDigits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", significantDigits, value);
    return text;
}
