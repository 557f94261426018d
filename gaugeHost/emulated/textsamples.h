// The texts of string elements as both hosts' text drawing is compared on
// them: one sample a line, "FACE WEIGHT CHARSET WIDTH HEIGHT HEXTEXT" (the
// face with '_' for each blank, the text in hex), and each drawing as one
// line "FACE WIDTH_PER_HEIGHT LEVELS": the face used, then the box's levels
// of white text on black, row by row in hex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "textdraw.h"

namespace samples {

// Larger boxes than any gauge has are not samples but mistakes.
inline constexpr int kLargestBox = 4096;

struct Sample {
    TextStyle style;
    int width = 0, height = 0;
    std::string text;
};

inline std::string blanksAs(std::string s, char from, char to) {
    for (char& c : s) c = c == from ? to : c;
    return s;
}

inline std::string hexOf(const std::string& text) {
    std::string hex;
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

inline std::string line(const Sample& s) {
    return blanksAs(s.style.face, ' ', '_') + ' ' + std::to_string(s.style.weight) + ' ' +
           std::to_string(s.style.charset) + ' ' + std::to_string(s.width) + ' ' + std::to_string(s.height) + ' ' +
           hexOf(s.text);
}

inline bool parse(const std::string& text, Sample* s) {
    std::istringstream words(text);
    std::string face, hex;
    if (!(words >> face >> s->style.weight >> s->style.charset >> s->width >> s->height >> hex) || s->width <= 0 ||
        s->height <= 0 || s->width > kLargestBox || s->height > kLargestBox || hex.size() % 2 != 0) {
        return false;
    }
    s->style.face = blanksAs(face, '_', ' ');
    s->style.colour = 0xFFFFFF;
    s->style.cellHeight = s->height;
    s->text.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string pair = hex.substr(i, 2);
        long byte = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        s->text.push_back(static_cast<char>(byte));
    }
    return true;
}

// The sample drawn by this build's text drawing, as one line.
inline std::string drawn(const Sample& s) {
    Canvas canvas(s.width, s.height, Rgb{0, 0, 0});
    drawText(canvas, s.text, 0, 0, s.width, s.height, s.style);
    FontFace used = faceFor(s.style.face);
    std::string levels;
    char byte[4];
    for (const Rgb& p : canvas.pixels) {
        std::snprintf(byte, sizeof byte, "%02x", p.r);
        levels += byte;
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", used.widthPerHeight);
    return blanksAs(used.name, ' ', '_') + ' ' + ratio + ' ' + levels;
}

}  // namespace samples
