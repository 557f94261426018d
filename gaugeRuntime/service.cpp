// The service callback of every gauge that binds the sound library.
#include "gauge.h"
#include "service_common.h"
#include "sound.h"

SoundBinding soundBinding = {};
ElementHeader* rootElement = nullptr;

namespace {

void loadSoundLibrary() {
    soundBinding.handle = LoadLibraryA(kSoundLibraryName);
    soundBinding.ownsReference = soundBinding.handle != nullptr;
}

void lookUpSoundEntryPoints() {
    HMODULE library = soundBinding.handle;
    soundBinding.play = library ? GetProcAddress(library, kSoundPlayName) : nullptr;
    soundBinding.stop = library ? GetProcAddress(library, kSoundStopName) : nullptr;
    soundBinding.terminate = library ? GetProcAddress(library, kSoundTerminateName) : nullptr;
}

// Finds the library if anyone has it loaded, loads it otherwise. While this
// module holds its own reference the library cannot go away, so the handle
// and entry points found before still stand and the lookups, which cost more
// than the whole rest of a frame, are skipped.
void bindSoundLibrary() {
    if (soundBinding.ownsReference) return;
    if (HMODULE loaded = GetModuleHandleA(kSoundLibraryName)) {
        soundBinding.handle = loaded;  // the reference, if any, stays with its owner
    } else {
        loadSoundLibrary();
    }
    lookUpSoundEntryPoints();
}

}  // namespace

void GAUGE_STDCALL serviceCallback(GaugeHeader* gauge, uint32_t code, uint32_t) {
    switch (code) {
    case kServiceInit:
        if (soundBinding.handle == nullptr) loadSoundLibrary();
        rootElement = *gauge->elements_list;
        lookUpSoundEntryPoints();
        break;
    case kServiceUpdate:
        bindSoundLibrary();
        refreshGaugeLevelVars();
        break;
    case kServiceDraw:
        markDrawn();
        break;
    case kServiceShutdown:
        bindSoundLibrary();
        if (soundBinding.terminate) reinterpret_cast<SoundTerminateFn>(soundBinding.terminate)();
        if (soundBinding.handle && soundBinding.ownsReference) {
            FreeLibrary(soundBinding.handle);
            soundBinding.ownsReference = false;
        }
        break;
    default:
        break;
    }
}
