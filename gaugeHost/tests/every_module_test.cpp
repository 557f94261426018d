// What every shipped module keeps beyond the interface rules (rules_test.cpp),
// as this project builds them: only the system libraries it needs, the
// fixed fields of its header and elements, exactly the bitmaps it draws,
// the mouse list's unused fields, a version resource, and callbacks that
// keep the conventions for the awkward values listed here.
#include <set>
#include <sstream>

#include "conventions.h"
#include "rules.h"
#include "testhost.h"

namespace {

// Runs one set of tests against each gauge name this function returns, with the name as the test
// parameter. SetUp loads the named module, and the tests then work on that loaded image. Some
// tests follow the module's own pointers from its header through elements, sources, bitmaps and
// mouse areas, and compare fields with fixed values. Others call its entry points and callbacks
// and look at the result, the module's writable data or the calls the fake host recorded. A
// pointer is usually proved to lie in the image by an ASSERT before it is read, so a bad module
// fails its test instead of crashing it.
std::vector<std::string> allGauges() { return shippedGauges(ALL_GAUGES); }

// Compares raw bytes, so one call can cover several adjacent fields: 8 bytes from x_adjust also
// take in y_adjust. A double of -0.0 counts as non-zero here because its sign bit is set. There is
// no null check, so the caller must know that the whole range is readable.
bool isZero(const void* data, size_t bytes) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 would become.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

BOOL CALLBACK collectBitmapId(HMODULE, LPCSTR, LPSTR name, LONG_PTR into) {
    // An integer resource id arrives disguised as a pointer with a zero high part. A real string
    // name has no number to record and is passed over.
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::set<uint32_t>*>(into)->insert(static_cast<uint32_t>(
            reinterpret_cast<uintptr_t>(name)));
    }
    // TRUE asks for the next resource; FALSE would end the enumeration early and leave the set
    // short.
    return TRUE;
}

// The host writes into the records, so they must live in writable data.
bool inWritableData(HMODULE module, const void* address) {
    auto* p = static_cast<const BYTE*>(address);
    for (const DataSection& section : writableSections(module)) {
        // The range is half-open: in a section of 0x200 bytes at 0x5000, address 0x51ff is inside
        // and 0x5200 is not.
        if (p >= section.start && p < section.start + section.size) return true;
    }
    return false;
}

class EveryModule : public GaugeTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override { load(GetParam()); }
};

TEST_P(EveryModule, ImportsOnlyLibrariesThatShipWithWindows) {
    // The names must be lower case, since each import is lowered before the lookup; KERNEL32.dll
    // and kernel32.dll are then the same library.
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll"};
    for (const std::string& dll : importedLibraries(module.handle)) {
        EXPECT_TRUE(system.count(lower(dll))) << module.name << " imports " << dll;
    }
}

TEST_P(EveryModule, InitDeinitAndEntryPointSucceedAndChangeNothing) {
    // A byte copy taken before the first call. It is compared after init, deinit and all four
    // entry point reasons have run, so a change made by one of them and not undone shows up.
    std::string before = writableData(module.handle);
    EXPECT_TRUE(callModule(driven, "module_init", codeAddress(module.linkage->module_init), {}, false).ok());
    EXPECT_TRUE(callModule(driven, "module_deinit", codeAddress(module.linkage->module_deinit), {}, false).ok());
    const void* entry = entryPointOf(module.handle);
    ASSERT_NE(entry, nullptr) << module.name;
    // The entry point is the module's own and does nothing, so the process
    // reasons can be sent too while the module stays loaded.
    for (uint32_t reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        // The three words are the arguments of a DLL entry point: module handle, reason and the
        // reserved value. The result must be exactly 1, the Windows TRUE, for each reason.
        CallResult call = callModule(driven, "entry point", entry, {word(module.handle), reason, 0}, false);
        const CallOutcome& out = call.outcome;
        EXPECT_TRUE(call.ok()) << module.name << " entry point, reason " << reason;
        EXPECT_EQ(out.eax, 1u) << module.name << " entry point, reason " << reason;
    }
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps the sections' binary content out of the
    // failure message.
    EXPECT_TRUE(before == writableData(module.handle)) << module.name << " changed its data";
    EXPECT_TRUE(fakeHost().calls.empty()) << module.name;
}

std::string versionString(const std::vector<char>& info, const char* name) {
    char* text = nullptr;
    UINT length = 0;
    // The block name joins two hexadecimal numbers: language 0409, US English, and code page 04E4,
    // which is 1252. Strings stored under another pair are not found.
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    // On success the text pointer refers into info, and returning it as std::string makes a copy.
    // A missing string becomes "(none)", which fails the callers' comparisons with a readable
    // message.
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) return "(none)";
    return text;
}

// Version 1.0, file and product, in every module whatever the release's own
// version: the host and a panel's documents know the modules by it.
TEST_P(EveryModule, VersionResourceSaysVersionOneOfAGauge) {
    std::string file = toWindowsPath(modulePath(GetParam()));
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << module.name << " has no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, info.data())) << module.name;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The fixed block is not copied out: the pointer leads into info, which must stay alive and
    // unchanged while the fields are read.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) << module.name;
    // Each half of the version packs two 16-bit numbers, the major one on top, so 1.0 is
    // 0x00010000 and the remaining .0.0 is 0.
    constexpr DWORD kVersionOneMS = 1u << 16;  // 1.0
    constexpr DWORD kVersionOneLS = 0;         // .0.0
    EXPECT_EQ(fixed->dwFileVersionMS, kVersionOneMS) << module.name << " file version";
    EXPECT_EQ(fixed->dwFileVersionLS, kVersionOneLS) << module.name << " file version";
    EXPECT_EQ(fixed->dwProductVersionMS, kVersionOneMS) << module.name << " product version";
    EXPECT_EQ(fixed->dwProductVersionLS, kVersionOneLS) << module.name << " product version";
    EXPECT_EQ(versionString(info, "FileVersion"), "1.0") << module.name;
    EXPECT_EQ(versionString(info, "ProductVersion"), "1.0") << module.name;
    std::string description = versionString(info, "FileDescription");
    EXPECT_NE(description.find("gauge"), std::string::npos) << module.name << ": " << description;
}

TEST_P(EveryModule, HeaderHoldsItsFixedFields) {
    const GaugeHeader& h = *module.gauge;
    EXPECT_EQ(h.version, 800u) << module.name << " GaugeHeader version";
    // This has to stop the test when it fails, because the next line reads the string through the
    // same pointer.
    ASSERT_TRUE(imageContains(module.handle, h.name)) << module.name;
    EXPECT_STREQ(h.name, module.name.c_str()) << "GaugeHeader name";
    EXPECT_EQ(h.size_x_mm, 100u) << module.name << " size_x_mm";
    EXPECT_EQ(h.size_y_mm, 0u) << module.name << " size_y_mm";
    EXPECT_TRUE(isZero(&h.x_adjust, 8)) << module.name << " x_adjust, y_adjust";
    EXPECT_TRUE(isZero(h.reserved1, sizeof h.reserved1)) << module.name << " GaugeHeader +12";
    EXPECT_TRUE(isZero(h.reserved2, sizeof h.reserved2)) << module.name << " GaugeHeader +60";
    EXPECT_TRUE(isZero(h.reserved3, sizeof h.reserved3)) << module.name << " GaugeHeader +88";
    EXPECT_TRUE(imageContains(module.handle, h.elements_list)) << module.name << " elements_list";
    EXPECT_TRUE(inWritableData(module.handle, module.gauge)) << module.name << " GaugeHeader is not in writable data";
    EXPECT_TRUE(inWritableData(module.handle, module.importTable)) << module.name << " ImportTable is not in writable data";
    EXPECT_TRUE(inWritableData(module.handle, h.mouse_areas)) << module.name << " mouse_areas";
    EXPECT_TRUE(inExecutableSection(module.handle, codeAddress(h.service_callback)))
        << module.name << " service_callback";
}

TEST_P(EveryModule, ChainEndsAndEveryElementKeepsItsFixedFields) {
    // The limit of 64 bounds the walk so that a chain that loops back still comes to an end.
    // Reaching the limit is taken as a chain without an end, so a gauge must have at most 63
    // elements.
    auto all = elementChain(module.gauge, 64);
    ASSERT_FALSE(all.empty()) << module.name;
    ASSERT_LT(all.size(), 64u) << module.name << " chain does not end";
    EXPECT_EQ(all[0]->kind, kStaticImage) << module.name << " root";
    // Collects the failure list addresses seen so far. An insert that finds the address already
    // present returns false in second, which reveals two elements pointing at one list.
    std::set<FailureEntry*> failureLists;
    for (ElementHeader* e : all) {
        std::string at = where(e);
        EXPECT_TRUE(inWritableData(module.handle, e)) << at << " is not in writable data";
        EXPECT_LE(e->kind, static_cast<uint32_t>(kSprite)) << at;
        EXPECT_EQ(e->gauge, module.gauge) << at << " gauge";
        EXPECT_TRUE(isZero(&e->previous_position, 8)) << at << " previous_position";
        EXPECT_EQ(e->previous, nullptr) << at << " previous";
        EXPECT_EQ(e->special_flags, 0u) << at << " special_flags";
        EXPECT_TRUE(e->image_flags == kImageFlagsDefault || e->image_flags == kImageFlagsWithBit14)
            << at << " image_flags 0x" << std::hex << e->image_flags;
        ASSERT_TRUE(imageContains(module.handle, e->failures)) << at << " failures";
        EXPECT_TRUE(isZero(e->failures, sizeof(FailureEntry))) << at << " failures";
        EXPECT_TRUE(failureLists.insert(e->failures).second) << at << " shares its failure list";
        // A null list means no child. Otherwise slot 1 must be null, which allows one child at
        // most and makes the elements a single line instead of a tree.
        if (e->next_list != nullptr) {
            EXPECT_EQ(e->next_list[1], nullptr) << at << " child list holds more than one";
        }
        for (const ElementSource& s : sourcesOf(e)) {
            EXPECT_TRUE(isZero(&s.record->host_ptr, 24)) << at << " " << s.field << " fields after token";
        }
        if (e->kind == kString) {
            // The cast to the larger record is valid only because kind was tested first; the
            // needle branch below relies on the same order.
            auto* s = reinterpret_cast<StringElement*>(e);
            EXPECT_EQ(e->resource_id, kNoBitmap) << at;
            EXPECT_EQ(s->text_buffer, nullptr) << at << " text_buffer";
            EXPECT_EQ(s->text_flags, 0x4240u) << at;
            EXPECT_EQ(s->font_charset, 1u) << at;
        }
        if (e->kind == kNeedle) {
            auto* n = reinterpret_cast<NeedleElement*>(e);
            EXPECT_GE(n->scale_count, kFewestScalePoints) << at << " scale_count";
            EXPECT_LE(n->scale_count, kMostScalePoints) << at << " scale_count";
            // The loop below reads scale_count entries through this pointer, so a table outside
            // the image must end the test here.
            ASSERT_TRUE(imageContains(module.handle, n->scale_table)) << at << " scale_table";
            for (uint32_t i = 0; i < n->scale_count; ++i) {
                EXPECT_EQ(n->scale_table[i].degrees, 0.0) << at << " scale point " << i << " degrees";
            }
        }
        for (const ElementCallback& c : valueCallbacksOf(e)) {
            EXPECT_TRUE(inExecutableSection(module.handle, codeAddress(c.callback))) << at << " " << c.field;
        }
    }
}

TEST_P(EveryModule, CarriesExactlyTheBitmapsItsElementsDrawInTheStandardFormat) {
    std::set<uint32_t> carried;
    // Resource type 2 is RT_BITMAP. The set's address travels through the LONG_PTR argument and is
    // cast back in the callback.
    EnumResourceNamesA(module.handle, MAKEINTRESOURCEA(2), collectBitmapId,
                       reinterpret_cast<LONG_PTR>(&carried));
    std::set<uint32_t> used;
    for (ElementHeader* e : elementChain(module.gauge)) {
        for (const NeededBitmap& need : bitmapsNeeded(e)) {
            Bitmap8 b = readBitmap(module.handle, need.id);
            // An optional bitmap may be absent and is then not counted as used. If it is present,
            // it is counted and must meet the same format rules as a required one.
            if (!need.required && !b.found) continue;
            used.insert(need.id);
            std::string at = where(e) + " " + need.role + " " + std::to_string(need.id);
            ASSERT_TRUE(b.found) << at << " is missing";
            EXPECT_TRUE(b.englishUs) << at << " is not under language 1033";
            EXPECT_TRUE(b.isStandard8Bit()) << at << ": header " << b.headerSize << ", "
                                            << b.bitCount << " bpp, compression " << b.compression
                                            << ", " << b.paletteEntries << " colours, height " << b.height;
            // Visits the four corner pixels: for a bitmap 3 wide with 2 rows these are (0, 0), (2,
            // 0), (0, 1) and (2, 1).
            for (auto [x, y] : {std::pair{0, 0}, {b.width - 1, 0}, {0, b.rows() - 1},
                                {b.width - 1, b.rows() - 1}}) {
                Rgb c = b.colour(x, y);
                // Two palette colours pass as background, pure black and (1, 1, 1); any other
                // colour in a corner fails.
                bool key = c == Rgb{0, 0, 0} || c == Rgb{1, 1, 1};
                EXPECT_TRUE(key) << at << " corner (" << x << ", " << y << ") is not background";
            }
        }
    }
    // Equality checks both directions: carrying {1, 2} while drawing {1} fails for the surplus,
    // and drawing an id that is not carried fails too.
    EXPECT_EQ(carried, used) << module.name << " carries bitmaps that no element draws, or lacks some";
}

TEST_P(EveryModule, MouseListHasTheShapeTheHostReads) {
    auto areas = mouseAreas(module.gauge);
    // The shortest valid list is parent begin, parent end and end marker. Fewer records would make
    // the size minus 2 index below wrap or land on the wrong record.
    ASSERT_GE(areas.size(), 3u) << module.name;
    ASSERT_EQ(areas.back()->kind, kMouseEnd) << module.name << " mouse list does not end";
    EXPECT_EQ(areas[0]->kind, kMouseParentBegin) << module.name << " mouse area 0";
    EXPECT_EQ(areas[areas.size() - 2]->kind, kMouseParentEnd) << module.name;
    for (size_t i = 0; i < areas.size(); ++i) {
        const MouseArea& a = *areas[i];
        std::string at = module.name + " mouse area " + std::to_string(i);
        EXPECT_EQ(a.help_id, 0) << at;
        EXPECT_EQ(a.event_id, 0u) << at;
        // Child areas are the ones with a click callback and a choice of cursor. The continue
        // keeps them away from the checks below, which demand an empty box and cursor -1 of the
        // other kinds.
        if (a.kind == kMouseChild) {
            EXPECT_GT(i, 0u) << at;
            EXPECT_TRUE(a.cursor == 1 || a.cursor == 2 || a.cursor == 5) << at << " cursor";
            EXPECT_TRUE(inExecutableSection(module.handle, codeAddress(a.callback.click))) << at;
            EXPECT_EQ(a.arg, nullptr) << at;
            continue;
        }
        EXPECT_TRUE(isZero(&a.box, sizeof a.box)) << at << " box";
        EXPECT_EQ(a.cursor, -1) << at << " cursor";
        EXPECT_EQ(a.mouse_flags, 0u) << at << " mouse_flags";
        if (a.kind == kMouseTooltip) {
            EXPECT_EQ(i, 1u) << at << " tooltip must follow the parent";
            EXPECT_TRUE(imageContains(module.handle, a.callback.tooltip)) << at;
            // The pointer must lead to data in the image, so a function placed in this field is
            // caught.
            EXPECT_FALSE(inExecutableSection(module.handle, a.callback.tooltip)) << at << " tooltip is code";
            ASSERT_TRUE(imageContains(module.handle, a.arg)) << at;
            EXPECT_TRUE(isZero(a.arg, kTooltipArgBytes)) << at << " tooltip argument block";
        } else {
            EXPECT_EQ(a.callback.tooltip, nullptr) << at;
            EXPECT_EQ(a.arg, nullptr) << at;
        }
    }
}

// Every value callback, fed awkward values in every source record, keeps the
// calling convention, marks its own element only and never writes past the
// text buffer.
TEST_P(EveryModule, ValueCallbacksKeepTheConventionsForAnyInput) {
    // Covers zero, both signs, a value just short of a full turn, magnitudes far beyond any
    // integer type, the smallest positive double, a NaN, which compares false even with itself,
    // and infinity.
    const double inputs[] = {0.0, 1.5, -1.5, 359.99, 1e300, -1e300, 4.9e-324, quietNaN(), infinity()};
    for (double input : inputs) {
        for (ElementHeader* e : elementChain(module.gauge)) {
            // All sources of the element get the same input before any of its callbacks run, so a
            // callback that combines several sources sees the awkward value in each.
            for (const ElementSource& s : sourcesOf(e)) s.record->value = input;
            // A gauge may declare an element kind whose callbacks leave their flags alone.
            bool marks = true;
            // Flags are expected to be marked unless the manifest entry has an exception for this
            // element kind; if several match, the last one decides.
            for (const ManifestException& x : shippedEntry(module.name).callbackExceptions) {
                if (x.elementKind == elementKindName(e->kind)) marks = x.marksFlags;
            }
            for (const ElementCallback& c : valueCallbacksOf(e)) {
                if (e->kind == kString) {
                    callText(reinterpret_cast<StringElement*>(e), marks);
                    // These two checks look at the buffer as the call just above left it, so they
                    // must run before the next text callback.
                    EXPECT_TRUE(textTerminated()) << where(e, c.field) << " for " << input;
                    EXPECT_TRUE(guardIntact()) << where(e, c.field) << " wrote past the buffer for " << input;
                } else {
                    callValue(e, c.field, marks);
                }
            }
        }
    }
}

// The host table holds plain function pointers, which cannot carry captured state, so the two
// replacements count in this shared variable.
int secondTableCalls = 0;
uint32_t GAUGE_STDCALL secondTableRefresh(VarRecord*) { return ++secondTableCalls; }
uint32_t GAUGE_STDCALL secondTableSend(uint32_t, uint32_t) { return ++secondTableCalls; }

TEST_P(EveryModule, HostCallsGoThroughTheTableStoredLast) {
    // Counts the calls one update makes through the first table. The record is then cleared, so
    // anything found in it at the end came from the second update.
    service(kServiceUpdate);
    size_t perUpdate = fakeHost().calls.size();
    fakeHost().calls.clear();

    // A copy, so slots other than the two replaced keep the first table's functions. It is a local
    // and must outlive the update that uses it.
    HostTable second = fakeHost().table;
    second.slots[kHostSlotRefreshVar] = reinterpret_cast<void*>(&secondTableRefresh);
    second.slots[kHostSlotSendEvent] = reinterpret_cast<void*>(&secondTableSend);
    // The counter is shared by all the gauges' runs of this test, so it has to start from zero
    // each time.
    secondTableCalls = 0;
    installHostTable(module, &second);
    service(kServiceUpdate);
    // Two updates in a row must make the same number of calls: if the first made 3, the
    // replacements must count 3.
    EXPECT_EQ(static_cast<size_t>(secondTableCalls), perUpdate) << module.name;
    EXPECT_TRUE(fakeHost().calls.empty()) << module.name << " still called the first table";
}

// The gauge name becomes the test's suffix. GoogleTest accepts only letters, digits and
// underscores there and requires unique names, so gauge names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Shipped, EveryModule, ::testing::ValuesIn(allGauges()),
                         [](const auto& info) { return info.param; });

}  // namespace
