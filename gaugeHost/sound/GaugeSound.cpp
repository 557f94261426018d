// Stand-in for the optional sound library. It tells the program that loaded
// the gauge when "TerminateSounds" is called, through a function that the
// test program exports.
#include <windows.h>

#ifndef SOUND_WITHOUT_TERMINATE
namespace {
using Notify = void (*)();

void notifyHost(const char* name) {
    if (auto notify = reinterpret_cast<Notify>(GetProcAddress(GetModuleHandleA(nullptr), name))) {
        notify();
    }
}
}  // namespace
#endif

extern "C" {
__declspec(dllexport) void GaugePlaySound() {}
__declspec(dllexport) void GaugeStopSound() {}
#ifndef SOUND_WITHOUT_TERMINATE
__declspec(dllexport) void TerminateSounds() { notifyHost("soundStandInTerminated"); }
#endif
}
