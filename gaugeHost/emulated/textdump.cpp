// emulated_textdump samples STATES MODULE.gau ...
// emulated_textdump draw SAMPLES
//
// `samples`: every module driven on the emulated host through a frame per
// state, and every text a visible string element shows, with its record's
// face, weight, charset and box, printed once as a sample (textsamples.h).
// `draw`: each sample drawn by the native build's text drawing (FreeType),
// one line each: the emulated side of the text comparison with the Wine
// host's GDI text (wine_textdump).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "driver.h"
#include "sequence.h"
#include "soundstandin.h"
#include "textsamples.h"

namespace {

// The string element's style and box as its record gives them, read under
// the guard: the record is the module's.
bool sampleOf(const ElementHeader* element, const std::string& text, samples::Sample* s) {
    std::string fault;
    bool isString = false;
    bool read = guarded([&] {
        auto* string = reinterpret_cast<const StringElement*>(element);
        isString = element->kind == kString;
        if (!isString) return;
        const char* name = string->font_name;
        s->style = {.face = std::string(name, strnlen(name, kFontNameBytes)), .weight = string->font_weight,
                    .colour = 0xFFFFFF, .charset = string->font_charset, .cellHeight = string->box_height};
        s->width = string->box_width;
        s->height = string->box_height;
    }, &fault);
    if (!read || !isString) return false;
    s->text = text;
    return s->width > 0 && s->height > 0 && s->width <= samples::kLargestBox && s->height <= samples::kLargestBox;
}

void printSamples(const std::string& path, const std::vector<steps::State>& states, std::set<std::string>* seen) {
    DrivenGauge gauge;
    std::string error;
    if (!openGauge(path, &gauge, &error)) {
        std::fprintf(stderr, "emulated_textdump: %s\n", error.c_str());
        return;
    }
    for (const steps::State& state : states) {
        if (!steps::stateFor(state, gauge.module.name)) continue;
        const Frame& frame = runFrame(gauge, state.values);
        for (const ElementFrame& e : frame.elements) {
            samples::Sample s;
            if (e.hidden || e.text.empty() || !sampleOf(e.element, e.text, &s)) continue;
            std::string line = samples::line(s);
            if (seen->insert(line).second) std::printf("%s\n", line.c_str());
        }
    }
    closeGauge(gauge);
}

std::string readAll(const char* path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) *error = std::string(path) + " cannot be read";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int usage() {
    std::fprintf(stderr, "usage: emulated_textdump samples STATES MODULE.gau ...\n"
                         "       emulated_textdump draw SAMPLES\n");
    return 2;
}

int drawSamples(const char* path) {
    std::string error;
    std::istringstream lines(readAll(path, &error));
    if (!error.empty()) return std::fprintf(stderr, "emulated_textdump: %s\n", error.c_str()), 1;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        samples::Sample sample;
        if (!samples::parse(line, &sample)) {
            std::fprintf(stderr, "emulated_textdump: line %d is not a sample: %s\n", number, line.c_str());
            return 1;
        }
        std::printf("%s\n", samples::drawn(sample).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "draw") == 0) return drawSamples(argv[2]);
    if (argc < 4 || std::strcmp(argv[1], "samples") != 0) return usage();
    std::string error;
    std::string text = readAll(argv[2], &error);
    std::vector<steps::State> states;
    if (!error.empty() || !steps::parseStates(text, &states, &error)) {
        std::fprintf(stderr, "emulated_textdump: %s\n", error.c_str());
        return 1;
    }
    std::set<std::string> seen;
    offerSound(SoundOffer::Full);
    for (int i = 3; i < argc; ++i) printSamples(argv[i], states, &seen);
    return 0;
}
