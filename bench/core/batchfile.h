// A list of pictures for `render --batch`, each drawn in a child of its own:
//   # comments start with #; blank lines are ignored
//   gauge OUT.png MODULE.gau [TOKEN=VALUE ...]
//   panel OUT.png MODULE.gau ... [TOKEN=VALUE ...]
// Each line is one picture, exactly as `render MODULE.gau --out OUT.png
// --set TOKEN=VALUE ...` (gauge) or `render --panel OUT.png --set ...
// MODULE.gau ...` (panel) draws it. Words are separated by blanks; a path
// cannot contain one.
#pragma once

#include <string>
#include <vector>

#include "driver.h"

struct BatchPicture {
    bool panel = false;
    std::string out = {};
    std::vector<std::string> modules = {};
    HostValues values = {};
    int line = 0;  // in the file, for messages
};

// False with `error` naming the line when the text is malformed.
bool parseBatch(const std::string& text, std::vector<BatchPicture>* pictures, std::string* error);
bool readBatch(const std::string& path, std::vector<BatchPicture>* pictures, std::string* error);
