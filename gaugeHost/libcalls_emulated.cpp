#include <cctype>

#include "libcalls.h"
#include "pe.h"
#include "emuprocess.h"

LibraryCallCounts& libraryCalls() {
    static LibraryCallCounts none;
    emu::Process* p = emu::process();
    return p != nullptr ? p->system.calls() : none;
}

void resetLibraryCalls() { libraryCalls() = {}; }

// The System counts every call already; this says how many of the four the module imports.
int countLibraryCallsOf(ModuleImage module) {
    int imported = 0;
    for (std::string entry : importedFunctions(module)) {
        for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* name : {"kernel32.dll!loadlibrarya", "kernel32.dll!getmodulehandlea", "kernel32.dll!getprocaddress",
                                 "kernel32.dll!freelibrary"}) {
            imported += entry == name;
        }
    }
    return imported;
}
