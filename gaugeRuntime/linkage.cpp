// The two records a module exports, its do-nothing init and deinit, and the
// library entry point.
#include <windows.h>

#include "gauge.h"

namespace {
void moduleInit() {}
void moduleDeinit() {}
}  // namespace

extern "C" {

struct Linkage Linkage = {
    .module_id = kModuleId,
    .module_init = moduleInit,
    .module_deinit = moduleDeinit,
    .link_version = kLinkVersion,
    .gauges = {&gaugeHeader, nullptr},
};

struct ImportTable ImportTable = {
    .entry_id = kImportEntryHostTable,
    .host_table = nullptr,
};

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
