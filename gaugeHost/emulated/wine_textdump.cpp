// wine_textdump SAMPLES
//
// The bench's own text drawing (textdraw.h, GDI) of each sample of SAMPLES
// (textsamples.h; emulated_textdump samples writes them), one line each:
// the Wine side of the comparison with the native build's FreeType text.
#include <cstdio>
#include <fstream>
#include <string>

#include "module.h"
#include "textsamples.h"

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
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        samples::Sample sample;
        if (!samples::parse(line, &sample)) {
            std::fprintf(stderr, "wine_textdump: line %d is not a sample: %s\n", number, line.c_str());
            return 1;
        }
        std::printf("%s\n", samples::drawn(sample).c_str());
    }
    std::fflush(stdout);
    return 0;
}
