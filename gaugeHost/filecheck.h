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

// Whether `library` has the function imported by `name`, or by `ordinal`
// when `name` is null.
using ImportResolver = bool (*)(const char* library, const char* name, uint16_t ordinal);

// The PE headers, section table, data directories, exports (Linkage and
// ImportTable among them), imports, relocations, the resource tree, every
// bitmap resource's header and the version resource; refuses what the
// loader would act on wrongly (a TLS directory or load configuration
// pointing outside the image, section data off the file alignment, a
// relocation into the headers or into bytes no file data backs, an import
// the library lacks when `resolves` is given) and what cannot be a gauge
// module (another machine, a 64-bit image). Its work is bounded: imports
// and resources past a generous count are refused, not walked.
FileCheck checkModuleFile(std::span<const uint8_t> file, ImportResolver resolves = nullptr);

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
