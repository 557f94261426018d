#include <windows.h>

#include "soundstandin.h"

#include "module.h"

namespace {

constexpr char kSoundFile[] = "GaugeSound.dll";
constexpr int kMostReleases = 64;  // more than any run of modules could take

std::string chosenDir;
int terminateCalls = 0;

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string variantDir(SoundOffer which) {
    switch (which) {
    case SoundOffer::Full: return chosenDir + "\\full";
    case SoundOffer::WithoutTerminate: return chosenDir + "\\noterminate";
    case SoundOffer::Absent: break;
    }
    return chosenDir + "\\absent";
}

bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Called by the stand-in library's TerminateSounds, which looks it up by
// name in the program that loaded the gauges.
extern "C" __declspec(dllexport) void soundStandInTerminated() { ++terminateCalls; }

std::string defaultSoundDir() {
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    return directoryOf(exe) + "\\sound";
}

bool useSoundDir(const std::string& dir, std::string* error) {
    // Trailing backslashes go so that variantDir joins with a single one; a lone "\" is kept.
    chosenDir = toWindowsPath(dir);
    while (chosenDir.size() > 1 && (chosenDir.back() == '\\')) chosenDir.pop_back();
    for (SoundOffer which : {SoundOffer::Full, SoundOffer::WithoutTerminate}) {
        std::string file = variantDir(which) + "\\" + kSoundFile;
        if (!fileExists(file)) {
            *error = "no stand-in sound library at " + file + " (give --sound-dir DIR)";
            return false;
        }
    }
    return true;
}

const std::string& soundDir() { return chosenDir; }

// A module already loaded under this name is found before any folder is searched, so a new offer
// counts only once the library is unloaded.
void offerSound(SoundOffer which) { SetDllDirectoryA(variantDir(which).c_str()); }

ModuleImage loadSoundAsAnotherModule() {
    // The full path makes this independent of the current offer.
    return LoadLibraryA((variantDir(SoundOffer::Full) + "\\" + kSoundFile).c_str());
}

void releaseSoundModule(ModuleImage library) {
    if (library != nullptr) FreeLibrary(library);
}

bool soundLoaded() { return GetModuleHandleA("GaugeSound") != nullptr; }

int soundTerminateCalls() { return terminateCalls; }
void resetSoundTerminateCalls() { terminateCalls = 0; }

int releaseLeftoverSound() {
    int releases = 0;
    // GetModuleHandleA takes no reference of its own, so each FreeLibrary drops one that was left
    // behind.
    while (HMODULE held = GetModuleHandleA("GaugeSound")) {
        if (releases == kMostReleases) break;
        FreeLibrary(held);
        ++releases;
    }
    return releases;
}
