// What a host reads before it calls anything: exports, imports, the fixed
// words of the records, pointers, the chain, bitmaps, scale tables and the
// mouse list. Every pointer is checked before it is followed, and the walk
// runs guarded, so a broken module fails checks instead of crashing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "bitmap.h"
#include "call.h"
#include "fakehost.h"
#include "pe.h"
#include "peformat.h"
#include "checks.h"
#include "soundstandin.h"

namespace {

constexpr uint16_t kLanguageEnglishUs = 1033;

// The loaded module as a range of addresses, against which pointers are tested before they are
// followed.
struct Image {
    ModuleImage handle;
    uint32_t size;
    // The subtraction is unsigned, so an address below the base wraps to a huge offset and fails.
    // Comparing bytes with the room left avoids a sum that could overflow: in an image of 0x5000
    // bytes, offset 0x4ffc has room for 4 bytes but not for 8.
    bool contains(const void* p, uint64_t bytes = 1) const {
        auto offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(handle);
        return p != nullptr && offset < size && bytes <= size - offset;
    }
    // The range test comes first, so the section lookup only sees addresses inside the image.
    bool code(const void* p) const { return contains(p) && inExecutableSection(handle, p); }
    // A NUL-terminated string that lies wholly inside the image.
    bool holdsString(const char* s) const {
        if (!contains(s)) return false;
        // Each byte is tested before it is read, so a string without a NUL ends the loop at the
        // image's edge and gives false.
        for (const char* p = s; contains(p); ++p) {
            if (*p == '\0') return true;
        }
        return false;
    }
};

// The handle is the address the module is mapped at, so its headers can be read in place.
// SizeOfImage is the size in memory, which is what pointers have to be measured against, not the
// size of the file.
Image imageOf(ModuleImage handle) {
    auto base = reinterpret_cast<const uint8_t*>(handle);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    return {handle, nt->OptionalHeader.SizeOfImage};
}

// ----------------------------------------------------------------- exports

void checkExports(const GaugeModule& m, Faults& f) {
    ExportDirectory exports = exportsOf(m.handle);
    if (!exports.present) {
        f.add("no export directory");
        return;
    }
    if (exports.libraryName != m.name + ".gau") {
        f.add("export directory names the library \"" + exports.libraryName + "\", not \"" + m.name + ".gau\"");
    }
    // Addresses and names are counted apart because a library can export an ordinal without a
    // name, which the loop over names would not show.
    if (exports.addressCount != 2) f.add("exports " + std::to_string(exports.addressCount) + " addresses, not 2");
    if (exports.names.size() != 2) f.add("exports " + std::to_string(exports.names.size()) + " names, not 2");
    for (const ExportedName& e : exports.names) {
        // The ordinal the name must have, or 0 for a name that does not belong here; 0 cannot be
        // mistaken for either of the two valid ordinals.
        uint32_t expected = e.name == "Linkage" ? 1 : e.name == "ImportTable" ? 2 : 0;
        if (expected == 0) {
            f.add("exports \"" + e.name + "\", which a module must not");
            continue;
        }
        if (e.ordinal != expected) {
            f.add(e.name + " is ordinal " + std::to_string(e.ordinal) + ", not " + std::to_string(expected));
        }
        if (e.pointsIntoCode) f.add(e.name + " points into code, not at a data record");
    }
    // Resolves the ordinals themselves and compares the addresses with the records that were
    // loaded, whatever the name table says.
    if (exportByOrdinal(m.handle, 1) != m.linkage) {
        f.add("ordinal 1 is not Linkage");
    }
    if (exportByOrdinal(m.handle, 2) != m.importTable) {
        f.add("ordinal 2 is not ImportTable");
    }
}

void checkImports(const GaugeModule& m, Faults& f) {
    for (const std::string& dll : importedLibraries(m.handle)) {
        if (!isSystemLibrary(dll)) f.add("imports " + dll + ", which Windows does not carry");
    }
}

// ------------------------------------------------------------ fixed words

void checkFixedWords(const GaugeModule& m, const Image& image, bool hostTableNullInImage, Faults& f) {
    const Linkage& l = *m.linkage;
    if (l.module_id != kModuleId) f.add("Linkage +0 is " + hexText(l.module_id) + ", not 0x13");
    if (l.reserved1 != 0 || l.reserved2 != 0) f.add("Linkage +12/+16 are not zero");
    if (l.link_version != kLinkVersion) f.add("Linkage +20 is " + hexText(l.link_version) + ", not 0x800");
    if (l.gauges[1] != nullptr) f.add("Linkage +28 is not the null end of the gauge list");
    const ImportTable& t = *m.importTable;
    if (t.entry_id != kImportEntryHostTable) f.add("ImportTable +0 is " + hexText(t.entry_id) + ", not 0xf");
    // The caller samples this right after loading, because the field no longer shows the image's
    // own value once a host table is installed.
    if (!hostTableNullInImage) f.add("ImportTable +4 is not null in the module image");
    if (t.end_id != 0 || t.end_pointer != nullptr) f.add("ImportTable +8/+12 are not the all-zero end");
    if (!image.contains(l.gauges[0], sizeof(GaugeHeader))) return;  // reported with the pointers
    const GaugeHeader& h = *l.gauges[0];
    // This version is decimal 800, while the link version above is hexadecimal 0x800, which is
    // 2048.
    if (h.version != kGaugeVersion) f.add("GaugeHeader version is " + std::to_string(h.version) + ", not 800");
    const char* name = h.name;
    // The string test has to come first, since the comparison reads up to the NUL. The comparison
    // is case-sensitive.
    if (image.holdsString(name) && m.name != name) {
        f.add(std::string("GaugeHeader name is \"") + name + "\", not the file name \"" + m.name + "\"");
    }
}

// --------------------------------------------------------------- pointers

void checkCode(const Image& image, const void* p, const std::string& what, Faults& f) {
    // Null gets a message of its own; any other address must lie in an executable section of this
    // image, so a pointer into another library fails too.
    if (p == nullptr) {
        f.add(what + " is null");
    } else if (!image.code(p)) {
        f.add(what + " (" + hexText(word(p)) + ") is not code inside the image");
    }
}

// Null fails here as well, so a caller tests a pointer that may be null beforehand. The whole
// range must fit in the image, but only its first byte is tested for lying in code.
void checkData(const Image& image, const void* p, uint64_t bytes, const std::string& what, Faults& f) {
    if (!image.contains(p, bytes)) {
        f.add(what + " (" + hexText(word(p)) + ") does not lie inside the image");
    } else if (image.code(p)) {
        f.add(what + " points into code");
    }
}

// The caller must already know that the whole record for this kind lies inside the image, because
// the element is cast to its kind's type here. A null next_list is accepted as the end of the
// chain, while failures must always point at an entry.
void checkElementPointers(const Image& image, const std::string& at, ElementHeader* e, Faults& f) {
    if (e->next_list != nullptr) checkData(image, e->next_list, 4, at + " next_list", f);
    checkData(image, e->failures, sizeof(FailureEntry), at + " failures", f);
    if (e->kind == kNeedle) {
        auto* n = reinterpret_cast<NeedleElement*>(e);
        // The product is taken in 64 bits: in 32 bits a huge scale_count could wrap to a small
        // size and pass.
        checkData(image, n->scale_table, uint64_t{n->scale_count} * sizeof(ScalePoint),
                  at + " scale_table of " + std::to_string(n->scale_count) + " points", f);
    }
    for (const ElementCallback& c : valueCallbacksOf(e)) {
        checkCode(image, codeAddress(c.callback), at + " " + c.field, f);
    }
}

// The kind decides which member of callback is read: a child area needs code, a tooltip needs text
// outside code. For other kinds no pointer is looked at.
void checkMousePointers(const Image& image, const std::vector<MouseArea*>& areas, Faults& f) {
    for (size_t i = 0; i < areas.size(); ++i) {
        const MouseArea& a = *areas[i];
        std::string at = "mouse area " + std::to_string(i);
        if (a.kind == kMouseChild) {
            checkCode(image, codeAddress(a.callback.click), at + " callback", f);
        } else if (a.kind == kMouseTooltip) {
            if (!image.holdsString(a.callback.tooltip)) {
                f.add(at + " tooltip text is not a NUL-terminated string inside the image");
            } else if (image.code(a.callback.tooltip)) {
                f.add(at + " tooltip text lies in code");
            }
            // A tooltip without an argument is allowed, so only a non-null one is checked.
            if (a.arg != nullptr) checkData(image, a.arg, kTooltipArgBytes, at + " tooltip argument", f);
        }
    }
}

// Walks from Linkage as the host does, following a pointer only once it is
// known to lie inside the image; fills `chain` and `areas` as far as it got.
void checkPointers(const GaugeModule& m, const Image& image, std::vector<ElementHeader*>* chain,
                   std::vector<MouseArea*>* areas, Faults& f) {
    const Linkage& l = *m.linkage;
    checkCode(image, codeAddress(l.module_init), "Linkage module_init", f);
    checkCode(image, codeAddress(l.module_deinit), "Linkage module_deinit", f);
    checkData(image, l.gauges[0], sizeof(GaugeHeader), "Linkage gauge header", f);
    // checkData has just reported the bad header; everything further hangs off it, so the walk
    // stops here.
    if (!image.contains(l.gauges[0], sizeof(GaugeHeader))) return;
    GaugeHeader* h = l.gauges[0];
    if (!image.holdsString(h->name)) f.add("GaugeHeader name is not a NUL-terminated string inside the image");
    checkCode(image, codeAddress(h->service_callback), "GaugeHeader service_callback", f);
    checkData(image, h->elements_list, 4, "GaugeHeader elements_list", f);
    // Tested again because checkData only records a fault and does not stop the walk. The 4 bytes
    // are one 32-bit pointer, the link to the root element.
    if (image.contains(h->elements_list, 4)) {
        ElementHeader* e = *h->elements_list;
        // The limit also ends a chain that loops. An element linked to itself is stored 64 times
        // here, and checkChain then reports element 1 as a repeat.
        while (e != nullptr && chain->size() < kLongestChain) {
            std::string at = "element " + std::to_string(chain->size());
            // The order matters: the kind, which sets the full record size, may be read only once
            // the common header is known to lie inside.
            if (!image.contains(e, sizeof(ElementHeader)) ||
                !image.contains(e, elementRecordBytes(e->kind))) {
                f.add(at + " (" + hexText(word(e)) + ") does not lie inside the image");
                break;
            }
            chain->push_back(e);
            checkElementPointers(image, at + " (" + elementKindName(e->kind) + ")", e, f);
            // A next_list outside the image has already been reported by checkElementPointers, so
            // the walk just ends.
            if (e->next_list == nullptr || !image.contains(e->next_list, 4)) break;
            // Only the first child is followed; checkChain reports a second one.
            e = e->next_list[0];
        }
    }
    checkData(image, h->mouse_areas, sizeof(MouseArea), "GaugeHeader mouse_areas", f);
    // The end entry is stored too. A list whose last stored entry is of another kind therefore ran
    // into the limit or the image's edge, which is how checkMouseList notices it.
    for (MouseArea* a = h->mouse_areas; image.contains(a, sizeof(MouseArea)) && areas->size() < kLongestMouseList; ++a) {
        areas->push_back(a);
        if (a->kind == kMouseEnd) break;
    }
    checkMousePointers(image, *areas, f);
}

// ------------------------------------------------------------------ chain

void checkChain(const GaugeModule& m, const std::vector<ElementHeader*>& chain, Faults& f) {
    // Also the case when the walk could not reach the first element, as with a bad gauge header.
    if (chain.empty()) {
        f.add("has no root element");
        return;
    }
    if (chain[0]->kind != kStaticImage) f.add("the root is a " + std::string(elementKindName(chain[0]->kind)) + ", not a static image");
    std::set<ElementHeader*> seen;
    for (size_t i = 0; i < chain.size(); ++i) {
        ElementHeader* e = chain[i];
        std::string at = "element " + std::to_string(i);
        // Stops at the first repeat, since every element after it would only raise the same faults
        // again.
        if (!seen.insert(e).second) {
            f.add(at + " is an earlier element again: the chain loops");
            return;
        }
        if (e->kind > kSprite) f.add(at + " has unknown kind " + std::to_string(e->kind));
        if (e->gauge != m.gauge) f.add(at + " gauge field does not point at the GaugeHeader");
        // Slot 0 is the link the walk followed, so slot 1 must be the null that ends the list. The
        // last stored element is left out.
        if (e->next_list != nullptr && i + 1 < chain.size() && e->next_list[1] != nullptr) {
            f.add(at + " child list holds more than one element");
        }
        // This describes the image as loaded, so the check has to run before checkStatic makes the
        // module do its first update.
        if (e->kind == kString && reinterpret_cast<StringElement*>(e)->text_buffer != nullptr) {
            f.add(at + " text_buffer is not null in the module image");
        }
        if (e->kind == kString && e->resource_id != kNoBitmap) f.add(at + " (string) names a bitmap");
    }
    ElementHeader* last = chain.back();
    // A chain of exactly 64 elements passes if the last has no further link; only one that goes on
    // is a fault.
    if (chain.size() == kLongestChain && last->next_list != nullptr && last->next_list[0] != nullptr) {
        f.add("the chain does not end within " + std::to_string(kLongestChain) + " elements");
    }
}

// ---------------------------------------------------------------- bitmaps

void checkBitmaps(const GaugeModule& m, const std::vector<ElementHeader*>& chain, Faults& f) {
    for (size_t i = 0; i < chain.size(); ++i) {
        for (const NeededBitmap& need : bitmapsNeeded(chain[i])) {
            Bitmap8 b = readBitmap(m.handle, need.id);
            std::string at = "element " + std::to_string(i) + " (" + elementKindName(chain[i]->kind) + ") " +
                             need.role + " " + std::to_string(need.id);
            if (!b.found) {
                // Icon images beyond the first are needed only when a value selects them.
                if (need.required) f.add(at + " is missing");
                continue;
            }
            // One unusable bitmap gives one fault, without further ones about its language and
            // format.
            if (!b.problem.empty()) {
                f.add(at + " is unusable: " + b.problem);
                continue;
            }
            // Language and format are judged separately, so one bitmap can fail both.
            if (!b.englishUs) f.add(at + " is not under language " + std::to_string(kLanguageEnglishUs));
            if (!b.isStandard8Bit()) {
                f.add(at + " is not an uncompressed bottom-up 8-bit bitmap with 256 colours (header " +
                      std::to_string(b.headerSize) + ", " + std::to_string(b.bitCount) + " bpp, compression " +
                      std::to_string(b.compression) + ", " + std::to_string(b.paletteEntries) + " colours, height " +
                      std::to_string(b.height) + ")");
            }
        }
    }
}

// ----------------------------------------------------------- scale tables

struct Extent {
    // Points into the loaded module and does not own the bytes, so an extent must not outlive the
    // image.
    const uint8_t* start;
    size_t size;
    std::string what;
};

// The ranges exclude their ends, so neighbours do not overlap: 16 bytes at 0 and 16 bytes at 16
// fail the second comparison, 16 < 16.
bool overlaps(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
    return a < b + bSize && b < a + aSize;
}

// Collects the extents of all known records first and then holds each needle's table against them,
// because a count that is too large shows as a table running into its neighbour. levelRecords may
// be empty, in which case those records are not compared.
void checkScaleTables(const GaugeModule& m, const std::vector<ElementHeader*>& chain,
                      const std::vector<VarRecord*>& levelRecords, const std::vector<MouseArea*>& areas, Faults& f) {
    // The records a table must not run into.
    std::vector<Extent> records = {{reinterpret_cast<const uint8_t*>(m.gauge), sizeof(GaugeHeader), "the GaugeHeader"}};
    for (size_t i = 0; i < chain.size(); ++i) {
        records.push_back({reinterpret_cast<const uint8_t*>(chain[i]), elementRecordBytes(chain[i]->kind),
                           "element " + std::to_string(i)});
    }
    for (VarRecord* r : levelRecords) {
        records.push_back({reinterpret_cast<const uint8_t*>(r), sizeof(VarRecord), "a gauge-level record"});
    }
    if (!areas.empty()) {
        // The walk stepped through the list one entry at a time, so the entries are contiguous and
        // make up a single extent.
        records.push_back({reinterpret_cast<const uint8_t*>(areas[0]), areas.size() * sizeof(MouseArea), "the mouse list"});
    }
    // The root element's bitmap is the face that needle points must lie on. If it is not found,
    // the position test is skipped and only the values are tested.
    Bitmap8 face = chain.empty() ? Bitmap8{} : readBitmap(m.handle, chain[0]->resource_id);
    std::vector<Extent> tables;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i]->kind != kNeedle) continue;
        auto* n = reinterpret_cast<NeedleElement*>(chain[i]);
        std::string at = "element " + std::to_string(i) + " (needle) scale table";
        // Counts of 2 and 15 pass, 1 and 16 do not. A table with a bad count is skipped
        // altogether, so that the count is not used to read points.
        if (n->scale_count < kFewestScalePoints || n->scale_count > kMostScalePoints) {
            f.add(at + " has " + std::to_string(n->scale_count) + " point(s); a needle needs " +
                  std::to_string(kFewestScalePoints) + " to " + std::to_string(kMostScalePoints));
            continue;
        }
        const ScalePoint* table = n->scale_table;
        auto* start = reinterpret_cast<const uint8_t*>(table);
        size_t bytes = size_t{n->scale_count} * sizeof(ScalePoint);  // the count is bounded above
        for (const Extent& r : records) {
            if (overlaps(start, bytes, r.start, r.size)) {
                f.add(at + " of " + std::to_string(n->scale_count) + " points runs into " + r.what);
            }
        }
        // Only earlier tables are in the list, so a pair is reported once. Two needles may share a
        // table: the same start is accepted even with different counts, while a start in the
        // middle of another table is a fault.
        for (const Extent& t : tables) {
            if (overlaps(start, bytes, t.start, t.size) && start != t.start) f.add(at + " overlaps " + t.what);
        }
        tables.push_back({start, bytes, at});
        for (uint32_t k = 0; k < n->scale_count; ++k) {
            const ScalePoint& p = n->scale_table[k];
            std::string point = at + " point " + std::to_string(k);
            // Rejects NaN as well as both infinities, in the value and in the angle.
            if (!std::isfinite(p.value) || !std::isfinite(p.degrees)) f.add(point + " value is not finite");
            if (face.found && !face.contains(p.x, p.y)) {
                f.add(point + " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") lies outside the " +
                      std::to_string(face.width) + " x " + std::to_string(face.rows()) + " face");
            }
        }
    }
}

// -------------------------------------------------------------- mouse list

void checkMouseList(const std::vector<MouseArea*>& areas, Faults& f) {
    if (areas.empty()) {
        f.add("no mouse list");
        return;
    }
    // The tests below count positions back from the end entry, so without one they would mean
    // nothing.
    if (areas.back()->kind != kMouseEnd) {
        f.add("the mouse list does not end within " + std::to_string(kLongestMouseList) + " entries");
        return;
    }
    if (areas[0]->kind != kMouseParentBegin) f.add("entry 0 is kind " + std::to_string(areas[0]->kind) + ", not 1 (begin parent)");
    // The shortest valid list has three entries: begin parent, end parent, end. Testing the size
    // first keeps the index from wrapping below zero for a list of one.
    if (areas.size() < 3 || areas[areas.size() - 2]->kind != kMouseParentEnd) {
        f.add("the entry before the end is not kind 3 (end parent)");
    }
    // Leaves out the opening entry and the end entry, which have been checked above.
    for (size_t i = 1; i + 1 < areas.size(); ++i) {
        const MouseArea& a = *areas[i];
        std::string at = "mouse area " + std::to_string(i);
        if (a.kind > kMouseTooltip) f.add(at + " has unknown kind " + std::to_string(a.kind));
        if (a.kind == kMouseTooltip && i != 1) f.add(at + " is a tooltip not right after the parent");
        // The parent may close only in the last place before the end: in a list of 5 entries that
        // is index 3, where 3 + 2 equals 5.
        if (a.kind == kMouseParentBegin || (a.kind == kMouseParentEnd && i + 2 != areas.size())) {
            f.add(at + " opens or closes a parent inside the list");
        }
        if (a.kind == kMouseChild && (a.box.width <= 0 || a.box.height <= 0)) {
            f.add(at + " box " + std::to_string(a.box.width) + " x " + std::to_string(a.box.height) + " is empty");
        }
    }
}

}  // namespace

// Runs the record checks on one load of the module and sets m.loads for the rules that follow. If
// loading fails, only module.loads is reported and m.loads is left as it was, false by default.
void checkStatic(ModuleUnderTest& m, const RuleSink& sink) {
    GaugeModule module;
    std::string error;
    Faults loading;
    if (!loadGaugeModule(m.path, &module, &error)) {
        loading.add(error);
        report(sink, "module.loads", loading);
        return;
    }
    Image image = imageOf(module.handle);
    // Must be read before installHostTable below, which supplies a table to the module.
    bool hostTableNull = module.importTable->host_table == nullptr;

    Faults exports, imports, words, pointers, chainFaults, bitmaps, scales, mouse;
    std::vector<ElementHeader*> chain;
    std::vector<MouseArea*> areas;
    // Each check has its own guard and its own faults, so one that is cut short does not keep the
    // others from running.
    runChecked(exports, [&] { checkExports(module, exports); });
    runChecked(imports, [&] { checkImports(module, imports); });
    // Comes before the chain, bitmap, scale and mouse checks because it fills the chain and areas
    // they read. If it stops early, they work on what it had reached.
    runChecked(pointers, [&] { checkPointers(module, image, &chain, &areas, pointers); });
    runChecked(words, [&] { checkFixedWords(module, image, hostTableNull, words); });
    runChecked(chainFaults, [&] { checkChain(module, chain, chainFaults); });
    runChecked(bitmaps, [&] { checkBitmaps(module, chain, bitmaps); });

    // The gauge-level records, for the scale tables' neighbours: one update
    // against the recording host, without a sound library to find.
    std::vector<VarRecord*> levelRecords;
    // The update runs the module's own code, so it is tried only when no pointer was at fault.
    if (pointers.empty()) {
        DrivenGauge probe;
        probe.module = module;
        *probe.table = escapingHostTable();
        probe.chain = chain;
        installHostTable(module, probe.table.get());
        offerSound(SoundOffer::Absent);
        learnLevelRecords(probe);
        levelRecords = probe.levelRecords;
    }
    runChecked(scales, [&] { checkScaleTables(module, chain, levelRecords, areas, scales); });
    runChecked(mouse, [&] { checkMouseList(areas, mouse); });

    // Reporting waits until all checks are done, and a rule without faults is reported too, as
    // passed.
    report(sink, "exports.linkage-and-import-table", exports, m.name + ".gau");
    report(sink, "imports.system-libraries", imports);
    report(sink, "records.fixed-words", words);
    report(sink, "records.pointers-inside-image", pointers);
    report(sink, "chain.ends-root-first", chainFaults, std::to_string(chain.size()));
    report(sink, "bitmaps.standard-format", bitmaps);
    report(sink, "scale.counts-within-tables", scales);
    report(sink, "mouse.list-shape", mouse, std::to_string(areas.size()));

    // Only pointers and the chain decide this; a module with a bad bitmap or scale table still
    // goes on to the call rules.
    m.loads = pointers.empty() && chainFaults.empty();
    // The chain, areas and level records point into the image, so nothing may follow them after
    // this. The faults hold text of their own.
    unloadGaugeModule(&module);
    releaseLeftoverSound();
}
