#include "core/output.h"

#include <windows.h>

#include <cstdio>

#include "module.h"

int cannotUse(const std::string& why) {
    std::fprintf(stderr, "gaugebench: cannot use this module or file: %s\n", why.c_str());
    return kExitCannotUse;
}

std::string formatNumber(double value, int significantDigits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", significantDigits, value);
    return text;
}

uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

