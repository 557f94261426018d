/*
 * Turns batch text into picture records, one for each line that is neither blank nor comment. Text
 * is read whole, split into lines and parsed word by word; the first bad line stops everything,
 * leaving the pictures before it in the list. The line number is added to a message where the line
 * is parsed, the file path only by the function that opened the file.
 */
#include "core/batchfile.h"

#include <cstdio>
#include <sstream>

#include "core/numbers.h"
#include "core/output.h"
#include "core/platform.h"

namespace {

bool parseLine(const std::string& raw, int line, std::vector<BatchPicture>* pictures, std::string* error) {
    // A '#' cuts the line even inside a word: "gauge a#1.png m.gau" shrinks to "gauge a" and fails
    // for want of a module.
    std::istringstream words(raw.substr(0, raw.find('#')));
    std::string kind;
    if (!(words >> kind)) return true;  // blank or comment
    auto failed = [&](const std::string& why) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    if (kind != "gauge" && kind != "panel") return failed("starts with " + kind + ", not gauge or panel");
    BatchPicture p = {.panel = kind == "panel", .line = line};
    if (!(words >> p.out)) return failed("names no output file");
    for (std::string word; words >> word;) {
        if (word.find('=') == std::string::npos) {
            p.modules.push_back(word);
            continue;
        }
        std::string why;
        std::optional<Setting> setting = parseSetting(word, &why);
        if (!setting) return failed("cannot read " + word + " (TOKEN=VALUE)");
        // When a token is given twice on one line, the later value wins.
        p.values[setting->token] = setting->value;
    }
    if (p.modules.empty()) return failed("names no module");
    if (!p.panel && p.modules.size() != 1) return failed("a gauge line names one module");
    pictures->push_back(std::move(p));
    return true;
}

}  // namespace

bool parseBatch(const std::string& text, std::vector<BatchPicture>* pictures, std::string* error) {
    pictures->clear();
    std::istringstream in(text);
    int line = 0;
    for (std::string raw; std::getline(in, raw);) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Blank and comment lines are counted too, so a message gives the line an editor shows.
        if (!parseLine(raw, ++line, pictures, error)) return false;
    }
    return true;
}

bool readBatch(const std::string& path, std::vector<BatchPicture>* pictures, std::string* error) {
    std::string text;
    if (!readWholeFile(path, kLargestScriptBytes, &text, error)) return false;
    if (!parseBatch(text, pictures, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
