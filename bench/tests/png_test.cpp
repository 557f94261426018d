// The bench's PNG files read back chunk by chunk: every chunk's checksum,
// the header, the pixel data inflated whole, each row unfiltered and equal
// to the canvas; the same canvas gives the same bytes; a file that cannot be
// written is reported and not left half-made.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pngqueue.h"

namespace {

// Hands canvases to writePng, then takes the resulting files apart with a small, strict PNG reader
// and compares the pixels. That reader, decode, walks the chunks, joins the IDAT data, inflates it
// and copies the rows into a new canvas; it returns an empty string when it found nothing wrong.
// The test pictures are computed from fixed formulas, so each run checks the same ones. The files
// go to the temporary folder under fixed names.
std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // The int keeps EOF apart from a 0xFF byte, which would end the loop early if c were a
        // char.
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// The first byte is widened before its shift because 0x89 << 24 does not fit a signed int. Bytes
// 00 00 01 2C give 300.
uint32_t bigEndian(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The canvas a PNG file holds; "" or what is wrong with it.
std::string decode(const std::vector<uint8_t>& file, Canvas* out, int* idatChunks) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return "no PNG signature";
    std::vector<uint8_t> deflated;
    std::vector<std::string> order;
    *idatChunks = 0;
    for (size_t at = 8; at < file.size();) {
        if (file.size() - at < 12) return "a chunk runs past the end";
        uint32_t length = bigEndian(&file[at]);
        // The 12 bytes are the length, type and checksum. Subtracting them from what is left,
        // rather than adding to length, keeps a huge length from wrapping past the check.
        if (file.size() - at - 12 < length) return "a chunk runs past the end";
        std::string type(file.begin() + at + 4, file.begin() + at + 8);
        const uint8_t* data = &file[at + 8];
        // The checksum covers the type and the data but not the length field, hence the start at +
        // 4 and the 4 extra bytes.
        if (crc32(0, &file[at + 4], length + 4) != bigEndian(data + length)) return type + ": wrong checksum";
        order.push_back(type);
        if (type == "IHDR") {
            if (length != 13) return "IHDR of " + std::to_string(length) + " bytes";
            *out = Canvas(bigEndian(data), bigEndian(data + 4), {0, 0, 0});
            if (data[8] != 8 || data[9] != 2 || data[10] || data[11] || data[12]) return "not plain 8-bit RGB";
        } else if (type == "IDAT") {
            // The IDAT chunks are slices of one zlib stream, so they can only be inflated once
            // joined in file order.
            deflated.insert(deflated.end(), data, data + length);
            ++*idatChunks;
        }
        at += 12 + length;
    }
    if (order.empty() || order.front() != "IHDR" || order.back() != "IEND") return "IHDR first and IEND last";
    // Each row starts with a filter byte: a width of 40 gives 121 bytes, and 18 such rows give
    // 2178.
    const size_t row = size_t(out->width) * 3 + 1;
    std::vector<uint8_t> raw(row * out->height + 1);  // one more: inflating must end exactly
    uLongf size = raw.size();
    // size goes in as the buffer's capacity and comes out as the inflated length. One surplus byte
    // fits the buffer and fails the next check; more than one makes uncompress itself fail.
    if (uncompress(raw.data(), &size, deflated.data(), deflated.size()) != Z_OK) return "the data does not inflate";
    if (size != row * out->height) return "inflates to " + std::to_string(size) + " bytes";
    for (int y = 0; y < out->height; ++y) {
        if (raw[y * row] != 0) return "row " + std::to_string(y) + " is filtered";
        std::memcpy(&out->at(0, y), &raw[y * row + 1], row - 1);
    }
    return "";
}

std::string scratchFile(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// Noise does not compress: a large noisy canvas spans several IDAT chunks.
Canvas noisy(int w, int h) {
    Canvas c(w, h, {0, 0, 0});
    uint32_t s = 12345;
    for (Rgb& p : c.pixels) {
        // The product wraps modulo 2^32. The pixels take the top three bytes, since the low bits
        // of such a generator repeat after a short period.
        s = s * 1103515245 + 12345;
        p = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)};
    }
    return c;
}

Canvas face(int w, int h) {
    Canvas c(w, h, {0, 0, 0});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A disc around the centre with a squared radius of w * w / 5: at 40 by 18 that is
            // 320, almost 18 pixels, so top and bottom cut it off. The green value wraps to 0 at
            // column 256.
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * w / 5) c.at(x, y) = {40, uint8_t(x), 200};
        }
    }
    return c;
}

TEST(Png, ReadsBackAsTheCanvas) {
    struct Case {
        const char* what;
        Canvas canvas;
        bool severalChunks;
    };
    const Case cases[] = {
        {"one pixel", Canvas(1, 1, {1, 2, 3}), false},
        {"a small face, at the small pictures' level", face(40, 18), false},
        {"a face larger than the small level's bound", face(300, 300), false},
        {"noise over several chunks", noisy(400, 300), true},
    };
    for (const Case& c : cases) {
        std::string path = scratchFile("png_test.png");
        ASSERT_TRUE(writePng(c.canvas, path)) << c.what;
        std::vector<uint8_t> file = readAll(path);
        Canvas back;
        int chunks = 0;
        EXPECT_EQ(decode(file, &back, &chunks), "") << c.what;
        EXPECT_EQ(back.width, c.canvas.width) << c.what;
        EXPECT_EQ(back.height, c.canvas.height) << c.what;
        EXPECT_TRUE(back.pixels == c.canvas.pixels) << c.what;
        // Checked both ways: the noise must be split, and the other pictures must stay in a single
        // chunk.
        EXPECT_EQ(chunks > 1, c.severalChunks) << c.what << ": " << chunks << " IDAT chunks";
        ASSERT_TRUE(writePng(c.canvas, path));
        EXPECT_TRUE(readAll(path) == file) << c.what << ": written again, other bytes";
        DeleteFileA(path.c_str());
    }
}

TEST(Png, CannotWriteLeavesNothing) {
    std::string folder = scratchFile("png_test_folder");
    // If the folder is already there this call fails, which does no harm: the test only needs it
    // to exist.
    CreateDirectoryA(folder.c_str(), nullptr);
    // A folder cannot be opened as a file; a missing folder cannot hold one.
    EXPECT_FALSE(writePng(face(20, 20), folder));
    std::string missing = scratchFile("png_test_no_such_folder\\a.png");
    EXPECT_FALSE(writePng(face(20, 20), missing));
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
