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

bool readWholeFile(const std::string& path, std::string* text, std::string* error) {
    FILE* file = std::fopen(toWindowsPath(path).c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    text->clear();
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text->append(chunk, n);
    std::fclose(file);
    return true;
}

uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

