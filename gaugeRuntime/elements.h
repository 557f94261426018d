// Building blocks of a gauge's element records. Every builder is constexpr,
// so the records it fills stay constant-initialised (modules run no
// constructors).
#pragma once

#include "gauge.h"
#include "records.h"

// What sets one element header apart; the gauge it belongs to is always the
// module's one header.
struct Placement {
    uint32_t bitmap = kNoBitmap;
    Point position = {};
    Point offset = {};
    ElementHeader** next = nullptr;  // the element after it; null for the last one
    FailureEntry* failures;
    uint32_t image_flags = kImageFlagsDefault;
};

constexpr ElementHeader elementHeader(ElementKind kind, const Placement& at) {
    return {.kind = kind, .resource_id = at.bitmap, .position = at.position, .offset = at.offset,
            .gauge = &gaugeHeader, .next_list = at.next, .failures = at.failures,
            .image_flags = at.image_flags};
}

constexpr StaticImageElement staticImage(const Placement& at) {
    return {.header = elementHeader(kStaticImage, at)};
}

// How a gauge's readouts look; one gauge usually has one style for all.
struct ReadoutStyle {
    uint32_t fore_colour;
    uint32_t back_colour;
    uint32_t highlight_colour;
    char font_name[kFontNameBytes];
    int32_t font_weight;
};

// What sets one readout apart: where its box is, what it reads, what writes it.
struct Readout {
    Point corner;
    Point box;
    uint32_t token;
    ElementHeader** next = nullptr;
    FailureEntry* failures;
    ValueCallbackOf<StringElement> callback;
};

constexpr StringElement readout(const ReadoutStyle& style, const Readout& r) {
    StringElement e = {
        .header = elementHeader(kString, {.position = r.corner, .next = r.next, .failures = r.failures}),
        .source = {.token = r.token},
        .box_width = r.box.x,
        .box_height = r.box.y,
        .fore_colour = style.fore_colour,
        .back_colour = style.back_colour,
        .highlight_colour = style.highlight_colour,
        .font_name = {},
        .font_weight = style.font_weight,
        .value_callback = r.callback,
    };
    for (uint32_t i = 0; i < kFontNameBytes; ++i) e.font_name[i] = style.font_name[i];
    return e;
}
