/*
 * Keeps the one emulated machine and system of the process, and hands out fixed-size blocks of
 * memory that host code and modules reach at the same address. The first call of process() maps
 * the host region, and blocks come from it first-fit, with one flag per block in blocksInUse. No
 * lock guards that table.
 */
#include "emuprocess.h"

#include <algorithm>
#include <cctype>

namespace emu {

namespace {

// The host region: right above the stack, below every image base.
constexpr uint32_t kHostRegion = Machine::kStackBase + Machine::kStackBytes;
constexpr uint32_t kHostBlockBytes = 512;
constexpr uint32_t kHostBlocks = 2048;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<bool> blocksInUse(kHostBlocks, false);

}  // namespace

const Image* Process::imageAt(uint32_t base) const {
    for (const auto& image : images) {
        if (image->base == base) return image.get();
    }
    return nullptr;
}

const Image* Process::imageNamed(const std::string& file) const {
    for (const auto& image : images) {
        if (lower(image->file) == lower(file)) return image.get();
    }
    return nullptr;
}

Process* process() {
    // The initialiser runs once, so a failure is remembered too: after one null, later calls
    // return null without trying again.
    static Process* one = []() -> Process* {
        Machine* machine = Machine::process();
        if (machine == nullptr || !machine->map(kHostRegion, kHostBlockBytes * kHostBlocks, kRead | kWrite, "host data")) {
            return nullptr;
        }
        return new Process(*machine);
    }();
    return one;
}

void* allocateHostBlock(size_t bytes) {
    if (bytes > kHostBlockBytes || process() == nullptr) return nullptr;
    for (uint32_t i = 0; i < kHostBlocks; ++i) {
        if (blocksInUse[i]) continue;
        blocksInUse[i] = true;
        auto* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kHostRegion + i * kHostBlockBytes));
        std::fill(block, block + kHostBlockBytes, uint8_t{0});
        return block;
    }
    return nullptr;
}

void releaseHostBlock(void* block) {
    auto at = reinterpret_cast<uintptr_t>(block);
    // Null and pointers outside the region are ignored; inside it, offset 1100 gives 1100 / 512 =
    // block 2.
    if (at < kHostRegion || at >= kHostRegion + uint64_t{kHostBlockBytes} * kHostBlocks) return;
    blocksInUse[(at - kHostRegion) / kHostBlockBytes] = false;
}

}  // namespace emu
