// Building blocks of a gauge's element records. Every builder is constexpr,
// so the records it fills stay constant-initialised (modules run no
// constructors).
#pragma once

#include <span>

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

// What turns a needle: the record it reads, the scale table that maps the
// value to an angle (the gauge's own writable copy) and the value callback.
struct NeedleDrive {
    uint32_t token;
    std::span<ScalePoint> scale;
    ValueCallbackOf<NeedleElement> callback;
};

constexpr NeedleElement needle(const Placement& at, const NeedleDrive& drive) {
    return {.header = elementHeader(kNeedle, at),
            .source = {.token = drive.token},
            .scale_table = drive.scale.data(),
            .scale_count = static_cast<uint32_t>(drive.scale.size()),
            .value_callback = drive.callback};
}

// Which of an icon's pictures shows: the record it reads, how the value picks
// a picture, how many there are, and the value callback.
struct IconPictures {
    uint32_t token;
    uint32_t mode;
    uint32_t count;
    ValueCallbackOf<IconElement> callback;
};

constexpr IconElement icon(const Placement& at, const IconPictures& pictures) {
    return {.header = elementHeader(kIcon, at),
            .source = {.token = pictures.token},
            .icon_mode = pictures.mode,
            .icon_count = pictures.count,
            .value_callback = pictures.callback};
}

// One axis of a sprite: the record it reads, how far a unit moves or turns
// it, and the callback that gives its value.
struct SpriteAxis {
    uint32_t token = 0;
    double scale = 0.0;
    ValueCallbackOf<SpriteElement> callback;
};

struct SpriteAxes {
    SpriteAxis x;
    SpriteAxis y;
    SpriteAxis angle;
};

inline constexpr float kUnscaledImage = 1.0f;

constexpr SpriteElement sprite(const Placement& at, const SpriteAxes& axes) {
    return {.header = elementHeader(kSprite, at),
            .x_source = {.token = axes.x.token},
            .x_scale = axes.x.scale,
            .y_source = {.token = axes.y.token},
            .y_scale = axes.y.scale,
            .angle_source = {.token = axes.angle.token},
            .angle_scale = axes.angle.scale,
            .image_scale_x = kUnscaledImage,
            .image_scale_y = kUnscaledImage,
            .x_callback = axes.x.callback,
            .y_callback = axes.y.callback,
            .angle_callback = axes.angle.callback};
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
