// A module image mapped into the emulated machine by the host itself, as the
// system loader maps it: the file checked first, headers and sections at a
// base of the host's choosing with each section's protection, relocations
// applied for that base, every import bound to a host function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"

namespace emu {

// The address a host function for `dll`!`function` has, or 0 when this
// host provides none (the image is then refused, as a loader refuses it).
using ImportResolver = std::function<uint32_t(const std::string& dll, const std::string& function)>;

struct Export {
    std::string name;  // empty for an export by ordinal only
    uint32_t ordinal;
    uint32_t rva;
};

struct Image {
    std::string file;          // "navdisc.gau"
    uint32_t preferredBase = 0;
    uint32_t base = 0;
    uint32_t size = 0;         // SizeOfImage
    uint32_t entryPoint = 0;   // address, 0 when none
    std::vector<Export> exports;
    // The address of an export by name, or 0.
    uint32_t exportAddress(const std::string& name) const;
    uint32_t exportAddress(uint32_t ordinal) const;
};

// Where the file wants to be mapped and how much room its image takes, for a
// caller that chooses another base.
bool preferredBaseOf(const std::vector<uint8_t>& file, uint32_t* base, uint32_t* imageBytes = nullptr);

// Maps `file` (its bytes; `name` its file name) at `base` (0: its preferred
// base); `error` says why it cannot.
bool mapImage(Machine& machine, const std::vector<uint8_t>& file, const std::string& name, uint32_t base,
              const ImportResolver& resolve, Image* image, std::string* error);
void unmapImage(Machine& machine, Image* image);

}  // namespace emu
