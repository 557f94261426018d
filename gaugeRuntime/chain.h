// Operations on the element chain, for gauge logic that needs to reach an
// element by its place (the root is place 0).
#pragma once

#include "records.h"

ElementHeader* GAUGE_STDCALL nthElement(ElementHeader* element, uint32_t n);
void GAUGE_STDCALL setElementFlags(ElementHeader* element, uint32_t n, uint32_t bits);
void GAUGE_STDCALL clearElementFlags(ElementHeader* element, uint32_t n, uint32_t bits);
