// Feeds files to the module file check: files after --accept must pass,
// files after --refuse must be refused with a reason, files after --any may
// go either way. Whatever the file, the check must return: this build runs
// under the address and undefined-behaviour sanitizers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filecheck.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Expect { Accepted, Refused, Either };

bool expect(const std::string& name, const std::vector<uint8_t>& bytes, Expect expected) {
    FileCheck check = checkModuleFile(bytes);
    if (!check.ok && check.reason.empty()) {
        std::printf("FAIL %s: refused without a reason\n", name.c_str());
        return false;
    }
    if (expected == Expect::Either || check.ok == (expected == Expect::Accepted)) return true;
    bool accepted = expected == Expect::Accepted;
    std::printf("FAIL %s: expected %s, got %s\n", name.c_str(), accepted ? "accepted" : "refused",
                check.ok ? "accepted" : ("refused: " + check.reason).c_str());
    return false;
}

}  // namespace

// filecheck_replay [--accept|--refuse|--any] FILE_OR_DIR ...
int main(int argc, char** argv) {
    Expect accepted = Expect::Accepted;
    bool ok = true;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--accept" || arg == "--refuse" || arg == "--any") {
            accepted = arg == "--accept" ? Expect::Accepted : arg == "--refuse" ? Expect::Refused : Expect::Either;
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                ok = expect(entry.path().string(), readFile(entry.path()), accepted) && ok;
                ++files;
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            ok = expect(arg, readFile(arg), accepted) && ok;
            ++files;
        } else {
            std::printf("FAIL no such file: %s\n", arg.c_str());
            ok = false;
        }
    }
    std::printf("%d files checked\n", files);
    return ok ? 0 : 1;
}
