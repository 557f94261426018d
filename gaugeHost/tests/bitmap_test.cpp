// A bitmap resource's header is the module's word: sizes that do not fit the
// resource, however large, leave the bitmap unread, with the reason, instead
// of wrapping into a small allocation or a read past the resource.
#include "testhost.h"

namespace {

constexpr int32_t kWidth = 3;  // rows padded to 4 bytes
constexpr int32_t kRows = 2;
constexpr uint32_t kPaletteBytes = 256 * 4;
constexpr uint32_t kPixelBytes = 4 * kRows;

std::vector<BYTE> goodBitmap() {
    std::vector<BYTE> data(sizeof(BITMAPINFOHEADER) + kPaletteBytes + kPixelBytes, 0);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = kWidth;
    info.biHeight = kRows;
    info.biPlanes = 1;
    info.biBitCount = 8;
    info.biCompression = BI_RGB;
    std::memcpy(data.data(), &info, sizeof info);
    data[sizeof info + 4 * 7 + 2] = 200;                  // colour 7 is red
    data[sizeof info + kPaletteBytes + 4 + 1] = 7;        // top row (stored last), x = 1
    return data;
}

TEST(BitmapHeader, ReadsAStandardBitmap) {
    std::vector<BYTE> data = goodBitmap();
    Bitmap8 b;
    decodeBitmap8(data.data(), static_cast<uint32_t>(data.size()), &b);
    ASSERT_TRUE(b.found);
    EXPECT_TRUE(b.isStandard8Bit());
    EXPECT_EQ(b.colour(1, 0), (Rgb{200, 0, 0}));
    EXPECT_EQ(b.colour(1, 1), (Rgb{0, 0, 0}));
}

TEST(BitmapHeader, SizesThatDoNotFitTheResourceLeaveItUnread) {
    struct Case {
        const char* what;
        void (*change)(BITMAPINFOHEADER&);
    } cases[] = {
        {"height whose pixel count wraps in 32 bits", [](BITMAPINFOHEADER& h) { h.biHeight = 0x20000083; }},
        {"height of -2^31", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
        {"width past the resource", [](BITMAPINFOHEADER& h) { h.biWidth = 0x7fffffff; }},
        {"header size past the resource", [](BITMAPINFOHEADER& h) { h.biSize = 0x10028; }},
        {"header size below the header", [](BITMAPINFOHEADER& h) { h.biSize = 8; }},
        {"palette whose size wraps", [](BITMAPINFOHEADER& h) { h.biClrUsed = 0x40000000; }},
        {"palette past the resource", [](BITMAPINFOHEADER& h) { h.biClrUsed = 0x3ff00000; }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data = goodBitmap();
        BITMAPINFOHEADER info;
        std::memcpy(&info, data.data(), sizeof info);
        c.change(info);
        std::memcpy(data.data(), &info, sizeof info);
        Bitmap8 b;
        decodeBitmap8(data.data(), static_cast<uint32_t>(data.size()), &b);
        EXPECT_FALSE(b.isStandard8Bit()) << c.what;
        EXPECT_FALSE(b.problem.empty()) << c.what;  // named, so that inspect and validate can say why
        EXPECT_TRUE(b.pixels.empty()) << c.what;
    }
}

}  // namespace
