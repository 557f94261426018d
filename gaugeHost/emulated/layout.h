// Where the host finds each field of a module's records, as byte offsets
// into 32-bit memory: the emulated host reads the records through these
// instead of through the record types, which only a 32-bit compiler lays
// out. layout_check.cpp holds every offset here against the record types.
#pragma once

#include <cstdint>

namespace layout {

inline constexpr uint32_t kLinkageGauges = 24;
inline constexpr uint32_t kImportTableHostTable = 4;

inline constexpr uint32_t kGaugeElementsList = 8;
inline constexpr uint32_t kGaugeMouseAreas = 80;
inline constexpr uint32_t kGaugeServiceCallback = 84;

inline constexpr uint32_t kElementKind = 0;
inline constexpr uint32_t kElementHeaderBytes = 60;
inline constexpr uint32_t kElementNextList = 40;
inline constexpr uint32_t kElementImageFlags = 48;
inline constexpr uint32_t kImageFlagHidden = 0x40000000;
inline constexpr uint32_t kStringKind = 2;
inline constexpr uint32_t kStringTextBuffer = 184;
inline constexpr uint32_t kStringBoxWidth = 192;
inline constexpr uint32_t kStringBoxHeight = 196;
inline constexpr uint32_t kStringFontName = 248;
inline constexpr uint32_t kFontNameBytes = 32;
inline constexpr uint32_t kStringFontWeight = 280;
inline constexpr uint32_t kStringFontCharset = 284;

inline constexpr uint32_t kVarToken = 0;
inline constexpr uint32_t kVarValue = 12;

inline constexpr uint32_t kMouseAreaBytes = 44;
inline constexpr uint32_t kMouseKind = 0;
inline constexpr uint32_t kMouseBox = 4;  // x, y, width, height
inline constexpr uint32_t kMouseFlags = 28;
inline constexpr uint32_t kMouseCallback = 36;
inline constexpr uint32_t kMouseEndKind = 0;
inline constexpr uint32_t kMouseChildKind = 2;

inline constexpr uint32_t kHostTableSlots = 64;
inline constexpr uint32_t kSlotSendEvent = 36;
inline constexpr uint32_t kSlotRefreshVar = 40;

inline constexpr uint32_t kServiceInit = 4;
inline constexpr uint32_t kServiceUpdate = 6;
inline constexpr uint32_t kServiceDraw = 10;
inline constexpr uint32_t kServiceShutdown = 12;

inline constexpr uint32_t kTextBufferBytes = 256;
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
    Field callbacks[3];
    uint32_t callbackCount;
    Field sources[3];
    uint32_t sourceCount;
};

inline constexpr ElementKind kKinds[] = {
    {.name = "static image", .recordBytes = 96, .callbacks = {}, .callbackCount = 0, .sources = {}, .sourceCount = 0},
    {.name = "needle", .recordBytes = 236, .callbacks = {{"value_callback", 224}}, .callbackCount = 1,
     .sources = {{"source", 60}}, .sourceCount = 1},
    {.name = "string", .recordBytes = 324, .callbacks = {{"value_callback", 312}}, .callbackCount = 1,
     .sources = {{"source", 60}}, .sourceCount = 1},
    {.name = "slider", .recordBytes = 192, .callbacks = {{"x_callback", 168}, {"y_callback", 172}}, .callbackCount = 2,
     .sources = {{"x_source", 60}, {"y_source", 104}}, .sourceCount = 2},
    {.name = "icon", .recordBytes = 140, .callbacks = {{"value_callback", 132}}, .callbackCount = 1,
     .sources = {{"source", 60}}, .sourceCount = 1},
    {.name = "moving image", .recordBytes = 268, .callbacks = {{"x_callback", 244}, {"y_callback", 248}}, .callbackCount = 2,
     .sources = {{"x_source", 60}, {"y_source", 112}}, .sourceCount = 2},
    {.name = "sprite", .recordBytes = 352, .callbacks = {{"x_callback", 316}, {"y_callback", 320}, {"angle_callback", 324}},
     .callbackCount = 3, .sources = {{"x_source", 60}, {"y_source", 100}, {"angle_source", 140}},
     .sourceCount = 3},
};
inline constexpr uint32_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);
inline constexpr ElementKind kUnknownKind = {.name = "unknown", .recordBytes = 60, .callbacks = {}, .callbackCount = 0,
                                             .sources = {}, .sourceCount = 0};

constexpr const ElementKind& kindOf(uint32_t kind) { return kind < kKindCount ? kKinds[kind] : kUnknownKind; }

}  // namespace layout
