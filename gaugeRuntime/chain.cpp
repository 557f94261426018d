/*
 * Reaches an element by following first children from the given one, and sets or clears bits in
 * its image flags; a place past the chain's end changes nothing.
 */
#include "chain.h"

ElementHeader* GAUGE_STDCALL nthElement(ElementHeader* element, uint32_t n) {
    for (; element != nullptr && n > 0; --n) {
        ElementHeader** children = element->next_list;
        // Further children are ignored, and a missing list ends the walk with null.
        element = children != nullptr ? children[0] : nullptr;
    }
    return element;
}

void GAUGE_STDCALL setElementFlags(ElementHeader* element, uint32_t n, uint32_t bits) {
    if (ElementHeader* target = nthElement(element, n)) target->image_flags |= bits;
}

void GAUGE_STDCALL clearElementFlags(ElementHeader* element, uint32_t n, uint32_t bits) {
    if (ElementHeader* target = nthElement(element, n)) target->image_flags &= ~bits;
}
