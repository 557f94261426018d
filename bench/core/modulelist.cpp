/*
 * Expands list files and folders among the module arguments into plain paths, keeping the order of
 * the arguments. Results gather in a separate vector that replaces the caller's only after every
 * argument succeeded, so a failure leaves the caller's list as it was.
 */
#include "core/modulelist.h"

#include <algorithm>
#include <sstream>

#include "core/output.h"
#include "core/platform.h"

namespace {

constexpr size_t kLargestListBytes = kLargestScriptBytes;

bool readList(const std::string& path, std::vector<std::string>* out, std::string* error) {
    std::string text;
    if (!readWholeFile(path, kLargestListBytes, &text, error)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a '#' in the first column makes a comment; later ones, and any spaces, belong to
        // the path.
        if (line.empty() || line[0] == '#') continue;
        out->push_back(line);
    }
    return true;
}

bool listFolder(const std::string& folder, std::vector<std::string>* out, std::string* error) {
    std::vector<std::string> found;
    for (const std::string& name : moduleFilesIn(folder)) found.push_back(folder + "/" + name);
    if (found.empty()) {
        *error = folder + " is a folder with no .gau file in it";
        return false;
    }
    // Sorts this folder's files alone, so the arguments around it keep their places.
    std::sort(found.begin(), found.end());
    out->insert(out->end(), found.begin(), found.end());
    return true;
}

}  // namespace

bool expandModuleArguments(std::vector<std::string>* modules, std::string* error) {
    std::vector<std::string> expanded;
    for (const std::string& argument : *modules) {
        bool ok = true;
        // A lone "@" is treated as an ordinary argument. Entries read from a list are not expanded
        // again, so a folder named there stays as written.
        if (argument.size() > 1 && argument[0] == '@') {
            ok = readList(argument.substr(1), &expanded, error);
        } else if (isFolder(argument)) {
            ok = listFolder(argument, &expanded, error);
        } else {
            expanded.push_back(argument);
        }
        if (!ok) return false;
    }
    *modules = std::move(expanded);
    return true;
}
