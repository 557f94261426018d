// The form of a path that this build's file functions take: under Windows
// (and Wine) a Unix path maps to Wine's Z: drive; natively it stays as it is.
#pragma once

#include <string>

#ifdef _WIN32
std::string toWindowsPath(const std::string& path);  // module.cpp
inline std::string filePath(const std::string& path) { return toWindowsPath(path); }
#else
inline std::string filePath(const std::string& path) { return path; }
#endif
