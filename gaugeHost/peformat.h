// The records of a mapped module image that the host layer reads: the
// Windows headers' own on Windows, the same layout defined here on any other
// host, so that one parse reads the image from its base on both.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstddef>

// The directory numbers are positions in DataDirectory, set by the image format.
inline constexpr int IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr int IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr int IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr int IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;
inline constexpr int IMAGE_SIZEOF_SHORT_NAME = 8;
// Top bit of an import thunk. When set, the low word is an ordinal, so 0x80000007 imports ordinal
// 7; when clear, the thunk is the rva of a name record.
inline constexpr uint32_t IMAGE_ORDINAL_FLAG32 = 0x80000000;
inline constexpr uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;
// Both flags are the top bit, but of different fields of a resource entry, and they are tested
// apart: an entry with a numeric id can still lead to a subdirectory.
inline constexpr uint32_t IMAGE_RESOURCE_NAME_IS_STRING = 0x80000000;
inline constexpr uint32_t IMAGE_RESOURCE_DATA_IS_DIRECTORY = 0x80000000;

struct IMAGE_DOS_HEADER {
    uint16_t e_magic;
    // Keeps e_lfanew in place: 2 bytes of e_magic and 58 here make 60, which is 0x3c.
    uint16_t e_unused[29];
    int32_t e_lfanew;
};
// The image is read by casting addresses to these records, so a field that moved would read wrong
// data without any error. These asserts stop the build instead.
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 0x3c);

struct IMAGE_FILE_HEADER {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

struct IMAGE_DATA_DIRECTORY {
    uint32_t VirtualAddress;
    uint32_t Size;
};

// The 32-bit form of the header. The 64-bit form has no BaseOfData and a wider ImageBase, so it
// cannot be read through this record.
struct IMAGE_OPTIONAL_HEADER32 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion, MinorLinkerVersion;
    uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode, BaseOfData;
    uint32_t ImageBase;
    uint32_t SectionAlignment, FileAlignment;
    uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion;
    uint16_t MajorImageVersion, MinorImageVersion;
    uint16_t MajorSubsystemVersion, MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem, DllCharacteristics;
    uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage) == 56);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);

struct IMAGE_NT_HEADERS32 {
    uint32_t Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};
// The signature takes 4 bytes and the file header 20.
static_assert(offsetof(IMAGE_NT_HEADERS32, OptionalHeader) == 24);

struct IMAGE_SECTION_HEADER {
    uint8_t Name[IMAGE_SIZEOF_SHORT_NAME];
    // Two names for the same four bytes; inExecutableSection reads them as VirtualSize.
    union {
        uint32_t PhysicalAddress;
        uint32_t VirtualSize;
    } Misc;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations, PointerToLinenumbers;
    uint16_t NumberOfRelocations, NumberOfLinenumbers;
    uint32_t Characteristics;
};
// The section table is walked by incrementing a pointer, so the size has to match as well as the
// offsets.
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);

struct IMAGE_EXPORT_DIRECTORY {
    uint32_t Characteristics, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t Name;
    uint32_t Base;
    uint32_t NumberOfFunctions, NumberOfNames;
    // Three rvas of tables. The first table has NumberOfFunctions entries; the other two run in
    // parallel with NumberOfNames entries each.
    uint32_t AddressOfFunctions, AddressOfNames, AddressOfNameOrdinals;
};
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);

// One record per imported library, in an array that ends with a record whose Name is 0.
struct IMAGE_IMPORT_DESCRIPTOR {
    uint32_t OriginalFirstThunk;
    uint32_t TimeDateStamp;
    uint32_t ForwarderChain;
    uint32_t Name;
    uint32_t FirstThunk;
};
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);

struct IMAGE_THUNK_DATA32 {
    // One word with three readings: in the lookup table a flagged ordinal or the rva of a name, in
    // a slot of a loaded module the function's address.
    union {
        uint32_t Function;
        uint32_t Ordinal;
        uint32_t AddressOfData;
    } u1;
};

struct IMAGE_IMPORT_BY_NAME {
    uint16_t Hint;
    // The first character of a NUL-terminated name that runs on past the record, so the record's
    // size says nothing about the name's length.
    char Name[1];
};

struct IMAGE_RESOURCE_DIRECTORY {
    uint32_t Characteristics, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint16_t NumberOfNamedEntries, NumberOfIdEntries;
};
// resourceEntries takes dir + 1 as the first entry, which relies on this size.
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);

struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
    uint32_t Name;          // an id, or IMAGE_RESOURCE_NAME_IS_STRING and an offset
    uint32_t OffsetToData;  // IMAGE_RESOURCE_DATA_IS_DIRECTORY and an offset, or a data entry's offset
};

struct IMAGE_RESOURCE_DATA_ENTRY {
    uint32_t OffsetToData;  // an rva
    uint32_t Size;
    uint32_t CodePage;
    uint32_t Reserved;
};
#endif
