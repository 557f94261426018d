// Module arguments beyond what a command line holds: Windows limits a
// command line to 32767 characters, a few hundred module paths.
#pragma once

#include <string>
#include <vector>

// Replaces each "@FILE" by the module paths FILE lists (one a line; blank
// lines and lines starting with # skipped) and each folder by the .gau files
// in it, in name order; other arguments stay as they are, in their place.
// False, with the reason, when a list cannot be read or a folder holds no
// module.
bool expandModuleArguments(std::vector<std::string>* modules, std::string* error);
