// Checks a module file's bytes before the system loader sees them. The loader
// and our host layer follow the file's offsets and sizes as they stand, so a
// file whose headers point outside itself can fault inside the loader, where
// no guard of ours reaches. This check reads nothing it has not bounded and
// needs no Windows headers, so it also builds natively for fuzzing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct FileCheck {
    bool ok = false;
    std::string reason;  // why the file cannot be used, e.g. "the export directory lies outside the image"
};

// The PE headers, section table, data directories, exports (Linkage and
// ImportTable among them), imports, relocations, the resource tree and every
// bitmap resource's header; refuses what the loader would act on wrongly (a
// TLS directory or load configuration pointing outside the image) and what
// cannot be a gauge module (another machine, a 64-bit image).
FileCheck checkModuleFile(std::span<const uint8_t> file);

// Where the parts of a bitmap resource lie, from its BITMAPINFOHEADER; all
// extents checked against the resource's size in 64-bit arithmetic.
struct BitmapLayout {
    std::string problem;        // empty when the header fits the resource
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;         // negative means top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t paletteEntries = 0;
    uint32_t paletteOffset = 0;
    uint32_t pixelOffset = 0;
    uint32_t stride = 0;        // bytes per stored row, for uncompressed pixels
    uint32_t rows = 0;
};
BitmapLayout bitmapLayout(std::span<const uint8_t> resource);
