// The module's binding to the optional sound library.
#pragma once

#include <windows.h>

inline constexpr char kSoundLibraryName[] = "GaugeSound";
inline constexpr char kSoundPlayName[] = "GaugePlaySound";
inline constexpr char kSoundStopName[] = "GaugeStopSound";
inline constexpr char kSoundTerminateName[] = "TerminateSounds";

using SoundTerminateFn = void(WINAPI*)();

struct SoundBinding {
    HMODULE handle;
    FARPROC play;
    FARPROC stop;
    FARPROC terminate;
    // True while this module's own LoadLibraryA holds a reference: a handle
    // found through GetModuleHandleA belongs to whoever loaded the library,
    // and releasing it would unload the library under them.
    bool ownsReference;
};

extern SoundBinding soundBinding;
