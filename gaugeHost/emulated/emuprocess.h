// The emulated host as one Windows process: one machine whose memory is the
// host's at the same addresses, one System that every module of the process
// is loaded by, and a host region in the machine for what the driver hands
// to modules (host tables, text buffers, click points).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "machine.h"
#include "system.h"

namespace emu {

struct Process {
    explicit Process(Machine& m) : machine(m), system(m) {}
    Machine& machine;
    System system;
    std::vector<std::unique_ptr<Image>> images;  // the modules loaded, in load order

    // The image mapped at `base`, or null.
    const Image* imageAt(uint32_t base) const;
    const Image* imageNamed(const std::string& file) const;  // by file name, without case
};

// Null when the emulator cannot start or its addresses are taken in this process.
Process* process();

// A block of the host region, zero-filled, for one record the driver hands
// to modules; null when the region is full.
void* allocateHostBlock(size_t bytes);
void releaseHostBlock(void* block);

}  // namespace emu
