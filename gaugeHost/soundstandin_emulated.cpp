#include "soundstandin.h"
#include "emuprocess.h"

// The emulated System holds the stand-in in its three forms itself: there
// is no folder of libraries to find, and its references are counted there.

namespace {

std::string chosenDir;
int terminatesBefore = 0;  // the System's count when the last reset was asked for

emu::System* system() {
    emu::Process* p = emu::process();
    return p != nullptr ? &p->system : nullptr;
}

emu::SoundOffer emulated(SoundOffer which) {
    switch (which) {
    case SoundOffer::Full: return emu::SoundOffer::Full;
    case SoundOffer::WithoutTerminate: return emu::SoundOffer::WithoutTerminate;
    case SoundOffer::Absent: break;
    }
    return emu::SoundOffer::Absent;
}

uint32_t handleOf(ModuleImage library) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(library)); }

}  // namespace

std::string defaultSoundDir() { return "(emulated)"; }

bool useSoundDir(const std::string& dir, std::string*) {
    // Any name is accepted and the error text stays untouched, since no folder is read.
    chosenDir = dir;
    return true;
}

const std::string& soundDir() { return chosenDir; }

void offerSound(SoundOffer which) {
    if (emu::System* s = system()) s->offerSound(emulated(which));
}

ModuleImage loadSoundAsAnotherModule() {
    emu::System* s = system();
    return s == nullptr ? nullptr : reinterpret_cast<ModuleImage>(static_cast<uintptr_t>(s->loadSoundAsHost()));
}

void releaseSoundModule(ModuleImage library) {
    if (emu::System* s = system(); s != nullptr && library != nullptr) s->releaseSound(handleOf(library));
}

bool soundLoaded() {
    emu::System* s = system();
    return s != nullptr && s->soundLoaded();
}

int soundTerminateCalls() {
    emu::System* s = system();
    // The System's own count is never reset: with 5 at the last reset and 7 now, this gives 2.
    return s == nullptr ? 0 : s->soundTerminateCalls() - terminatesBefore;
}

void resetSoundTerminateCalls() {
    if (emu::System* s = system()) terminatesBefore = s->soundTerminateCalls();
}

int releaseLeftoverSound() {
    emu::System* s = system();
    // Only releases that succeed are counted, and the first refusal ends the loop.
    int releases = 0;
    while (s != nullptr && s->soundReferences() > 0 && s->releaseSound(s->soundHandle())) ++releases;
    return releases;
}
