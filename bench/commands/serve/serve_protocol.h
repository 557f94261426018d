// The workbench child's protocol on its standard input and output, one
// request answered by one response, in order, little-endian throughout.
//
// Request:  u32 length of the rest, u8 kind, then the kind's payload:
//   kInfo      nothing
//   kFrame     u32 count, count x (u32 token, f64 value): the host variables
//              (every other one 0), one frame run and drawn
//   kClick     u32 index of a click area in the module's mouse list
//   kMeasure   u32 frames, then the host variables as for kFrame: the frames
//              drawn in full every time (the renderer's last frame forgotten)
//   kFlightLoad u32 slot (below kFlightSlots), then a flight script's text to
//              the end: parsed once and kept in the slot; a script that does
//              not parse leaves the slot as it was
//   kFlightAt  u32 slot, f64 seconds: the host variables of the slot's script
//   kPanel     u32 count, count x (u32 width, u32 height, u32 name bytes, the
//              name): pictures of those sizes under those labels, laid out
//              as a panel sheet of the default width lays them out
// Response: u32 length of the rest, u32 length of a JSON text, the JSON text,
//   then for kFrame the frame as RGBA bytes, top row first, at the gauge's
//   own size. kFrame's JSON has "problems" (what could not be drawn) when
//   there are any; kMeasure's {"frames", "runMicros", "drawMicros" (medians),
//   "run", "draw" (each frame's)}; kFlightLoad's {"end"}, kFlightAt's {"end",
//   "values"};
//   kPanel's {"width", "height", "labelHeight", "pictureBelow", "slots":
//   [{"x", "y", "width", "picture": [x, y]}]}, a slot per picture in the
//   order given: its label's corner, its column's width, its picture's corner.
//   A request the child cannot read gets {"error": "..."} and changes
//   nothing; a fault in the module gets {"fault": {"callback", "address",
//   "message"}} and the module is not called again.
#pragma once

#include <cstdint>

inline constexpr uint8_t kRequestInfo = 1;
inline constexpr uint8_t kRequestFrame = 2;
inline constexpr uint8_t kRequestClick = 3;
inline constexpr uint8_t kRequestMeasure = 4;
inline constexpr uint8_t kRequestFlightAt = 5;
inline constexpr uint8_t kRequestFlightLoad = 6;
inline constexpr uint8_t kRequestPanel = 7;

inline constexpr uint32_t kFlightSlots = 2;

inline constexpr uint32_t kMaxRequestBytes = 1u << 20;
inline constexpr uint32_t kMaxMeasureFrames = 10000;
inline constexpr uint32_t kMaxPanelPictures = 1000;
inline constexpr uint32_t kMaxPanelPictureSide = 10000;
