// Formatting a string element's text into the host's buffer.
#pragma once

#include "records.h"

// The host owns the text buffer and its size; a module never writes more
// than this many bytes into it, terminator included.
inline constexpr uint32_t kHostTextBufferBytes = 256;

// Formats `value` with a printf-style format holding one double conversion.
// Output longer than the buffer is cut and always NUL-terminated.
void writeText(StringElement* element, const char* format, double value);
