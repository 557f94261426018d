#include "text.h"

#include <cstdio>

void writeText(StringElement* element, const char* format, double value) {
    std::snprintf(element->text_buffer, kHostTextBufferBytes, format, value);
}
