// The entry point of a module linked without the C runtime whose records
// need constructors: at process attach it runs them, last first, and then,
// for every reason, the module's own DllMain, as the C runtime's start-up
// code does.
#include <windows.h>

extern "C" void (*__CTOR_LIST__[])();
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

extern "C" BOOL WINAPI bareEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        size_t count = 0;
        while (__CTOR_LIST__[count + 1] != nullptr) ++count;
        for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
    }
    return DllMain(instance, reason, reserved);
}
