// libFuzzer entry: any bytes at all go to the module file check, which must
// return without reading outside them or overflowing.
#include <cstddef>
#include <cstdint>

#include "filecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileCheck check = checkModuleFile({data, size});
    if (!check.ok && check.reason.empty()) __builtin_trap();  // every refusal says why
    return 0;
}
