/*
 * Turns the bytes of a PE file into an image mapped in the emulated machine. The work is done on a
 * private buffer first: the file is checked, headers and sections are laid out by RVA, relocations
 * are applied and import slots are filled. Only then is the buffer written to the machine and each
 * section given its protection, so a file refused in the earlier steps never gets mapped. Reads of
 * file and image fields go through a bounds-checked reader whose failure flag the steps test.
 */
#include "image.h"

#include <cstring>
#include <span>

#include "filecheck.h"

namespace emu {

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kDirExport = 0, kDirImport = 1, kDirRelocation = 5;
constexpr uint32_t kRelocAbsolute = 0, kRelocHigh = 1, kRelocLow = 2, kRelocHighLow = 3, kRelocHighAdjust = 4;
constexpr uint32_t kSectionExecute = 0x20000000, kSectionRead = 0x40000000, kSectionWrite = 0x80000000;
constexpr uint32_t kImportByOrdinal = 0x80000000;
constexpr size_t kLongestName = 256;

// Bounded little-endian reads from a byte buffer: a read past the end
// fails instead of reading on.
struct Bytes {
    std::span<const uint8_t> data;
    // Sticky: one failed read clears it and nothing sets it again, so a caller may do several
    // reads and test once. Failed reads return 0 meanwhile.
    bool ok = true;
    // The offset is 64-bit so that a 32-bit offset near the top of its range cannot wrap in at + 4
    // and pass the check.
    uint32_t u32(uint64_t at) {
        if (at + 4 > data.size()) return ok = false, 0;
        uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    }
    uint16_t u16(uint64_t at) {
        if (at + 2 > data.size()) return ok = false, 0;
        uint16_t v;
        std::memcpy(&v, data.data() + at, 2);
        return v;
    }
    // A string that reaches the end of the buffer without a terminator fails; one longer than
    // kLongestName is cut there and still counts as read.
    std::string text(uint64_t at) {
        std::string s;
        while (at < data.size() && data[at] != 0 && s.size() < kLongestName) s.push_back(static_cast<char>(data[at++]));
        if (at >= data.size()) ok = false;
        return s;
    }
};

struct Headers {
    uint32_t nt, sectionTable, sectionCount, entry, preferredBase, imageSize, headerSize, dirCount;
};

bool readHeaders(Bytes& file, Headers* h) {
    h->nt = file.u32(0x3C);
    h->sectionCount = file.u16(h->nt + 6);
    // 24 is the 4-byte signature plus the 20-byte file header; the optional header's own size
    // comes on top. With nt at 0x80 and a size of 0xE0 the table starts at 0x178.
    h->sectionTable = h->nt + 24 + file.u16(h->nt + 20);
    h->entry = file.u32(h->nt + 24 + 16);
    h->preferredBase = file.u32(h->nt + 24 + 28);
    h->imageSize = file.u32(h->nt + 24 + 56);
    h->headerSize = file.u32(h->nt + 24 + 60);
    h->dirCount = file.u32(h->nt + 24 + 92);
    return file.ok && h->imageSize > 0 && h->headerSize <= h->imageSize;
}

struct Directory {
    uint32_t rva = 0, size = 0;
};
Directory directory(Bytes& file, const Headers& h, uint32_t which) {
    // A directory beyond the declared count reads as empty, which the callers take as nothing to
    // do.
    if (which >= h.dirCount) return {};
    return {file.u32(h.nt + 24 + 96 + 8 * which), file.u32(h.nt + 24 + 100 + 8 * which)};
}

// Headers and sections copied to where they lie in memory.
bool layOut(Bytes& file, const Headers& h, std::vector<uint8_t>& memory, std::string* error) {
    // Rounded up to whole pages, so 0x2345 becomes 0x3000; the zero fill also supplies whatever
    // part of a section the file does not store.
    memory.assign((h.imageSize + kPage - 1) & ~(kPage - 1), 0);
    std::memcpy(memory.data(), file.data.data(), std::min<size_t>(h.headerSize, file.data.size()));
    for (uint32_t i = 0; i < h.sectionCount; ++i) {
        uint64_t s = h.sectionTable + 40ull * i;
        uint32_t virtualSize = file.u32(s + 8), rva = file.u32(s + 12), rawSize = file.u32(s + 16), raw = file.u32(s + 20);
        // The smaller size wins: raw 0x200 with virtual 0x150 copies 0x150, and raw 0x200 with
        // virtual 0x1000 copies 0x200 and leaves the rest zero. A virtual size of 0 means the raw
        // size counts.
        uint64_t copy = std::min(rawSize, virtualSize == 0 ? rawSize : virtualSize);
        if (!file.ok || uint64_t{raw} + copy > file.data.size() || uint64_t{rva} + copy > memory.size()) {
            *error = "section " + std::to_string(i) + " lies outside the file or the image";
            return false;
        }
        std::memcpy(memory.data() + rva, file.data.data() + raw, copy);
    }
    return true;
}

// The delta is unsigned and wraps for a base below the preferred one: from 0x10000000 to
// 0x0F000000 it is 0xFF000000, and 0x10001234 plus that gives 0x0F001234.
bool relocate(std::vector<uint8_t>& memory, const Directory& relocs, uint32_t delta, std::string* error) {
    Bytes image{memory};
    uint64_t at = relocs.rva, end = uint64_t{relocs.rva} + relocs.size;
    while (delta != 0 && at + 8 <= end) {
        uint32_t page = image.u32(at), blockSize = image.u32(at + 4);
        // The size includes the 8-byte block header; a size of 0 would keep the walk on the same
        // block for ever.
        if (!image.ok || blockSize < 8 || at + blockSize > end) break;
        for (uint64_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
            uint16_t entry = image.u16(e);
            // The top 4 bits are the type and the low 12 the offset in the page: 0x3010 is type 3
            // at page + 0x10.
            uint32_t type = entry >> 12, target = page + (entry & 0xFFF);
            if (type == kRelocAbsolute) continue;
            uint32_t width = type == kRelocHighLow ? 4 : 2;
            bool known = type == kRelocHigh || type == kRelocLow || type == kRelocHighLow || type == kRelocHighAdjust;
            if (!known || uint64_t{target} + width > memory.size() || (type == kRelocHighAdjust && e + 4 > at + blockSize)) {
                *error = "relocation of type " + std::to_string(type) + " at " + std::to_string(target) + " cannot be applied";
                return false;
            }
            if (type == kRelocHighLow) {
                uint32_t word = image.u32(target) + delta;
                std::memcpy(memory.data() + target, &word, 4);
                continue;
            }
            // The 16-bit kinds: the high or low half of the delta added to a
            // half word; the adjusted high half takes the low half of the
            // address from the next entry and rounds.
            uint16_t half = image.u16(target);
            if (type == kRelocHigh) half = static_cast<uint16_t>(half + (delta >> 16));
            if (type == kRelocLow) half = static_cast<uint16_t>(half + delta);
            if (type == kRelocHighAdjust) {
                // The next entry is this one's operand, not a relocation, so it is consumed here;
                // the check above made sure it lies within the block.
                e += 2;
                uint32_t full = (uint32_t{half} << 16) + static_cast<uint32_t>(static_cast<int16_t>(image.u16(e)));
                // The low half is signed, hence the rounding by 0x8000. Half 0x1000 with low
                // 0x9000 is 0x0FFF9000; a delta of 0x10000 makes 0x10009000, and the stored half
                // becomes 0x1001, which with the signed low half gives that address again.
                half = static_cast<uint16_t>((full + delta + 0x8000) >> 16);
            }
            std::memcpy(memory.data() + target, &half, 2);
        }
        at += blockSize;
    }
    return image.ok;
}

bool bindImports(std::vector<uint8_t>& memory, const Directory& imports, const ImportResolver& resolve, std::string* error) {
    Bytes image{memory};
    for (uint64_t d = imports.rva; imports.rva != 0; d += 20) {
        uint32_t lookup = image.u32(d), nameRva = image.u32(d + 12), slots = image.u32(d + 16);
        if (!image.ok) break;
        // The list ends at a descriptor without name and slots; running out of the buffer before
        // that is an error.
        if (nameRva == 0 && slots == 0) return true;
        std::string dll = image.text(nameRva);
        for (uint64_t t = 0;; t += 4) {
            // Without a lookup table the slots themselves hold the entries, so each is read before
            // its address overwrites it.
            uint32_t entry = image.u32((lookup != 0 ? lookup : slots) + t);
            if (!image.ok || entry == 0) break;
            // An ordinal import is passed to the resolver as "#17" for 0x80000011; otherwise the
            // entry points at a 2-byte hint, skipped here, with the name behind it.
            std::string function = entry & kImportByOrdinal ? "#" + std::to_string(entry & 0xFFFF) : image.text(entry + 2u);
            uint32_t address = resolve(dll, function);
            if (address == 0) {
                *error = "imports " + dll + "!" + function + ", which the emulated host does not provide";
                return false;
            }
            if (uint64_t{slots} + t + 4 > memory.size()) break;
            std::memcpy(memory.data() + slots + t, &address, 4);
        }
    }
    if (!image.ok) *error = "the import directory cannot be read";
    return image.ok;
}

// Lists the functions by index first, then attaches names, since the name table refers to
// functions by index without the ordinal base: with base 1, index 3 is ordinal 4. Functions
// without a name keep an empty one, and a failed read drops the whole list.
std::vector<Export> readExports(std::vector<uint8_t>& memory, const Directory& exports) {
    std::vector<Export> list;
    if (exports.rva == 0) return list;
    Bytes image{memory};
    uint32_t base = image.u32(exports.rva + 16), count = image.u32(exports.rva + 20), names = image.u32(exports.rva + 24);
    uint32_t functions = image.u32(exports.rva + 28), namePointers = image.u32(exports.rva + 32),
             ordinals = image.u32(exports.rva + 36);
    for (uint32_t i = 0; image.ok && i < count && i < 0x10000; ++i) {
        list.push_back({"", base + i, image.u32(functions + 4ull * i)});
    }
    for (uint32_t i = 0; image.ok && i < names && i < 0x10000; ++i) {
        uint16_t index = image.u16(ordinals + 2ull * i);
        std::string name = image.text(image.u32(namePointers + 4ull * i));
        if (image.ok && index < list.size()) list[index].name = name;
    }
    return image.ok ? list : std::vector<Export>{};
}

uint32_t protectionOf(uint32_t characteristics) {
    uint32_t p = 0;
    if (characteristics & kSectionRead) p |= kRead;
    // Writable or executable sections are made readable as well, whether or not they ask for it.
    if (characteristics & kSectionWrite) p |= kWrite | kRead;
    if (characteristics & kSectionExecute) p |= kExecute | kRead;
    return p;
}

void protectSections(Machine& machine, Bytes& file, const Headers& h, uint32_t base) {
    machine.protect(base, h.headerSize, kRead);
    for (uint32_t i = 0; i < h.sectionCount; ++i) {
        uint64_t s = h.sectionTable + 40ull * i;
        uint32_t virtualSize = file.u32(s + 8), rva = file.u32(s + 12), rawSize = file.u32(s + 16);
        // The larger size is protected, so zero-filled space beyond the stored bytes gets the
        // section's protection too.
        uint32_t extent = std::max(virtualSize, rawSize);
        if (extent > 0) machine.protect(base + rva, extent, protectionOf(file.u32(s + 36)));
    }
}

}  // namespace

uint32_t Image::exportAddress(const std::string& name) const {
    for (const Export& e : exports) {
        // An RVA of 0 marks an unused ordinal, not an address. The test for an empty name keeps a
        // lookup of "" from matching exports that have only an ordinal.
        if (!name.empty() && e.name == name && e.rva != 0) return base + e.rva;
    }
    return 0;
}

uint32_t Image::exportAddress(uint32_t ordinal) const {
    for (const Export& e : exports) {
        if (e.ordinal == ordinal && e.rva != 0) return base + e.rva;
    }
    return 0;
}

bool preferredBaseOf(const std::vector<uint8_t>& file, uint32_t* base, uint32_t* imageBytes) {
    Bytes bytes{file};
    Headers h;
    if (!readHeaders(bytes, &h)) return false;
    *base = h.preferredBase;
    if (imageBytes != nullptr) *imageBytes = h.imageSize;
    return true;
}

bool mapImage(Machine& machine, const std::vector<uint8_t>& file, const std::string& name, uint32_t base,
              const ImportResolver& resolve, Image* image, std::string* error) {
    FileCheck check = checkModuleFile(file);
    if (!check.ok) {
        *error = check.reason;
        return false;
    }
    Bytes bytes{file};
    Headers h;
    std::vector<uint8_t> memory;
    if (!readHeaders(bytes, &h) || !layOut(bytes, h, memory, error)) {
        // layOut words its own failures, so the general text is used only if none was set; the
        // caller must therefore pass in an empty string.
        if (error->empty()) *error = "the headers cannot be read";
        return false;
    }
    if (base == 0) base = h.preferredBase;
    if (!relocate(memory, directory(bytes, h, kDirRelocation), base - h.preferredBase, error) ||
        !bindImports(memory, directory(bytes, h, kDirImport), resolve, error)) {
        if (error->empty()) *error = "the relocations cannot be applied";
        return false;
    }
    // Mapped writable so that the contents can be copied in; protectSections must follow the
    // write, as it takes write access from the headers and read-only sections.
    if (!machine.map(base, static_cast<uint32_t>(memory.size()), kRead | kWrite, name) ||
        !machine.write(base, memory.data(), memory.size())) {
        *error = "no room at " + machine.describe(base) + " for " + std::to_string(memory.size()) + " bytes";
        return false;
    }
    protectSections(machine, bytes, h, base);
    machine.nameImage(base, h.imageSize, name);
    *image = {.file = name, .preferredBase = h.preferredBase, .base = base, .size = h.imageSize,
              .entryPoint = h.entry != 0 ? base + h.entry : 0, .exports = readExports(memory, directory(bytes, h, kDirExport))};
    return true;
}

void unmapImage(Machine& machine, Image* image) {
    if (image->base == 0) return;
    machine.forgetImage(image->base);
    machine.unmap(image->base);
    // A base of 0 marks the image as unmapped, which makes a second call do nothing.
    image->base = 0;
}

}  // namespace emu
