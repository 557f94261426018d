// Modules whose headers lie: loading must refuse them with a reason before
// the system loader sees them, and the bitmap reader must not trust a
// header it is given. Each case changes one field of a shipped module.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "testhost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Binary mode keeps line-end bytes as they are, so offsets in the vector equal offsets in the
// file. A file that cannot be opened gives an empty vector.
Bytes readFile(const std::string& path) {
    std::ifstream in(toWindowsPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string writeTemp(const std::string& name, const Bytes& bytes) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller hands the path to a loader. A file of the same name from an earlier run is
    // overwritten.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// Copied with memcpy because a field's offset need not be aligned. The value lands in the
// machine's little-endian order, which is also the order of PE and bitmap fields.
void put32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, sizeof value); }

// File offset of an address inside a module loaded by the system loader.
size_t fileOffsetOf(HMODULE module, const void* address) {
    // A module handle is the address at which the image is mapped, so subtracting it from an
    // address gives the relative virtual address.
    auto base = reinterpret_cast<const BYTE*>(module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    uint32_t rva = static_cast<uint32_t>(static_cast<const BYTE*>(address) - base);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
        // Sections lie at different distances in memory and in the file. With VirtualAddress
        // 0x3000 and PointerToRawData 0x2000, for example, address 0x3040 is at file offset
        // 0x2040.
        if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->SizeOfRawData) {
            return s->PointerToRawData + rva - s->VirtualAddress;
        }
    }
    // Reached for an address that no section's file data backs, which includes the headers.
    return 0;
}

// File offset of a bitmap resource's header in a shipped module.
size_t bitmapHeaderOffset(const std::string& gauge, uint32_t id) {
    // The offset is taken from the shipped module, not from the bytes being patched. It holds for
    // both, because a patch overwrites bytes in place and never moves any.
    HMODULE module = LoadLibraryA(toWindowsPath(modulePath(gauge)).c_str());
    // Resource type 2 is RT_BITMAP, whose data starts directly with the bitmap info header,
    // without a file header before it.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    // LockResource returns a pointer into the mapped image, so the offset must be worked out
    // before the module is freed.
    size_t at = resource ? fileOffsetOf(module, LockResource(LoadResource(module, resource))) : 0;
    FreeLibrary(module);
    return at;
}

size_t ntHeadersOffset(const Bytes& file) {
    uint32_t nt = 0;
    // e_lfanew holds the file offset of the PE signature, and the other header offsets are counted
    // from there.
    std::memcpy(&nt, &file[offsetof(IMAGE_DOS_HEADER, e_lfanew)], sizeof nt);
    return nt;
}

// File offset of data directory `index` in a module's headers.
size_t directoryOffset(const Bytes& file, int index) {
    // Each entry is 8 bytes, the address and then the size, so callers add 4 to reach the size.
    // The entries used here are 0 exports, 1 imports, 9 TLS and 10 load configuration. Entry 10
    // lies 0x78 + 10 * 8 = 0xC8 bytes after the PE signature.
    return ntHeadersOffset(file) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DataDirectory) +
           index * sizeof(IMAGE_DATA_DIRECTORY);
}

// File offset of the named section's header.
size_t sectionHeaderOffset(const Bytes& file, const char* name) {
    size_t nt = ntHeadersOffset(file);
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, &file[nt + offsetof(IMAGE_NT_HEADERS32, FileHeader)], sizeof header);
    // The section table follows the optional header, whose length is read from the file because
    // the format lets it vary.
    size_t at = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + header.SizeOfOptionalHeader;
    for (WORD i = 0; i < header.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
        // A section name of exactly eight characters has no terminating zero, so the comparison is
        // limited to the field's size.
        if (std::strncmp(reinterpret_cast<const char*>(&file[at]), name, IMAGE_SIZEOF_SHORT_NAME) == 0) return at;
    }
    // This marks the test as failed but does not stop it; the caller goes on with offset 0.
    ADD_FAILURE() << "no section " << name;
    return 0;
}

void clearSectionFlag(Bytes& file, const char* section, uint32_t flag) {
    size_t at = sectionHeaderOffset(file, section) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
    uint32_t flags = 0;
    std::memcpy(&flags, &file[at], sizeof flags);
    // Only the given bit is cleared. The section keeps its other flags, so a refusal can come only
    // from the missing permission.
    put32(file, at, flags & ~flag);
}

uint32_t get32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}

// A section header field: VirtualAddress, SizeOfRawData, PointerToRawData.
size_t sectionField(const Bytes& file, const char* section, size_t field) {
    return sectionHeaderOffset(file, section) + field;
}
constexpr size_t kSectionRva = offsetof(IMAGE_SECTION_HEADER, VirtualAddress);
constexpr size_t kSectionRawSize = offsetof(IMAGE_SECTION_HEADER, SizeOfRawData);
constexpr size_t kSectionRawOffset = offsetof(IMAGE_SECTION_HEADER, PointerToRawData);

// The first relocation block's page address.
size_t firstRelocationPage(const Bytes& file) { return get32(file, sectionField(file, ".reloc", kSectionRawOffset)); }

size_t find(const Bytes& file, const std::string& text) {
    Bytes wanted(text.begin(), text.end());
    auto at = std::search(file.begin(), file.end(), wanted.begin(), wanted.end());
    // Without a match the test is marked failed and the file's size is returned. With several
    // matches the first one counts.
    EXPECT_NE(at, file.end()) << text;
    return static_cast<size_t>(at - file.begin());
}

std::string utf16(const std::string& text) {
    std::string wide;
    // Each character is followed by a zero byte, which is UTF-16 little-endian for ASCII text. The
    // zeros stay in the string because its length is stored, not derived from a terminator.
    for (char c : text) wide += {c, '\0'};
    return wide;
}

// The version resource: its file offset, and the resource entry that gives its size.
size_t versionOffset(const Bytes& file) { return find(file, utf16("VS_VERSION_INFO")) - 6; }
size_t versionSizeField(const Bytes& file) {
    uint32_t raw = get32(file, sectionField(file, ".rsrc", kSectionRawOffset));
    // Resource entries refer to their data by relative virtual address, so the file offset is
    // converted with the .rsrc section's two start positions.
    uint32_t rva = get32(file, sectionField(file, ".rsrc", kSectionRva)) + static_cast<uint32_t>(versionOffset(file) - raw);
    // The entry is found by searching for the four bytes of that address; the size field follows
    // directly. The explicit length 4 keeps zero bytes in the search text.
    return find(file, std::string(reinterpret_cast<const char*>(&rva), 4)) + 4;
}

// The import directory moved into the bitmaps and its one library listed
// `copies` times.
void repeatImports(Bytes& file, uint32_t copies) {
    constexpr size_t kDescriptor = sizeof(IMAGE_IMPORT_DESCRIPTOR);
    uint32_t importRva = get32(file, directoryOffset(file, 1));
    uint32_t idataRva = get32(file, sectionField(file, ".idata", kSectionRva));
    // The directory gives a memory address; its distance from the start of .idata is the same in
    // the file.
    size_t from = get32(file, sectionField(file, ".idata", kSectionRawOffset)) + (importRva - idataRva);
    uint32_t rsrcRva = get32(file, sectionField(file, ".rsrc", kSectionRva));
    size_t to = get32(file, sectionField(file, ".rsrc", kSectionRawOffset)) + 0x1000;
    // One extra descriptor is counted for the terminator: 4000 copies need 4001 * 20 = 80020
    // bytes. A failed assertion leaves only this function, with the file still unchanged.
    ASSERT_LT(to + (copies + 1) * kDescriptor, file.size());
    // Every copy points at the same name and import tables, so each entry is valid by itself and
    // only their number is wrong.
    for (uint32_t i = 0; i < copies; ++i) std::memcpy(&file[to + i * kDescriptor], &file[from], kDescriptor);
    // An all-zero descriptor ends the list; without it a reader would run on into bitmap data.
    std::memset(&file[to + copies * kDescriptor], 0, kDescriptor);
    // The same 0x1000 step into .rsrc is used for the file offset above and the address here, so
    // both name the same bytes.
    put32(file, directoryOffset(file, 1), rsrcRva + 0x1000);
    put32(file, directoryOffset(file, 1) + 4, (copies + 1) * kDescriptor);
}

constexpr uint32_t kFaceBitmap = 5120;  // speeddial's face

// The name serves as the temporary file's name, as the module name looked up after the refusal
// and, through caseName, as the test's name, so it must be unique within its table.
struct BrokenFile {
    const char* name;
    const char* gauge;
    std::function<void(Bytes&)> patch;
    const char* reason;  // part of the refusal's text
    bool bitmap;         // the break is in bitmap kFaceBitmap's header, named before the reason
};

// The offsets are those of the bitmap info header: 0 its size, 8 the height, 32 the colours used.
// Rows of 70 pixels are padded to 72 bytes, and 72 * 0x20000083 cut to 32 bits is 9432, the size
// of just 131 rows. A palette of 0x40000000 colours at 4 bytes each wraps to 0, while 0x3ff00000
// colours give 0xFFC00000, which is too large without wrapping. Header size 0x10028 has 40, the
// usual size, in its low 16 bits.
const BrokenFile kBrokenBitmaps[] = {
    {"height-wraps-32-bits", "speeddial",
     [](Bytes& b) { put32(b, bitmapHeaderOffset("speeddial", kFaceBitmap) + 8, 0x20000083); },
     "its 70 x 536871043 pixels at 8 bits need more than", true},
    {"height-largest", "speeddial",
     [](Bytes& b) { put32(b, bitmapHeaderOffset("speeddial", kFaceBitmap) + 8, 0x7fffffff); },
     "its 70 x 2147483647 pixels", true},
    {"header-size-beyond-resource", "speeddial",
     [](Bytes& b) { put32(b, bitmapHeaderOffset("speeddial", kFaceBitmap), 0x10028); },
     "its header size 65576 does not fit", true},
    {"palette-wraps-32-bits", "speeddial",
     [](Bytes& b) { put32(b, bitmapHeaderOffset("speeddial", kFaceBitmap) + 32, 0x40000000); },
     "its palette of 1073741824 colours runs past the end", true},
    {"palette-beyond-resource", "speeddial",
     [](Bytes& b) { put32(b, bitmapHeaderOffset("speeddial", kFaceBitmap) + 32, 0x3ff00000); },
     "its palette of 1072693248 colours", true},
};

// Single-byte patches hit one part of a little-endian field: 0x08 in byte 3 puts the export
// directory at 0x08000000 or beyond, and 0x7f in the high byte of a version length makes it at
// least 0x7f00. Version blocks start with three 16-bit fields before their key, so 5 bytes before
// "FileDescription" is the high byte of that block's length.
const BrokenFile kBrokenHeaders[] = {
    {"export-directory-far-away", "timepiece", [](Bytes& b) { b[directoryOffset(b, 0) + 3] = 0x08; },
     "the export directory lies outside the image", false},
    {"load-configuration-far-away", "timepiece",
     [](Bytes& b) { put32(b, directoryOffset(b, 10), 0x80000); put32(b, directoryOffset(b, 10) + 4, 0x48); },
     "the load configuration lies outside the image", false},
    {"tls-index-nowhere", "timepiece",
     [](Bytes& b) { put32(b, directoryOffset(b, 9), 0x8000); put32(b, directoryOffset(b, 9) + 4, 0x18); },
     "the TLS", false},
    // The host stores its table address into ImportTable; the loader reads the exports.
    {"import-table-read-only", "speeddial", [](Bytes& b) { clearSectionFlag(b, ".data", IMAGE_SCN_MEM_WRITE); },
     "ImportTable lies in a read-only section", false},
    {"exports-unreadable", "timepiece", [](Bytes& b) { clearSectionFlag(b, ".edata", IMAGE_SCN_MEM_READ); },
     "the export directory lies in a section that cannot be read", false},
    {"not-for-x86", "speeddial",
     [](Bytes& b) { b[ntHeadersOffset(b) + offsetof(IMAGE_NT_HEADERS32, FileHeader.Machine)] = 0x64; },
     "the module is not for 32-bit x86", false},
    // The loader rounds the offset down and maps the bytes before it.
    {"raw-data-off-alignment", "navdisc",
     [](Bytes& b) { put32(b, sectionField(b, ".rdata", kSectionRawOffset), 0x2010); },
     "section 3's data at file offset 0x2010 is not aligned to the file alignment 0x200", false},
    {"relocation-into-headers", "navdisc", [](Bytes& b) { put32(b, firstRelocationPage(b), 0); },
     "a relocation at 0x93 lies in the headers", false},
    {"relocation-into-section-without-data", "navdisc",
     [](Bytes& b) {
         // This section header change does not disturb the next line, which finds the relocation
         // block through .reloc. The block's first entry has offset 0x93, so page 0x3000 gives the
         // 0x3093 in the message.
         put32(b, sectionField(b, ".rdata", kSectionRawSize), 0);
         put32(b, firstRelocationPage(b), 0x3000);
     },
     "a relocation at 0x3093 lies in a section without data there", false},
    // The loader would bind it to a stub that faults when the module calls it.
    {"import-not-in-its-library", "navdisc", [](Bytes& b) { b[find(b, "LoadLibraryA") + 11] = 'Q'; },
     "the module imports KERNEL32.dll!LoadLibraryQ, which that library does not have", false},
    {"import-directory-far-too-large", "navdisc", [](Bytes& b) { repeatImports(b, 4000); },
     "the import directory lists more than 64 libraries", false},
    {"version-resource-of-size-0", "timepiece", [](Bytes& b) { put32(b, versionSizeField(b), 0); },
     "the version resource is empty", false},
    {"version-resource-length-0", "timepiece", [](Bytes& b) { b[versionOffset(b)] = b[versionOffset(b) + 1] = 0; },
     "the version resource is empty", false},
    {"version-resource-past-its-end", "timepiece", [](Bytes& b) { b[versionOffset(b) + 1] = 0x7f; },
     "the version resource runs past its end", false},
    {"version-string-past-its-table", "timepiece", [](Bytes& b) { b[find(b, utf16("FileDescription")) - 5] = 0x7f; },
     "the version resource runs past its end", false},
};

class UntrustedFile : public ::testing::TestWithParam<BrokenFile> {};

// Each case patches a fresh copy of the shipped file, so no break carries over into another case.
TEST_P(UntrustedFile, IsRefusedBeforeLoadingWithItsReason) {
    const BrokenFile& c = GetParam();
    Bytes bytes = readFile(modulePath(c.gauge));
    c.patch(bytes);
    std::string path = writeTemp(std::string(c.name) + ".gau", bytes);
    GaugeModule module;
    std::string error;
    EXPECT_FALSE(loadGaugeModule(path, &module, &error));
    // For a bitmap case the message must also name the resource, so a complaint about a different
    // bitmap does not pass.
    std::string reason = std::string(c.bitmap ? "bitmap 5120: " : "") + c.reason;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_EQ(module.handle, nullptr);
    // A module still mapped under this file name would be found here. The lookup takes no
    // reference, so there is nothing to release.
    EXPECT_EQ(GetModuleHandleA((std::string(c.name) + ".gau").c_str()), nullptr) << "the loader saw the file";
}

// Only the bitmap cases run here: the system loader does not look inside bitmap data, so these
// files still load, which a broken module header could prevent.
class UntrustedBitmap : public ::testing::TestWithParam<BrokenFile> {};

// Loaded past the file check, the reader itself still refuses the header.
TEST_P(UntrustedBitmap, IsRefusedByTheReaderItself) {
    const BrokenFile& c = GetParam();
    Bytes bytes = readFile(modulePath(c.gauge));
    c.patch(bytes);
    // Calling the system loader directly goes around the check in loadGaugeModule. The "-raw" in
    // the name keeps this file and module apart from those of UntrustedFile.
    HMODULE module = LoadLibraryA(toWindowsPath(writeTemp(std::string(c.name) + "-raw.gau", bytes)).c_str());
    ASSERT_NE(module, nullptr);
    Bitmap8 b = readBitmap(module, kFaceBitmap);
    // From here on only b is used, so its text and pixels must not point into the image that has
    // just been released.
    FreeLibrary(module);
    // found says that the resource exists, not that it is usable; the refusal shows in problem and
    // in the empty pixels.
    EXPECT_TRUE(b.found);
    EXPECT_NE(b.problem.find(c.reason), std::string::npos) << b.problem;
    EXPECT_TRUE(b.pixels.empty());
    EXPECT_FALSE(b.isStandard8Bit());
}

std::string caseName(const ::testing::TestParamInfo<BrokenFile>& info) {
    std::string name = info.param.name;
    // Test names may not contain hyphens, so "height-largest" runs as "height_largest".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, UntrustedFile, ::testing::ValuesIn(kBrokenBitmaps), caseName);
INSTANTIATE_TEST_SUITE_P(Headers, UntrustedFile, ::testing::ValuesIn(kBrokenHeaders), caseName);
// The bitmap table is used twice, once against the file check and once against the reader, so a
// new entry needs a reason text that both of them produce.
INSTANTIATE_TEST_SUITE_P(Bitmaps, UntrustedBitmap, ::testing::ValuesIn(kBrokenBitmaps), caseName);

// The counterpart to the refusals: the same bitmap without a patch is accepted, so those cases
// fail because of their patch and not because of the shipped file.
TEST(UntrustedFileCheck, AcceptsTheFaceBitmapAsShipped) {
    HMODULE module = LoadLibraryA(toWindowsPath(modulePath("speeddial")).c_str());
    Bitmap8 b = readBitmap(module, kFaceBitmap);
    FreeLibrary(module);
    EXPECT_EQ(b.problem, "");
    EXPECT_TRUE(b.isStandard8Bit());
    // The pixels are expected without row padding: 70 bytes for each row of this 70-pixel-wide
    // bitmap, although the resource stores 72.
    EXPECT_EQ(b.pixels.size(), static_cast<size_t>(b.width) * b.rows());
}

}  // namespace
