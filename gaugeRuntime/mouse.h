// Building blocks of a gauge's mouse-area list.
#pragma once

#include "host.h"
#include "records.h"

// The two button words differ only in bit 0x00200000, which the knob value adds.
inline constexpr uint32_t kClickFlagsKnob = 0x20200000;
inline constexpr uint32_t kClickFlagsButton = 0x20000000;
inline constexpr int32_t kCursorRightHalf = 1;
inline constexpr int32_t kCursorLeftHalf = 2;
inline constexpr int32_t kCursorHand = 5;

inline constexpr MouseArea kMouseAreaParentBegin = {.kind = kMouseParentBegin};
inline constexpr MouseArea kMouseAreaParentEnd = {.kind = kMouseParentEnd};
inline constexpr MouseArea kMouseAreaEnd = {.kind = kMouseEnd};

// The callback goes into the shared word through its click member, while event_id and arg stay at
// their zero defaults.
constexpr MouseArea clickArea(Box box, int32_t cursor, uint32_t flags, MouseCallback callback) {
    return {.kind = kMouseChild, .box = box, .cursor = cursor, .mouse_flags = flags,
            .callback = {.click = callback}};
}

// Stores both pointers as they are, so the text and the block must outlive the record; the cursor
// stays kNoCursor.
constexpr MouseArea tooltipArea(const char* text, const void* zeroBlock) {
    return {.kind = kMouseTooltip, .callback = {.tooltip = text}, .arg = zeroBlock};
}

// What every mouse callback does: one event with parameter 0, result 0.
inline int32_t sendClickEvent(uint32_t event) {
    // The host's return value from the event is dropped.
    sendEvent(event, 0);
    return 0;
}
