// wine_textdump SAMPLES
//
// The bench's own text drawing (textdraw.h) of each sample, white on black,
// as one line: the face GDI drew with, its width per height, then the box's
// levels row by row in hex. SAMPLES holds one "FACE WEIGHT CHARSET WIDTH
// HEIGHT HEXTEXT" a line (emulated_text samples writes it): the Wine side of
// the comparison with the emulated host's FreeType text.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "module.h"
#include "textdraw.h"

namespace {

std::string unhex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_textdump SAMPLES\n");
        return 2;
    }
    std::ifstream in(toWindowsPath(argv[1]));
    if (!in) {
        std::fprintf(stderr, "wine_textdump: %s cannot be read\n", argv[1]);
        return 1;
    }
    constexpr int kLargestBox = 4096;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string face, hex;
        TextStyle style;
        int width = 0, height = 0;
        if (!(words >> face >> style.weight >> style.charset >> width >> height >> hex) || width <= 0 || height <= 0 ||
            width > kLargestBox || height > kLargestBox) {
            std::fprintf(stderr, "wine_textdump: not a sample: %s\n", line.c_str());
            return 1;
        }
        for (char& c : face) c = c == '_' ? ' ' : c;
        style.face = face;
        style.colour = 0xFFFFFF;
        style.cellHeight = height;
        Canvas canvas(width, height, Rgb{0, 0, 0});
        drawText(canvas, unhex(hex), 0, 0, width, height, style);
        FontFace used = faceFor(face);
        std::string levels;
        char byte[4];
        for (const Rgb& p : canvas.pixels) {
            std::snprintf(byte, sizeof byte, "%02x", p.r);
            levels += byte;
        }
        std::string name = used.name;
        for (char& c : name) c = c == ' ' ? '_' : c;
        std::printf("%s %.4f %s\n", name.c_str(), used.widthPerHeight, levels.c_str());
    }
    std::fflush(stdout);
    return 0;
}
