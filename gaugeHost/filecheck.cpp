/*
 * Decides from a module's bytes alone, without loading it, whether its PE structures hold
 * together, and gives the first problem found as a sentence. checkModuleFile fills one Image from
 * the headers and sections, then hands it to the directory checks, which reach the file through
 * bytesAt and stringAt. Those two lean on bounds that checkSections settles, so headers and
 * sections have to pass first. Between the checks an empty string means no problem. bitmapLayout
 * can also be called alone; the resource walk uses it for bitmaps.
 */
#include "filecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderOffsetField = 0x3c;
constexpr uint16_t kDosMagic = 0x5a4d;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kFileHeaderSize = 20;
constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kFileExecutable = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr size_t kOptionalFixedSize = 96;  // a PE32 optional header up to its data directories
constexpr uint32_t kDirectorySlots = 16;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kMostSections = 96;     // the system loader's own limit
constexpr uint32_t kImageBaseAlignment = 0x10000;
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kSmallestFileAlignment = 0x200;
constexpr uint32_t kLargestFileAlignment = 0x10000;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;
constexpr uint32_t kSectionCode = 0x20;
constexpr uint32_t kMostExports = 0x10000;  // ordinals are 16 bits
// Bounds on the walk of imports and resources, far above any gauge's (one
// library, four functions, a few dozen bitmaps) and low enough that a file
// blown up to millions of entries is refused at once.
constexpr uint32_t kMostImportedLibraries = 64;
constexpr uint32_t kMostImportedFunctions = 4096;
constexpr uint32_t kMostResourceEntries = 4096;
constexpr size_t kLongestImportName = 256;

enum DirectoryIndex : uint32_t {
    kExportDir = 0, kImportDir = 1, kResourceDir = 2, kSecurityDir = 4, kRelocationDir = 5,
    kTlsDir = 9, kLoadConfigDir = 10,
};
// Indexed by directory number, so the names must stay in step with DirectoryIndex: kTlsDir is 9,
// and entry 9, counted from 0, is the TLS directory.
const char* const kDirectoryNames[kDirectorySlots] = {
    "export directory", "import directory", "resource directory", "exception directory",
    "certificate table", "relocation directory", "debug directory", "architecture directory",
    "global pointer directory", "TLS directory", "load configuration", "bound import directory",
    "import address table", "delay import directory", "runtime header", "reserved directory"};

constexpr size_t kExportDirectorySize = 40;
constexpr size_t kImportDescriptorSize = 20;
constexpr uint32_t kImportByOrdinal = 0x80000000;
// The two exported records differ in size, and checkRecordPlace picks by whether the host writes
// the record: 32 bytes for Linkage, 16 for ImportTable.
constexpr size_t kLinkageSize = 32;
constexpr size_t kImportTableSize = 16;
constexpr size_t kLoadConfigCookieField = 0x3c;
constexpr size_t kLoadConfigHandlerTableField = 0x40;
constexpr size_t kLoadConfigHandlerCountField = 0x44;
constexpr uint16_t kRelocationAbsolute = 0;
// x86 kinds run from 1 (high half) and 2 (low half) to 3 (whole word) and
// 4 (high half, its low half in the next entry).
constexpr uint16_t kRelocationHighLow = 3;
constexpr uint16_t kRelocationHighAdjust = 4;

// A field can sit at an odd offset in the file, where reading through a cast pointer would be
// undefined behaviour; memcpy has no such limit. The bytes are taken in the host's order, which
// must be little-endian to match the format.
uint16_t u16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, sizeof v); return v; }
uint32_t u32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, sizeof v); return v; }
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Works in 64 bits so that an end near 4 GiB does not wrap to a small number. 0x2234 aligned to
// 0x1000 becomes 0x3000, and 0x3000 stays as it is. The alignment must not be zero.
uint64_t alignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// A section's loaded length and the part the file supplies can differ. With virtualSize 0x3000 and
// rawSize 0x200, the last 0x2e00 bytes exist in memory but not in the file; with 0x100 and 0x200,
// both ends lie at 0x100. A virtualSize of 0 takes rawSize for both.
struct Section {
    uint32_t rva, virtualSize, rawOffset, rawSize, flags;
    uint64_t loadedEnd() const { return uint64_t{rva} + (virtualSize ? virtualSize : rawSize); }
    // Bytes at the start of the section that come from the file.
    uint64_t fileBackedEnd() const {
        return uint64_t{rva} + (virtualSize && virtualSize < rawSize ? virtualSize : rawSize);
    }
};

// The loader takes a directory as present when its address is set, whatever
// its size says.
struct Directory { uint32_t rva = 0, size = 0; };

// The module as the checks see it. file is a view, so the caller's bytes must outlive the Image.
// checkPeHeaders fills the numbers and directories, checkSections the sections. A directory beyond
// the declared count keeps its zeros and so counts as absent.
struct Image {
    std::span<const uint8_t> file;
    uint32_t imageBase = 0, imageSize = 0, headerSize = 0, sectionAlignment = 0, fileAlignment = 0, entryPoint = 0;
    ImportResolver resolves = nullptr;
    std::vector<Section> sections;
    Directory directories[kDirectorySlots];

    // Matches by loaded extent, so it also finds addresses in a section's zero-filled tail, where
    // bytesAt returns null. An address in the headers or in a gap between sections gives null.
    const Section* sectionOf(uint32_t rva) const {
        for (const Section& s : sections) {
            if (rva >= s.rva && rva < s.loadedEnd()) return &s;
        }
        return nullptr;
    }
    // The file's bytes for [rva, rva + size) when they lie in the headers or
    // in one section's file-backed part; null otherwise.
    const uint8_t* bytesAt(uint64_t rva, uint64_t size) const {
        // The headers load unchanged at the start of the image, so there an address is also the
        // file offset. In a section the two part: rva 0x1010 in a section at 0x1000 with its data
        // at 0x400 is byte 0x410. This relies on headerSize being no larger than the file, which
        // checkSections makes sure of.
        if (rva + size <= headerSize) return file.data() + rva;
        if (rva > UINT32_MAX) return nullptr;
        const Section* s = sectionOf(static_cast<uint32_t>(rva));
        if (s == nullptr || rva + size > s->fileBackedEnd()) return nullptr;
        return file.data() + s->rawOffset + (rva - s->rva);
    }
    // A NUL-terminated string inside one section, or null.
    const char* stringAt(uint32_t rva) const {
        // An address outside the sections is searched up to the end of the headers. end must not
        // lie below rva when their difference serves as a length, or it would wrap to a huge one.
        const Section* s = sectionOf(rva);
        uint64_t end = s ? s->fileBackedEnd() : headerSize;
        const uint8_t* p = bytesAt(rva, 1);
        if (p == nullptr || end < rva) return nullptr;
        return std::memchr(p, 0, end - rva) ? reinterpret_cast<const char*>(p) : nullptr;
    }
    bool inImage(uint64_t rva, uint64_t size) const { return rva + size <= imageSize; }
    // Takes an absolute address, as the TLS and load configuration structures hold, where inImage
    // takes one relative to the image base. An address below the base is refused before the
    // subtraction could wrap.
    bool vaInImage(uint32_t va, uint32_t size) const {
        return va >= imageBase && inImage(va - imageBase, size);
    }
};

// Fields are read only once the bytes that hold them are known to be there. The section table's
// file offset goes back to the caller because it depends on the optional header's declared size:
// the table starts where that header ends.
std::string checkPeHeaders(Image& image, size_t* sectionTable, uint32_t* sectionCount) {
    std::span<const uint8_t> f = image.file;
    if (f.size() < kDosHeaderSize) return "the file is too small to be a module";
    if (u16(f.data()) != kDosMagic) return "the file is not a Windows module (no MZ header)";
    uint64_t pe = u32(f.data() + kNewHeaderOffsetField);
    // The extra 2 bytes are the optional header's magic, read below before that header's own size
    // is checked.
    if (pe + 4 + kFileHeaderSize + 2 > f.size()) return "the PE header lies outside the file";
    if (u32(f.data() + pe) != kPeSignature) return "the file has no PE signature";
    const uint8_t* header = f.data() + pe + 4;
    uint16_t machine = u16(header);
    uint16_t optionalSize = u16(header + 16);
    uint16_t characteristics = u16(header + 18);
    uint16_t magic = u16(header + kFileHeaderSize);
    // Asked before the machine, so a 64-bit module gets its own message and not the one about x86.
    if (magic == kPe32PlusMagic) return "the module is a 64-bit image";
    if (machine != kMachineI386) return "the module is not for 32-bit x86 (machine " + hex(machine) + ")";
    if (magic != kPe32Magic) return "the optional header is not a PE32 header";
    if (!(characteristics & kFileDll)) return "the file is not a DLL";
    if (!(characteristics & kFileExecutable)) return "the file is not marked as an executable image";
    size_t optional = pe + 4 + kFileHeaderSize;
    if (optionalSize < kOptionalFixedSize || optional + optionalSize > f.size()) {
        return "the optional header is truncated";
    }
    const uint8_t* o = f.data() + optional;
    image.entryPoint = u32(o + 16);
    image.imageBase = u32(o + 28);
    image.sectionAlignment = u32(o + 32);
    uint32_t fileAlignment = image.fileAlignment = u32(o + 36);
    image.imageSize = u32(o + 56);
    image.headerSize = u32(o + 60);
    uint32_t slots = u32(o + 92);
    // A count above 16 is cut to the slots there are. With 16, the optional header needs 96 + 16 *
    // 8 = 224 bytes, or reading the slots would run into what follows it.
    if (slots > kDirectorySlots) slots = kDirectorySlots;
    if (optionalSize < kOptionalFixedSize + 8 * slots) return "the data directories are truncated";
    for (uint32_t i = 0; i < slots; ++i) {
        image.directories[i] = {u32(o + kOptionalFixedSize + 8 * i), u32(o + kOptionalFixedSize + 8 * i + 4)};
    }
    if (image.imageBase % kImageBaseAlignment) return "the image base is not 64 KiB aligned";
    // Below a page the two alignments must be equal; from a page up the file alignment may be
    // smaller, but lies between 0x200 and 0x10000. So 0x1000 with 0x200 passes, as does 0x20 with
    // 0x20, while 0x1000 with 0x80 and 0x800 with 0x200 are refused.
    bool smallPages = image.sectionAlignment < kPageSize;
    if (!powerOfTwo(image.sectionAlignment) || !powerOfTwo(fileAlignment) ||
        fileAlignment > image.sectionAlignment || (smallPages && fileAlignment != image.sectionAlignment) ||
        (!smallPages && (fileAlignment < kSmallestFileAlignment || fileAlignment > kLargestFileAlignment))) {
        return "the section and file alignments are not ones the loader accepts";
    }
    *sectionTable = optional + optionalSize;
    *sectionCount = u16(header + 2);
    return "";
}

// On success image.sections holds at least one section, sorted by address and without overlap.
// checkRelocations builds on that when it takes the first one as the lowest.
std::string checkSections(Image& image, size_t table, uint32_t count) {
    if (count == 0) return "the module has no sections";
    if (count > kMostSections) return "the module has " + std::to_string(count) + " sections";
    uint64_t tableEnd = table + uint64_t{count} * kSectionHeaderSize;
    if (tableEnd > image.file.size() || tableEnd > image.headerSize) {
        return "the section table lies outside the headers";
    }
    if (image.headerSize > image.file.size() || image.headerSize > image.imageSize) {
        return "the headers are larger than the file or the image";
    }
    // The lowest address the next section may take. Headers of 0x400 bytes with a section
    // alignment of 0x1000 put it at 0x1000; a section there of 0x1234 bytes ends at 0x2234 and
    // moves it to 0x3000. A gap between sections is accepted.
    uint64_t previousEnd = alignUp(image.headerSize, image.sectionAlignment);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = image.file.data() + table + i * kSectionHeaderSize;
        Section s = {.rva = u32(h + 12), .virtualSize = u32(h + 8), .rawOffset = u32(h + 20),
                     .rawSize = u32(h + 16), .flags = u32(h + 36)};
        std::string name = "section " + std::to_string(i + 1);
        if (s.rva % image.sectionAlignment) return name + " is not aligned to the section alignment";
        if (s.rva < previousEnd) return name + " overlaps the headers or the section before it";
        if (s.loadedEnd() > image.imageSize) return name + " extends beyond the image";
        // A section with no file data, such as one of zeroed variables, takes nothing from the
        // file, so its offset is not looked at.
        if (s.rawSize && uint64_t{s.rawOffset} + s.rawSize > image.file.size()) {
            return name + "'s data lies outside the file";
        }
        // The loader rounds the offset down to the alignment and so maps
        // other bytes than the ones the headers name.
        if (s.rawSize && s.rawOffset % image.fileAlignment) {
            return name + "'s data at file offset " + hex(s.rawOffset) + " is not aligned to the file alignment " +
                   hex(image.fileAlignment);
        }
        previousEnd = alignUp(s.loadedEnd(), image.sectionAlignment);
        image.sections.push_back(s);
    }
    return "";
}

std::string checkDirectories(const Image& image) {
    for (uint32_t i = 0; i < kDirectorySlots; ++i) {
        Directory d = image.directories[i];
        // A slot is skipped only when both fields are zero. An address of 0 with a size is
        // refused, except for the certificate table, whose first field is a file offset.
        if (d.rva == 0 && d.size == 0) continue;
        std::string name = kDirectoryNames[i];
        // The certificate table alone is given as a file offset.
        bool inside = i == kSecurityDir ? uint64_t{d.rva} + d.size <= image.file.size()
                                        : d.rva != 0 && image.inImage(d.rva, d.size);
        if (!inside) return "the " + name + " lies outside the " + (i == kSecurityDir ? "file" : "image");
        const Section* holder = i == kSecurityDir ? nullptr : image.sectionOf(d.rva);
        if (holder && !(holder->flags & kSectionRead)) return "the " + name + " lies in a section that cannot be read";
    }
    // An entry point of 0 means the module has none, which a DLL may do. Otherwise its section has
    // to be marked executable or as code; either flag is enough.
    const Section* entry = image.entryPoint ? image.sectionOf(image.entryPoint) : nullptr;
    if (image.entryPoint && (entry == nullptr || !(entry->flags & (kSectionExecute | kSectionCode)))) {
        return "the entry point lies outside the module's code";
    }
    return "";
}

// The loader reads the TLS template, writes the index and calls every
// callback before the module's entry point, outside any guard of ours.
std::string checkTls(const Image& image) {
    constexpr size_t kTlsDirectorySize = 24;
    Directory d = image.directories[kTlsDir];
    if (d.rva == 0) return "";
    const uint8_t* tls = image.bytesAt(d.rva, kTlsDirectorySize);
    if (tls == nullptr) return "the TLS directory lies outside the module's sections";
    // These four fields are absolute addresses, so the image base comes off before a lookup: with
    // a base of 0x10000000, a callback at 0x10001020 is looked up as 0x1020.
    uint32_t start = u32(tls), end = u32(tls + 4), index = u32(tls + 8), callbacks = u32(tls + 12);
    if (start > end || (start && !image.vaInImage(start, end - start))) return "the TLS template lies outside the image";
    if (!image.vaInImage(index, 4)) return "the TLS index lies outside the image";
    // The list has no count and ends at a zero entry. One that runs on to where the file has no
    // bytes is refused there, which also ends the loop.
    for (uint32_t at = callbacks; at != 0; at += 4) {
        const uint8_t* slot = at >= image.imageBase ? image.bytesAt(uint64_t{at} - image.imageBase, 4) : nullptr;
        if (slot == nullptr) return "the TLS callback list runs outside the module's sections";
        uint32_t callback = u32(slot);
        if (callback == 0) break;
        const Section* code = callback >= image.imageBase ? image.sectionOf(callback - image.imageBase) : nullptr;
        if (code == nullptr || !(code->flags & (kSectionExecute | kSectionCode))) {
            return "a TLS callback lies outside the module's code";
        }
    }
    return "";
}

// The loader writes the security cookie where the load configuration says.
std::string checkLoadConfig(const Image& image) {
    Directory d = image.directories[kLoadConfigDir];
    if (d.rva == 0) return "";
    const uint8_t* config = image.bytesAt(d.rva, 4);
    if (config == nullptr) return "the load configuration lies outside the module's sections";
    // The structure gives its own size in its first field, and a later field exists only when that
    // size covers it. Below 64 bytes there is no cookie to check; from 64 to 71 there is a cookie
    // but no handler table; from 72 on both are checked.
    uint32_t declared = u32(config);
    if (declared < kLoadConfigCookieField + 4) return "";
    uint32_t used = std::min<uint32_t>(declared, kLoadConfigHandlerCountField + 4);
    config = image.bytesAt(d.rva, used);
    if (config == nullptr) return "the load configuration is larger than its section";
    uint32_t cookie = u32(config + kLoadConfigCookieField);
    if (cookie && !image.vaInImage(cookie, 4)) return "the load configuration's security cookie lies outside the image";
    if (declared < kLoadConfigHandlerCountField + 4) return "";
    uint32_t handlers = u32(config + kLoadConfigHandlerTableField);
    uint64_t count = u32(config + kLoadConfigHandlerCountField);
    // The count is held against the image size in 64 bits before the cast: 0x40000001 handlers
    // take 0x100000004 bytes, which the cast would cut to 4.
    if (handlers && (count * 4 > image.imageSize || !image.vaInImage(handlers, static_cast<uint32_t>(count * 4)))) {
        return "the load configuration's handler table lies outside the image";
    }
    return "";
}

// Pointers into the file for the three export tables. functions has functionCount entries of 4
// bytes; names and ordinals run side by side, nameCount entries of 4 and of 2 bytes.
struct ExportArrays {
    const uint8_t* functions;
    const uint8_t* names;
    const uint8_t* ordinals;
    uint32_t functionCount, nameCount;
};

std::string findExportArrays(const Image& image, ExportArrays* arrays) {
    Directory d = image.directories[kExportDir];
    if (d.rva == 0) return "the module has no export directory";
    const uint8_t* dir = image.bytesAt(d.rva, kExportDirectorySize);
    if (dir == nullptr) return "the export directory lies outside the image";
    if (image.stringAt(u32(dir + 12)) == nullptr) return "the export directory's library name lies outside the image";
    arrays->functionCount = u32(dir + 20);
    arrays->nameCount = u32(dir + 24);
    if (arrays->functionCount > kMostExports || arrays->nameCount > kMostExports) {
        return "the export directory declares more than " + std::to_string(kMostExports) + " exports";
    }
    // Null means that a table is not there in full. An empty table passes even with address 0,
    // since bytesAt finds zero bytes at the start of the headers.
    arrays->functions = image.bytesAt(u32(dir + 28), uint64_t{arrays->functionCount} * 4);
    arrays->names = image.bytesAt(u32(dir + 32), uint64_t{arrays->nameCount} * 4);
    arrays->ordinals = image.bytesAt(u32(dir + 36), uint64_t{arrays->nameCount} * 2);
    if (!arrays->functions || !arrays->names || !arrays->ordinals) {
        return "the export directory's tables lie outside their section";
    }
    return "";
}

// The host reads Linkage and stores its table address into ImportTable.
std::string checkRecordPlace(const Image& image, const std::string& name, uint32_t rva, bool written) {
    // bytesAt asks that the whole record is backed by the file. sectionOf then also refuses a
    // record in the headers, for which bytesAt alone would give a pointer.
    const Section* s = image.bytesAt(rva, written ? kImportTableSize : kLinkageSize) ? image.sectionOf(rva) : nullptr;
    if (s == nullptr) return name + " does not lie inside one of the module's sections";
    if (!(s->flags & kSectionRead)) return name + " lies in a section that cannot be read";
    if (written && !(s->flags & kSectionWrite)) return name + " lies in a read-only section; the host writes into it";
    return "";
}

std::string checkExports(const Image& image) {
    ExportArrays a = {};
    if (std::string problem = findExportArrays(image, &a); !problem.empty()) return problem;
    // An entry of 0, as an unused ordinal leaves it, passes here: it counts as an address inside
    // the image.
    for (uint32_t i = 0; i < a.functionCount; ++i) {
        if (!image.inImage(u32(a.functions + 4 * i), 0)) {
            return "export address " + std::to_string(i) + " lies outside the image";
        }
    }
    bool linkage = false, importTable = false;
    for (uint32_t i = 0; i < a.nameCount; ++i) {
        const char* name = image.stringAt(u32(a.names + 4 * i));
        if (name == nullptr) return "the name of export " + std::to_string(i) + " lies outside the image";
        // The ordinal table gives an index into the address table, with no ordinal base to take
        // off: the name at i belongs to functions[ordinals[i]]. The range check has to come before
        // that read.
        uint16_t ordinal = u16(a.ordinals + 2 * i);
        if (ordinal >= a.functionCount) {
            return "export name " + std::to_string(i) + " has an ordinal beyond the export table";
        }
        uint32_t rva = u32(a.functions + 4 * ordinal);
        bool isLinkage = std::strcmp(name, "Linkage") == 0, isImportTable = std::strcmp(name, "ImportTable") == 0;
        if (isLinkage || isImportTable) {
            if (std::string problem = checkRecordPlace(image, name, rva, isImportTable); !problem.empty()) return problem;
        }
        linkage = linkage || isLinkage;
        importTable = importTable || isImportTable;
    }
    if (!linkage || !importTable) return "the module does not export both Linkage and ImportTable";
    return "";
}

// What the checkThunks calls for one module share. checkImports sets library before it walks that
// library's lists, and the count runs on from list to list, so entries of a lookup list and of its
// address table both add to it.
struct ImportWalk {
    const Image& image;
    const char* library;
    uint32_t functions = 0;  // over all libraries
};

// What an import entry names: a plain identifier, not any bytes at all.
bool plausibleImportName(const char* name) {
    // Looking one byte beyond the longest name is enough to spot one that is too long, so n = 257
    // stands for 257 and more. The range test refuses blanks, control characters and bytes from
    // 0x7f up, whether char is signed or not.
    size_t n = strnlen(name, kLongestImportName + 1);
    if (n == 0 || n > kLongestImportName) return false;
    return std::all_of(name, name + n, [](char c) { return c > ' ' && c < 0x7f; });
}

// The loader binds a name the library lacks to a stub that faults when
// called, long after loading: such a module is refused here.
std::string checkThunks(ImportWalk& w, uint32_t rva, bool byName) {
    for (uint64_t at = rva;; at += 4) {
        const uint8_t* slot = w.image.bytesAt(at, 4);
        if (slot == nullptr) return "an import list runs outside its section";
        uint32_t entry = u32(slot);
        if (entry == 0) return "";
        if (++w.functions > kMostImportedFunctions) {
            return "the module imports more than " + std::to_string(kMostImportedFunctions) + " functions";
        }
        // With byName false the list is only walked to its end: it is the address table beside a
        // lookup list whose names have been checked already.
        if (!byName) continue;
        bool byOrdinal = entry & kImportByOrdinal;
        // An entry with the top bit set imports by ordinal, held in its low 16 bits: 0x80000005 is
        // number 5, and the resolver gets a null name. Otherwise the entry is the address of a
        // 2-byte hint followed by the name, hence entry + 2.
        const char* name = byOrdinal ? nullptr : w.image.stringAt(entry + 2);
        if (!byOrdinal && name == nullptr) return "an imported name lies outside the image";
        if (name && !plausibleImportName(name)) return std::string("an imported name from ") + w.library + " is not a function's name";
        if (w.image.resolves && !w.image.resolves(w.library, name, static_cast<uint16_t>(entry))) {
            return std::string("the module imports ") + w.library + "!" +
                   (name ? name : "#" + std::to_string(entry & 0xffff)) + ", which that library does not have";
        }
    }
}

std::string checkImports(const Image& image) {
    Directory d = image.directories[kImportDir];
    if (d.rva == 0) return "";
    uint32_t libraries = 0;
    ImportWalk walk = {image, nullptr};
    for (uint64_t at = d.rva;; at += kImportDescriptorSize) {
        const uint8_t* desc = image.bytesAt(at, kImportDescriptorSize);
        if (desc == nullptr) return "the import directory runs outside its section";
        uint32_t lookup = u32(desc), name = u32(desc + 12), slots = u32(desc + 16);
        // A zero name ends the list; the size given in the directory plays no part in it.
        if (name == 0) return "";
        if (++libraries > kMostImportedLibraries) {
            return "the import directory lists more than " + std::to_string(kMostImportedLibraries) + " libraries";
        }
        const char* library = image.stringAt(name);
        if (library == nullptr) return "an imported library's name lies outside the image";
        if (slots == 0) return "an imported library has no import address table";
        walk.library = library;
        // A module without a lookup list has its names in the address table, so that table is then
        // walked by name and the second walk falls away.
        std::string problem = checkThunks(walk, lookup ? lookup : slots, true);
        if (problem.empty() && lookup) problem = checkThunks(walk, slots, false);
        if (!problem.empty()) return problem;
    }
}

// The loader applies these when it cannot place the module at its image base.
std::string checkRelocations(const Image& image) {
    Directory d = image.directories[kRelocationDir];
    // An absent directory has address and size 0, so the loop does not start. Fewer than 8 bytes
    // left at the end cannot hold a block header and are passed over.
    for (uint64_t at = d.rva; at + 8 <= uint64_t{d.rva} + d.size;) {
        const uint8_t* block = image.bytesAt(at, 8);
        if (block == nullptr) return "the relocation directory lies outside its section";
        uint32_t page = u32(block), size = u32(block + 4);
        // The size includes the 8-byte block header, and being at least 8 it moves the outer loop
        // forward.
        if (size < 8 || size % 2 || at + size > uint64_t{d.rva} + d.size) return "a relocation block has a wrong size";
        const uint8_t* entries = image.bytesAt(at, size);
        if (entries == nullptr) return "a relocation block lies outside its section";
        for (uint32_t i = 8; i < size; i += 2) {
            uint16_t entry = u16(entries + i);
            // The top 4 bits are the kind and the low 12 the offset in the page: 0x3010 in the
            // block of page 0x2000 patches 4 bytes at 0x2010. Entries of kind 0 are padding and
            // patch nothing.
            uint16_t kind = entry >> 12;
            if (kind == kRelocationAbsolute) continue;
            if (kind > kRelocationHighAdjust) return "a relocation of kind " + std::to_string(kind) + " is not one for x86";
            // The entry after a high-adjust one is its low half and not a relocation, so i steps
            // over it here, on top of the loop's own step.
            if (kind == kRelocationHighAdjust && (i += 2) >= size) return "a relocation block ends inside an entry";
            uint64_t target = uint64_t{page} + (entry & 0xfff);
            uint32_t width = kind == kRelocationHighLow ? 4 : 2;
            if (!image.inImage(target, width)) return "a relocation lies outside the image";
            // The loader would patch the headers, or memory no file byte backs.
            if (target < image.headerSize || target < image.sections.front().rva) {
                return "a relocation at " + hex(static_cast<uint32_t>(target)) + " lies in the headers";
            }
            const Section* s = image.sectionOf(static_cast<uint32_t>(target));
            // The whole width counts: a 4-byte patch that starts inside the file-backed part but
            // ends beyond it is refused.
            if (s == nullptr || s->rawSize == 0 || target + width > s->fileBackedEnd()) {
                return "a relocation at " + hex(static_cast<uint32_t>(target)) + " lies in a section without data there";
            }
        }
        at += size;
    }
    return "";
}

constexpr uint32_t kResourceLevels = 3;  // type, name, language
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint32_t kNamedEntry = 0x80000000;
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
constexpr uint32_t kBitmapType = 2;
constexpr uint32_t kVersionType = 16;

// Directory and name offsets count from the tree's root, while a data entry gives an image
// address; treeRva turns one into the other. treeSize runs to the end of the section's file-backed
// part, not to the directory's declared size. seen and entries build up over the whole walk.
struct ResourceWalk {
    const Image& image;
    const uint8_t* tree;     // the resource section's bytes from the directory root
    uint64_t treeSize;
    uint32_t treeRva;
    std::set<uint32_t> seen;  // directories visited: each may be reached once
    uint32_t entries = 0;
};

// A version resource is a tree of nodes (length, value length, type, key,
// value, children), each inside its parent; the system's version reader
// follows the lengths as they stand.
constexpr size_t kVersionNodeHeader = 6;
constexpr uint32_t kVersionLevels = 4;  // root, file info, table, string
constexpr uint32_t kMostVersionNodes = 1024;
constexpr uint16_t kVersionTextValue = 1;
constexpr size_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xfeef04bd;

struct VersionWalk {
    const uint8_t* bytes;
    uint32_t nodes = 0;
};

// Positions are byte offsets from the start of the resource. end is where the parent ends, so a
// child cannot reach past the node that holds it. The node count is shared by the whole recursion.
std::string checkVersionNode(VersionWalk& w, uint64_t at, uint64_t end, uint32_t level) {
    const std::string pastEnd = "the version resource runs past its end";
    if (++w.nodes > kMostVersionNodes) return "the version resource has more than " + std::to_string(kMostVersionNodes) + " entries";
    if (at + kVersionNodeHeader > end) return pastEnd;
    uint16_t length = u16(w.bytes + at), valueLength = u16(w.bytes + at + 2), type = u16(w.bytes + at + 4);
    uint64_t nodeEnd = at + length;
    if (length < kVersionNodeHeader || nodeEnd > end) return pastEnd;
    uint64_t key = at + kVersionNodeHeader;
    while (key + 2 <= nodeEnd && u16(w.bytes + key) != 0) key += 2;
    if (key + 2 > nodeEnd) return pastEnd;
    // The key is 16-bit text with a zero at its end, and the value starts at the next multiple of
    // 4. A root key of 15 characters runs from 6 to 36, its zero ends at 38 and the value starts
    // at 40; a value of 52 bytes then ends at 92.
    uint64_t value = alignUp(key + 2, 4);
    // A text value's length counts characters; at least that many bytes follow.
    uint64_t valueEnd = value + (type == kVersionTextValue && level + 1 < kVersionLevels ? 2u * valueLength : valueLength);
    // A node without a value may end before the aligned position where one would start, so the end
    // is tested only when there is a value.
    if (valueLength && valueEnd > nodeEnd) return pastEnd;
    // The length is tested first, so the signature is read only from a value large enough to hold
    // it.
    if (level == 0 && valueLength && (valueLength < kFixedFileInfoSize || u32(w.bytes + value) != kFixedFileInfoSignature)) {
        return "the version resource's fixed part is not one";
    }
    if (level + 1 == kVersionLevels) return "";
    // The recursive call has checked the child's length before it is used to step on. Rounding up
    // may carry child beyond nodeEnd, which ends the loop.
    for (uint64_t child = alignUp(valueEnd, 4); child < nodeEnd; ) {
        if (std::string problem = checkVersionNode(w, child, nodeEnd, level + 1); !problem.empty()) return problem;
        child = alignUp(child + u16(w.bytes + child), 4);  // at least a header further
    }
    return "";
}

std::string checkVersionResource(const uint8_t* bytes, uint32_t size) {
    if (size < kVersionNodeHeader || u16(bytes) == 0) return "the version resource is empty";
    VersionWalk walk = {bytes};
    return checkVersionNode(walk, 0, size, 0);
}

// offset counts from the tree's root but the entry's address from the image base, so treeRva comes
// off: data at 0x5120 in a tree at 0x5000 is byte 0x120. Versions and bitmaps are looked into; for
// other types only the place of the data is checked.
std::string checkResourceData(ResourceWalk& w, uint32_t offset, uint32_t type, uint32_t id) {
    if (uint64_t{offset} + kResourceDataEntrySize > w.treeSize) return "a resource entry lies outside the resource section";
    uint32_t rva = u32(w.tree + offset), size = u32(w.tree + offset + 4);
    if (rva < w.treeRva || uint64_t{rva} + size > w.treeRva + w.treeSize) {
        return "the data of resource " + std::to_string(id) + " lies outside the resource section";
    }
    if (type == kVersionType) return checkVersionResource(w.tree + (rva - w.treeRva), size);
    if (type != kBitmapType) return "";
    BitmapLayout layout = bitmapLayout({w.tree + (rva - w.treeRva), size});
    return layout.problem.empty() ? "" : "bitmap " + std::to_string(id) + ": " + layout.problem;
}

// `path` holds the entry names above this directory: type, then name.
std::string checkResourceDirectory(ResourceWalk& w, uint32_t offset, uint32_t level, const uint32_t* path) {
    // A directory that points back up the tree is found here, before the walk could go round in it
    // without end.
    if (!w.seen.insert(offset).second) return "the resource tree loops or shares a directory";
    if (uint64_t{offset} + kResourceDirectorySize > w.treeSize) return "a resource directory lies outside the resource section";
    // Entries with a name and entries with a number have separate counts but share one array.
    uint32_t count = uint32_t{u16(w.tree + offset + 12)} + u16(w.tree + offset + 14);
    uint64_t entries = uint64_t{offset} + kResourceDirectorySize;
    if (entries + uint64_t{count} * kResourceEntrySize > w.treeSize) return "a resource directory's entries run outside the resource section";
    if ((w.entries += count) > kMostResourceEntries) {
        return "the resource tree has more than " + std::to_string(kMostResourceEntries) + " entries";
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = w.tree + entries + i * kResourceEntrySize;
        uint32_t name = u32(entry), target = u32(entry + 4);
        if (name & kNamedEntry) {
            // The name is a 16-bit count followed by that many 16-bit characters: a count of 5 at
            // offset 0x100 needs the bytes up to 0x10c.
            uint64_t at = name & ~kNamedEntry;
            if (at + 2 > w.treeSize || at + 2 + 2 * uint64_t{u16(w.tree + at)} > w.treeSize) {
                return "a resource name lies outside the resource section";
            }
        }
        bool last = level + 1 == kResourceLevels;
        // The top bit must be clear on the third level and set above it, so the recursion goes
        // exactly three levels deep.
        if (bool(target & kSubdirectory) == last) {
            return last ? "the resource tree is deeper than type, name and language"
                        : "the resource tree stops before type, name and language";
        }
        // The first two levels each fill in their own slot. For bitmap 101 the root hands down {2,
        // 0}, the next level hands down {2, 101}, and checkResourceData gets type 2 and id 101. On
        // the last level the array is not used.
        uint32_t below[kResourceLevels - 1] = {level == 0 ? name : path[0], level == 1 ? name : path[1]};
        std::string problem = last ? checkResourceData(w, target, path[0], path[1])
                                   : checkResourceDirectory(w, target & ~kSubdirectory, level + 1, below);
        if (!problem.empty()) return problem;
    }
    return "";
}

std::string checkResources(const Image& image) {
    Directory d = image.directories[kResourceDir];
    if (d.rva == 0) return "";
    const Section* section = image.sectionOf(d.rva);
    // Asking for one byte makes sure that the root lies before the file-backed end, so the tree
    // size worked out below cannot wrap.
    const uint8_t* tree = section ? image.bytesAt(d.rva, 1) : nullptr;
    if (tree == nullptr) return "the resource directory lies outside the module's sections";
    ResourceWalk walk = {image, tree, section->fileBackedEnd() - d.rva, d.rva, {}};
    const uint32_t root[kResourceLevels - 1] = {0, 0};
    return checkResourceDirectory(walk, 0, 0, root);
}

// What a bitmap resource's palette and pixels need after its header.
std::string checkBitmapExtents(BitmapLayout& b, uint64_t size, uint32_t clrUsed, uint32_t sizeImage) {
    constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitfields = 3;
    constexpr uint32_t kBitfieldMasks = 12;
    constexpr uint32_t kInfoHeaderSize = 40;
    bool compressed = b.compression == kRle8 || b.compression == kRle4;
    if (b.compression > kBitfields || (b.compression == kRle8 && b.bitCount != 8) ||
        (b.compression == kRle4 && b.bitCount != 4) ||
        (b.compression == kBitfields && b.bitCount != 16 && b.bitCount != 32)) {
        return "compression " + std::to_string(b.compression) + " does not fit " + std::to_string(b.bitCount) + " bits per pixel";
    }
    // A clrUsed of 0 means the full palette up to 8 bits and none above. An 8-bit picture with a
    // 40-byte header thus has 256 entries of 4 bytes, and its pixels start at 40 + 1024 = 1064.
    uint64_t entries = clrUsed ? clrUsed : b.bitCount <= 8 ? 1u << b.bitCount : 0;
    // Bitfields behind a 40-byte header bring three 4-byte masks before the palette. For a longer
    // header nothing is added.
    uint64_t palette = uint64_t{b.headerSize} + (b.compression == kBitfields && b.headerSize == kInfoHeaderSize ? kBitfieldMasks : 0);
    uint64_t pixels = palette + entries * 4;
    if (pixels > size) {
        return "its palette of " + std::to_string(entries) + " colours runs past the end of the resource (" +
               std::to_string(size) + " bytes)";
    }
    // A row is filled up to whole groups of 4 bytes: 10 pixels of 24 bits are 240 bits, and (240 +
    // 31) / 32 * 4 gives 32 bytes.
    uint64_t stride = (uint64_t{static_cast<uint32_t>(b.width)} * b.bitCount + 31) / 32 * 4;
    // A negative height marks rows stored from the top down; the number of rows is the height
    // without its sign.
    uint64_t rows = b.height < 0 ? -int64_t{b.height} : b.height;
    uint64_t room = size - pixels;
    // Dividing the room by the stride avoids a product of rows and stride that could overflow. The
    // stride is at least 4, as width and bit count are positive by now. Compressed rows have no
    // fixed length, so the header's image size is compared instead.
    if (compressed ? sizeImage > room : stride > room || rows > room / stride) {
        return "its " + std::to_string(b.width) + " x " + std::to_string(rows) + " pixels at " +
               std::to_string(b.bitCount) + " bits need more than the " + std::to_string(room) +
               " bytes left in the resource";
    }
    // Filled in only once everything fits, so these fields hold a layout only while problem is
    // empty. A stride of 0 marks compressed pixels.
    b.paletteEntries = static_cast<uint32_t>(entries);
    b.paletteOffset = static_cast<uint32_t>(palette);
    b.pixelOffset = static_cast<uint32_t>(pixels);
    b.stride = compressed ? 0 : static_cast<uint32_t>(stride);
    b.rows = static_cast<uint32_t>(rows);
    return "";
}

}  // namespace

BitmapLayout bitmapLayout(std::span<const uint8_t> resource) {
    constexpr uint32_t kInfoHeaderSize = 40;
    BitmapLayout b;
    // These 40 bytes cover the header fields read below, the last of them at offset 32.
    if (resource.size() < kInfoHeaderSize) {
        b.problem = "the resource (" + std::to_string(resource.size()) + " bytes) is smaller than a bitmap header";
        return b;
    }
    const uint8_t* h = resource.data();
    b.headerSize = u32(h);
    b.width = static_cast<int32_t>(u32(h + 4));
    b.height = static_cast<int32_t>(u32(h + 8));
    b.planes = u16(h + 12);
    b.bitCount = u16(h + 14);
    b.compression = u32(h + 16);
    // The conditions form one chain, so the first that holds names the problem. checkBitmapExtents
    // therefore gets a positive width, a height that can change its sign in 32 bits and a bit
    // count from the list. planes is recorded but not judged.
    if (b.headerSize < kInfoHeaderSize || b.headerSize > resource.size()) {
        b.problem = "its header size " + std::to_string(b.headerSize) + " does not fit a resource of " +
                    std::to_string(resource.size()) + " bytes";
    } else if (b.width <= 0 || b.height == 0 || b.height == INT32_MIN) {
        b.problem = "its size " + std::to_string(b.width) + " x " + std::to_string(b.height) + " is not a picture's";
    } else if (b.bitCount != 1 && b.bitCount != 4 && b.bitCount != 8 && b.bitCount != 16 && b.bitCount != 24 &&
               b.bitCount != 32) {
        b.problem = "its bit count " + std::to_string(b.bitCount) + " is not one a bitmap can have";
    } else {
        b.problem = checkBitmapExtents(b, resource.size(), u32(h + 32), u32(h + 20));
    }
    return b;
}

// resolves may be null; imports are then checked for their form alone, not for whether the library
// has them.
FileCheck checkModuleFile(std::span<const uint8_t> file, ImportResolver resolves) {
    Image image;
    image.file = file;
    image.resolves = resolves;
    size_t table = 0;
    uint32_t count = 0;
    std::string problem = checkPeHeaders(image, &table, &count);
    if (problem.empty()) problem = checkSections(image, table, count);
    // A check runs only while nothing has been found, so the reason is the first problem. The
    // sections must have passed by now: checkRelocations takes sections.front() without asking
    // whether there is one.
    for (auto check : {checkDirectories, checkTls, checkLoadConfig, checkExports, checkImports, checkRelocations,
                       checkResources}) {
        if (problem.empty()) problem = check(image);
    }
    return {.ok = problem.empty(), .reason = problem};
}
