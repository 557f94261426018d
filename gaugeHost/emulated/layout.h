// Where the host finds each field of a module's records, as byte offsets
// into the module's 32-bit memory, taken from the record types themselves
// (records.h lays them out alike on a 64-bit host): the emulated host reads
// and writes the records through these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"
#include "text.h"

namespace layout {

// Turns the module's record types into compile-time constants, so that a field is reached by
// adding an offset to the record's 32-bit address instead of following a host pointer. Fields and
// ids that need no lookup are plain constants; what differs by element kind sits in a table
// indexed by kind id. kindOf maps the id read from an element's header to its entry, whose counts
// say how many callbacks and sources to walk.
inline constexpr uint32_t kLinkageGauges = offsetof(Linkage, gauges);
inline constexpr uint32_t kImportTableHostTable = offsetof(ImportTable, host_table);

inline constexpr uint32_t kGaugeElementsList = offsetof(GaugeHeader, elements_list);
inline constexpr uint32_t kGaugeMouseAreas = offsetof(GaugeHeader, mouse_areas);
inline constexpr uint32_t kGaugeServiceCallback = offsetof(GaugeHeader, service_callback);

// Relative to ElementHeader, so these fit an element of any kind as long as its record begins with
// that header. The StringElement offsets below fit only a record of kind kString.
inline constexpr uint32_t kElementKind = offsetof(ElementHeader, kind);
inline constexpr uint32_t kElementNextList = offsetof(ElementHeader, next_list);
inline constexpr uint32_t kElementImageFlags = offsetof(ElementHeader, image_flags);
// The leading :: is needed: inside this namespace the bare name already means the constant being
// declared, which would then initialize itself and not compile. The same goes for the others that
// keep their global name.
inline constexpr uint32_t kImageFlagHidden = ::kImageFlagHidden;
inline constexpr uint32_t kStringKind = kString;
inline constexpr uint32_t kStringTextBuffer = offsetof(StringElement, text_buffer);
inline constexpr uint32_t kStringBoxWidth = offsetof(StringElement, box_width);
inline constexpr uint32_t kStringBoxHeight = offsetof(StringElement, box_height);
inline constexpr uint32_t kStringFontName = offsetof(StringElement, font_name);
inline constexpr uint32_t kFontNameBytes = ::kFontNameBytes;
inline constexpr uint32_t kStringFontWeight = offsetof(StringElement, font_weight);
inline constexpr uint32_t kStringFontCharset = offsetof(StringElement, font_charset);

inline constexpr uint32_t kVarToken = offsetof(VarRecord, token);
inline constexpr uint32_t kVarValue = offsetof(VarRecord, value);

inline constexpr uint32_t kMouseAreaBytes = sizeof(MouseArea);
inline constexpr uint32_t kMouseKind = offsetof(MouseArea, kind);
inline constexpr uint32_t kMouseBox = offsetof(MouseArea, box);  // x, y, width, height
inline constexpr uint32_t kMouseFlags = offsetof(MouseArea, mouse_flags);
inline constexpr uint32_t kMouseCallback = offsetof(MouseArea, callback);
inline constexpr uint32_t kMouseEndKind = kMouseEnd;
inline constexpr uint32_t kMouseChildKind = kMouseChild;

inline constexpr uint32_t kHostTableSlots = ::kHostTableSlots;
inline constexpr uint32_t kSlotSendEvent = kHostSlotSendEvent;
inline constexpr uint32_t kSlotRefreshVar = kHostSlotRefreshVar;

inline constexpr uint32_t kServiceInit = ::kServiceInit;
inline constexpr uint32_t kServiceUpdate = ::kServiceUpdate;
inline constexpr uint32_t kServiceDraw = ::kServiceDraw;
inline constexpr uint32_t kServiceShutdown = ::kServiceShutdown;

inline constexpr uint32_t kTextBufferBytes = kHostTextBufferBytes;
inline constexpr uint32_t kChainLimit = 64;       // elements walked before a looping chain is cut
inline constexpr uint32_t kMouseAreaLimit = 64;

// A record field that holds a value callback or a host variable record.
struct Field {
    const char* name;
    uint32_t offset;
};

// What the host reads of each element kind: its name, its value callbacks
// in call order and its host variable records.
struct ElementKind {
    const char* name;
    uint32_t recordBytes;
    // Entries past callbackCount are zeroed: a null name and offset 0, which would read as the
    // start of the record. A loop must stop at the count, which is written by hand and has to grow
    // with the list.
    Field callbacks[3];
    uint32_t callbackCount;
    // Same order as the callbacks: for the slider, index 0 is x in both lists and index 1 is y.
    Field sources[3];
    uint32_t sourceCount;
};

// Makes the name and the offset from one token, so they cannot drift apart. The braces also refuse
// an offset that does not fit 32 bits, as a narrowing conversion.
#define LAYOUT_FIELD(record, field) Field{#field, offsetof(record, field)}
// By kind id, kStaticImage to kSprite.
inline constexpr ElementKind kKinds[] = {
    {.name = "static image",
     .recordBytes = sizeof(StaticImageElement),
     .callbacks = {},
     .callbackCount = 0,
     .sources = {},
     .sourceCount = 0},
    {.name = "needle",
     .recordBytes = sizeof(NeedleElement),
     .callbacks = {LAYOUT_FIELD(NeedleElement, value_callback)},
     .callbackCount = 1,
     .sources = {LAYOUT_FIELD(NeedleElement, source)},
     .sourceCount = 1},
    {.name = "string",
     .recordBytes = sizeof(StringElement),
     .callbacks = {LAYOUT_FIELD(StringElement, value_callback)},
     .callbackCount = 1,
     .sources = {LAYOUT_FIELD(StringElement, source)},
     .sourceCount = 1},
    {.name = "slider",
     .recordBytes = sizeof(SliderElement),
     .callbacks = {LAYOUT_FIELD(SliderElement, x_callback), LAYOUT_FIELD(SliderElement, y_callback)},
     .callbackCount = 2,
     .sources = {LAYOUT_FIELD(SliderElement, x_source), LAYOUT_FIELD(SliderElement, y_source)},
     .sourceCount = 2},
    {.name = "icon",
     .recordBytes = sizeof(IconElement),
     .callbacks = {LAYOUT_FIELD(IconElement, value_callback)},
     .callbackCount = 1,
     .sources = {LAYOUT_FIELD(IconElement, source)},
     .sourceCount = 1},
    {.name = "moving image",
     .recordBytes = sizeof(MovingImageElement),
     .callbacks = {LAYOUT_FIELD(MovingImageElement, x_callback), LAYOUT_FIELD(MovingImageElement, y_callback)},
     .callbackCount = 2,
     .sources = {LAYOUT_FIELD(MovingImageElement, x_source), LAYOUT_FIELD(MovingImageElement, y_source)},
     .sourceCount = 2},
    {.name = "sprite",
     .recordBytes = sizeof(SpriteElement),
     .callbacks = {LAYOUT_FIELD(SpriteElement, x_callback), LAYOUT_FIELD(SpriteElement, y_callback), LAYOUT_FIELD(SpriteElement, angle_callback)},
     .callbackCount = 3,
     .sources = {LAYOUT_FIELD(SpriteElement, x_source), LAYOUT_FIELD(SpriteElement, y_source), LAYOUT_FIELD(SpriteElement, angle_source)},
     .sourceCount = 3},
};
#undef LAYOUT_FIELD
inline constexpr uint32_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);
// With seven entries, kSprite must be 6. This ties down only the two ends; the entries between
// them must follow the kind ids too, since the id is the index.
static_assert(kKindCount == kSprite + 1 && kStaticImage == 0);
// Both counts are 0, so a loop over callbacks or sources does nothing for a kind the table lacks.
inline constexpr ElementKind kUnknownKind = {.name = "unknown", .recordBytes = sizeof(ElementHeader), .callbacks = {}, .callbackCount = 0,
                                             .sources = {}, .sourceCount = 0};

// The id comes from module memory and may be anything. Being unsigned, it needs one comparison: 6
// gives the sprite, while 7 and 0xFFFFFFFF give kUnknownKind. The reference stays valid, as both
// targets are static.
constexpr const ElementKind& kindOf(uint32_t kind) { return kind < kKindCount ? kKinds[kind] : kUnknownKind; }

}  // namespace layout
