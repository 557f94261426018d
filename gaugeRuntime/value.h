// Conventions every value callback follows: mark the element as updated on
// every call, read only `value` fields, and compare strictly so that a NaN
// passes every limit unchanged.
#pragma once

#include "records.h"

template <class Element>
inline void markUpdated(Element* element) {
    element->header.image_flags |= kImageFlagUpdated;
}

template <class Element>
inline void setHidden(Element* element, bool hidden) {
    if (hidden) {
        element->header.image_flags |= kImageFlagHidden;
    } else {
        element->header.image_flags &= ~kImageFlagHidden;
    }
}

// Upper limit first, then lower, each a strict test (false for a NaN).
inline double clampToRange(double value, double lowest, double highest) {
    if (value > highest) value = highest;
    if (value < lowest) value = lowest;
    return value;
}

// The nearest 32-bit float, widened back to 64 bits.
inline double roundToSingle(double value) {
    return static_cast<double>(static_cast<float>(value));
}

// What a pass-through callback returns: the element's own source, unchanged.
// Each element keeps a one-line callback over this body: one callback shared
// by several elements would change the code and layout of the modules.
template <class Element>
inline double passOn(Element* element, const VarRecord& source) {
    markUpdated(element);
    return source.value;
}
