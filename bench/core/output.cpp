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

bool readWholeFile(const std::string& path, size_t limit, std::string* text, std::string* error) {
    std::string windowsPath = toWindowsPath(path);
    DWORD attributes = GetFileAttributesA(windowsPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    // Opened without waiting: a pipe with no writer must not block the bench.
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open " + path;
        return false;
    }
    bool regular = GetFileType(file) == FILE_TYPE_DISK;
    text->clear();
    char chunk[4096];
    DWORD got = 0;
    while (regular && text->size() <= limit && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text->append(chunk, got);
    }
    CloseHandle(file);
    if (!regular) {
        *error = path + " is not a plain file";
        return false;
    }
    if (text->size() > limit) {
        *error = path + " holds more than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

