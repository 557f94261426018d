// The stand-in sound libraries that the tests, validate and bench offer to
// modules: <dir>/full/GaugeSound.dll (all three entry points),
// <dir>/noterminate/ (without "TerminateSounds") and <dir>/absent (empty).
// The bench defaults <dir> to sound/ in its executable's folder, where the
// build and the release put them; the tests name the build's folder.
#pragma once

#include <string>

#include "moduleimage.h"

enum class SoundOffer { Absent, Full, WithoutTerminate };

std::string defaultSoundDir();
// Uses `dir` from now on; false when it holds no stand-in library.
bool useSoundDir(const std::string& dir, std::string* error);
const std::string& soundDir();

// Decides which stand-in, if any, LoadLibraryA("GaugeSound") finds from now on.
void offerSound(SoundOffer which);
// Loads the full stand-in by path, as another module of the process would,
// and releases that reference again.
ModuleImage loadSoundAsAnotherModule();
void releaseSoundModule(ModuleImage library);
bool soundLoaded();

int soundTerminateCalls();
void resetSoundTerminateCalls();

// Releases a library that something left loaded; returns how many releases
// that took (0 when it was not loaded).
int releaseLeftoverSound();
