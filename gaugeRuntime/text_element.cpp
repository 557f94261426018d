// The formatter bound to a string element's buffer. Kept apart from the
// formatter, which builds without the host records.
#include "records.h"
#include "text.h"

void writeText(StringElement* element, const TextFormat& format, float value) {
    formatText(element->text_buffer, kHostTextBufferBytes, format, value);
}
